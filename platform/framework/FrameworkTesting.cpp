/*
 * Sets fonts, style and palette through application-wide calls, so whatever is drawn afterwards in
 * the same process takes this look.
 */
#include "FrameworkTesting.h"

#include <QApplication>
#include <QFont>
#include <QStyle>
#include <QStyleFactory>

namespace orvex::fw {

void UseDeterministicLook()
{
    QFont::insertSubstitution("Arial", "DejaVu Sans");
    QFont::insertSubstitution("MS Sans Serif", "DejaVu Sans");
    QFont::insertSubstitution("Microsoft Sans Serif", "DejaVu Sans");
    // A null style leaves the current style and palette in place.
    if (QStyle* fusion = QStyleFactory::create("Fusion")) {
        QApplication::setStyle(fusion);
        QApplication::setPalette(fusion->standardPalette());
    }
    QFont font("DejaVu Sans");
    font.setPointSize(8);
    QApplication::setFont(font);
}

} // namespace orvex::fw
