#include "QtPresenter.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QPointer>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>
#include <QUrl>

#include "FileDialogs.h"
#include "MainThreadCalls.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>

namespace orvex {

namespace {

bool OnMain()
{
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void Queue(std::function<void()> f)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(f), Qt::QueuedConnection);
}

// Runs f on the main thread: at once there, else queued without waiting (a
// beep, a progress step, an OK box need no answer, and a worker that waited
// for them could hold a main thread that is joining it).
void Post(std::function<void()> f)
{
    if (OnMain()) {
        f();
        return;
    }
    Queue(std::move(f));
}

// Runs f on the main thread and answers what it gives; a worker's wait ends
// with `givenUp` when the main thread waits for a worker meanwhile. f owns
// what it uses: a box already showing stays until it is closed.
template <class R>
R Ask(std::function<R()> f, R givenUp)
{
    if (OnMain())
        return f();
    auto result = std::make_shared<R>(givenUp);
    const bool ran = CallOnMainAndWait(Queue, [result, f = std::move(f)] { *result = f(); }, GiveUp::AtAnyTime);
    return ran ? *result : givenUp;
}

// Boxes posted by workers, shown one after another on the main thread.
void ShowInTurn(std::function<void()> show)
{
    static std::deque<std::function<void()>> waiting;
    static bool showing = false;
    waiting.push_back(std::move(show));
    if (showing)
        return; // the box showing now is followed by this one
    showing = true;
    while (!waiting.empty()) {
        std::function<void()> next = std::move(waiting.front());
        waiting.pop_front();
        next();
    }
    showing = false;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

struct ButtonSet {
    QMessageBox::StandardButton buttons[3];
    int count;
};

ButtonSet ButtonsOf(unsigned type)
{
    using B = QMessageBox;
    switch (type) {
    case mb::OKCANCEL: return {{B::Ok, B::Cancel, B::NoButton}, 2};
    case mb::ABORTRETRYIGNORE: return {{B::Abort, B::Retry, B::Ignore}, 3};
    case mb::YESNOCANCEL: return {{B::Yes, B::No, B::Cancel}, 3};
    case mb::YESNO: return {{B::Yes, B::No, B::NoButton}, 2};
    case mb::RETRYCANCEL: return {{B::Retry, B::Cancel, B::NoButton}, 2};
    default: return {{B::Ok, B::NoButton, B::NoButton}, 1};
    }
}

int AnswerOf(QMessageBox::StandardButton b)
{
    switch (b) {
    case QMessageBox::Ok: return IDOK;
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Abort: return IDABORT;
    case QMessageBox::Retry: return IDRETRY;
    case QMessageBox::Ignore: return IDIGNORE;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return 0;
    }
}

// What a box closed without a choice answers: its Cancel, else its No,
// Abort or OK. A question a worker gave up on (its thread is being stopped)
// takes it too.
int ClosedAnswer(unsigned flags)
{
    switch (flags & mb::TYPEMASK) {
    case mb::YESNO: return IDNO;
    case mb::ABORTRETRYIGNORE: return IDABORT;
    case mb::OK: return IDOK;
    default: return IDCANCEL;
    }
}

QMessageBox::Icon IconOf(unsigned flags)
{
    switch (flags & mb::ICONMASK) {
    case mb::ICONHAND: return QMessageBox::Critical;
    case mb::ICONQUESTION: return QMessageBox::Question;
    case mb::ICONEXCLAMATION: return QMessageBox::Warning;
    case mb::ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

// "All Files" with "*.*" is "All Files (*)"; patterns are ';'-separated.
QString NameFilter(const FileFilter& f)
{
    QStringList patterns;
    for (const QString& p : Q(f.patterns).split(';', Qt::SkipEmptyParts)) {
        QString t = p.trimmed();
        patterns << (t == "*.*" ? QString("*") : t);
    }
    // A name that shows its patterns already ("KVR Documents (*.kvr)")
    // shows them once: the dialog reads the patterns from the last
    // brackets, so those become the ones it matches with.
    QString name = Q(f.name).trimmed();
    if (name.endsWith(')'))
        if (const qsizetype open = name.lastIndexOf('('); open > 0)
            name = name.left(open).trimmed();
    return name + " (" + patterns.join(' ') + ")";
}

// More lines than this and a box's text scrolls.
constexpr int kLongestBoxText = 30;

// A long text (every name an import left out) scrolls inside the box, so
// that the box and its buttons stay on the screen. It goes into a plain
// text view, which lays out only the lines it shows: a label lays out every
// line of tens of thousands before the box can show.
void ScrollLongText(QMessageBox& box, const QString& text)
{
    const int lines = static_cast<int>(text.count('\n')) + 1;
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    auto* label = box.findChild<QLabel*>("qt_msgbox_label");
    if (lines <= kLongestBoxText || !grid || !label)
        return;
    const int index = grid->indexOf(label);
    if (index < 0)
        return;
    int row = 0, column = 0, rowSpan = 1, columnSpan = 1;
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    grid->removeWidget(label);
    label->hide();
    label->clear();
    auto* view = new QPlainTextEdit(&box);
    view->setObjectName("orvex_msgbox_scroll");
    view->setReadOnly(true);
    view->setFrameShape(QFrame::NoFrame);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setFont(label->font());
    // On the box's own background, as the label's text stands.
    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, box.palette().color(QPalette::Window));
    view->setPalette(palette);
    view->setPlainText(text);
    const QFontMetrics metrics(view->font());
    int widest = 0;
    for (const QStringView line : QStringView(text).split(u'\n'))
        widest = std::max(widest, metrics.horizontalAdvance(line.toString()));
    const int margins = 2 * static_cast<int>(std::ceil(view->document()->documentMargin()));
    view->setFixedHeight(metrics.lineSpacing() * kLongestBoxText + margins);
    view->setMinimumWidth(widest + margins + view->verticalScrollBar()->sizeHint().width());
    grid->addWidget(view, row, column, rowSpan, columnSpan);
}

} // namespace

QtPresenter::QtPresenter() : m_alive(std::make_shared<int>(0)) {}

QtPresenter::~QtPresenter() = default;

namespace {
QtPresenter::OwnerResolver& Resolver()
{
    static QtPresenter::OwnerResolver resolver;
    return resolver;
}
} // namespace

void QtPresenter::SetOwnerResolver(OwnerResolver resolver)
{
    auto set = [&] { Resolver() = std::move(resolver); };
    if (OnMain())
        set();
    else
        CallOnMainAndWait(Queue, set, GiveUp::BeforeStart);
}

// Called on the main thread only.
QWidget* QtPresenter::OwnerWidget(WindowHandle owner)
{
    if (!owner)
        return nullptr;
    if (Resolver())
        return Resolver()(owner);
    // Only a live widget of ours is taken as a parent; anything else is
    // treated as no owner rather than trusted as a pointer.
    for (QWidget* w : QApplication::allWidgets())
        if (static_cast<void*>(w) == owner)
            return w;
    return nullptr;
}

namespace {

// Texts built for the log as well as for a box often end in a line break,
// which the box would show as an empty last line over its buttons.
QString BoxText(const std::string& text)
{
    QString t = Q(text);
    while (t.endsWith('\n') || t.endsWith('\r'))
        t.chop(1);
    return t;
}

int ShowBox(WindowHandle owner, const std::string& text, const std::string& details, const std::string& caption,
            unsigned flags)
{
    const QString shown = BoxText(text);
    // On the heap: the window it is parented to may go while it is open,
    // taking the box with it.
    const QPointer<QMessageBox> guard =
        new QMessageBox(IconOf(flags), Q(caption), shown, QMessageBox::NoButton, QtPresenter::OwnerWidget(owner));
    QMessageBox& box = *guard;
    ScrollLongText(box, shown);
    if (!details.empty())
        box.setDetailedText(Q(details));
    const ButtonSet set = ButtonsOf(flags & mb::TYPEMASK);
    QMessageBox::StandardButtons all;
    for (int i = 0; i < set.count; ++i)
        all |= set.buttons[i];
    box.setStandardButtons(all);
    int def = int((flags & mb::DEFMASK) >> 8);
    if (def >= set.count)
        def = 0;
    box.setDefaultButton(set.buttons[def]);
    if (all & QMessageBox::Cancel)
        box.setEscapeButton(QMessageBox::Cancel);
    else if (set.count == 1)
        box.setEscapeButton(set.buttons[0]);
    box.exec();
    if (!guard)
        return ClosedAnswer(flags);
    int answer = AnswerOf(box.standardButton(box.clickedButton()));
    delete guard.data();
    return answer ? answer : DefaultAnswer(flags);
}

} // namespace

int QtPresenter::MessageBox(WindowHandle owner, const std::string& text, const std::string& caption, unsigned flags)
{
    return MessageBoxWithDetails(owner, text, std::string(), caption, flags);
}

int QtPresenter::MessageBoxWithDetails(WindowHandle owner, const std::string& text, const std::string& details,
                                       const std::string& caption, unsigned flags)
{
    if (OnMain())
        return ShowBox(owner, text, details, caption, flags);
    // A worker's box that only says something is shown in turn, and the
    // worker goes on: OK is its only answer.
    if ((flags & mb::TYPEMASK) == mb::OK) {
        Post([=] { ShowInTurn([=] { ShowBox(owner, text, details, caption, flags); }); });
        return IDOK;
    }
    // Given up (0) only when the main thread waits for a worker meanwhile;
    // a box never answers 0 itself.
    const int answer = Ask<int>([=] { return ShowBox(owner, text, details, caption, flags); }, 0);
    if (answer)
        return answer;
    std::fprintf(stderr, "[%s] %s\n(not answered: the program was stopping this work)\n", caption.c_str(),
                 text.c_str());
    return ClosedAnswer(flags);
}

void QtPresenter::ProgressShow()
{
    Post([this, alive = Alive()] {
        if (alive.expired())
            return;
        if (!m_progress) {
            m_progress = std::make_unique<QProgressDialog>();
            m_progress->setCancelButton(nullptr);
            m_progress->setMinimumDuration(0);
            m_progress->setAutoReset(false); // the caller decides when it ends
            m_progress->setAutoClose(false);
            m_cancelled = false;
            QObject::connect(m_progress.get(), &QProgressDialog::canceled, [this] { m_cancelled = true; });
        }
        m_progress->setRange(m_lower, m_upper);
        m_progress->setValue(m_lower);
        m_progress->show();
    });
}

void QtPresenter::ProgressStatus(const std::string& text)
{
    Post([this, alive = Alive(), text] {
        if (!alive.expired() && m_progress)
            m_progress->setLabelText(Q(text));
    });
}

void QtPresenter::ProgressRange(int lower, int upper)
{
    Post([=, this, alive = Alive()] {
        if (alive.expired())
            return;
        m_lower = lower;
        m_upper = upper;
        if (m_progress) {
            m_progress->setRange(lower, upper);
            m_progress->setValue(lower);
        }
    });
}

void QtPresenter::ProgressStep(int step)
{
    Post([=, this, alive = Alive()] {
        if (!alive.expired())
            m_step = step;
    });
}

void QtPresenter::ProgressStepIt()
{
    Post([this, alive = Alive()] {
        if (alive.expired() || !m_progress)
            return;
        int next = m_progress->value() + m_step;
        m_progress->setValue(next > m_upper ? m_lower : next);
    });
}

void QtPresenter::ProgressClose()
{
    Post([this, alive = Alive()] {
        if (alive.expired())
            return;
        m_progress.reset();
        m_cancelled = false;
    });
}

bool QtPresenter::ProgressCancelled()
{
    if (OnMain())
        return m_progress && m_progress->wasCanceled();
    // A worker reads what the display last said, without waiting for it.
    return m_cancelled.load();
}

FileDialogResult QtPresenter::FileDialog(const FileDialogRequest& request)
{
    // A worker given up on gets Cancel.
    return Ask<FileDialogResult>([request]() -> FileDialogResult {
        // On the heap: the window it is parented to may go while it is
        // open, taking the dialog with it.
        const QPointer<QFileDialog> guard =
            new QFileDialog(OwnerWidget(request.owner), Q(request.title), Q(request.initialFolder));
        struct Delete {
            const QPointer<QFileDialog>& p;
            ~Delete() { delete p.data(); }
        } deleteAfter{guard};
        QFileDialog& dialog = *guard;
        // Our own dialog everywhere, and the caller asks about replacing.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        dialog.setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        dialog.setFileMode(!request.open           ? QFileDialog::AnyFile
                           : request.multiSelect ? QFileDialog::ExistingFiles
                                                 : QFileDialog::ExistingFile);
        QStringList filters;
        for (const FileFilter& f : request.filters)
            filters << NameFilter(f);
        if (!filters.isEmpty())
            dialog.setNameFilters(filters);
        // No default suffix of the dialog's own: it would be the same
        // whatever type the person chose. A bare name is completed below,
        // by the type chosen.
        if (!request.initialName.empty())
            dialog.selectFile(Q(request.initialName));
        FileDialogResult result;
        if (dialog.exec() != QDialog::Accepted || !guard)
            return result;
        result.filterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter()));
        for (const QString& f : dialog.selectedFiles())
            result.paths.push_back(CompleteSaveName(request, result.filterIndex, f.toStdString()));
        result.answer = result.paths.empty() ? IDCANCEL : IDOK;
        return result;
    }, FileDialogResult{});
}

void QtPresenter::Beep(unsigned)
{
    Post([] { QApplication::beep(); });
}

void QtPresenter::Help(const std::string& page)
{
    Post([page] {
        QUrl url = QUrl::fromUserInput(Q(page));
        if (QFileInfo::exists(Q(page)))
            url = QUrl::fromLocalFile(Q(page));
        QDesktopServices::openUrl(url);
    });
}

void QtPresenter::BeginBusy()
{
    Post([] { QApplication::setOverrideCursor(Qt::WaitCursor); });
}

void QtPresenter::EndBusy()
{
    Post([] { QApplication::restoreOverrideCursor(); });
}

} // namespace orvex
