// The program starts its application object and nothing else.
#include "QtPresenter.h"
#include "SHProgramApp.h"
#include "Wnd.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication qt(argc, argv);
    orvex::QtPresenter presenter;
    // Owners come as the framework's window handles or as widgets.
    orvex::QtPresenter::SetOwnerResolver([](orvex::WindowHandle h) -> QWidget* {
        if (CWnd* w = CWnd::FromHandle(static_cast<HWND>(h)))
            return w->GetWidget();
        for (QWidget* w : QApplication::allWidgets())
            if (w == h)
                return w;
        return nullptr;
    });
    orvex::ScopedPresenter usePresenter(presenter);
    std::vector<std::string> args(argv + 1, argv + argc);
    return orvex::shell::RunProgram(args);
}
