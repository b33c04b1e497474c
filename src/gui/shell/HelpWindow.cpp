/*
 * Finds and shows the HTML help page for a window. kTopics maps window class names to pages, and
 * kContents sets the order of the contents list. HelpPageOf walks from a window up through its
 * parents to the first listed class. OpenHelpAt keeps a single THelpWindow behind a guarded
 * pointer: it creates the window on first use and otherwise moves it to the new owner, then shows
 * the page. The help window is a separate top-level window parented to the window it was opened
 * from, and it moves to the main window when that owner hides. InstallHelpKey must run first,
 * since it records the main window and installs the application-wide F1 filter.
 */
#include "shell/HelpWindow.h"

#include "shell/MainFrm.h"
#include "shell/MessageBoxes.h"
#include "shell/ProgramHome.h"
#include "shell/TabForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QRegularExpression>
#include <QSplitter>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Which page describes which window. A window missing here gets the index; the help
// test opens every window with a "Справка" button and finds its page.
struct THelpTopic {
    // The class name as reported by the Qt meta-object, compared exactly.
    const char* Window;
    // A file name inside the help folder, given without a path.
    const char* Page;
};
// Searched in order, and the first match wins; several windows may share one page.
constexpr THelpTopic kTopics[] = {
    {"TMainFrm", "index.html"},
    {"TAboutDlg", "index.html"},
    {"TRegAdminDlg", "login.html"},
    {"TFileProgressDlg", "jobs.html"},
    {"TCountersFrm", "counters.html"},
    {"TFindDlg", "counters.html"},
    {"TRouteSummaryDlg", "counters.html"},
    {"TAddCounterDlg", "add-counter.html"},
    {"TCounterTaskDlg", "counter-task.html"},
    {"TCounterParamDlg", "counter-params.html"},
    {"TEditParamDlg", "edit-param.html"},
    {"TFrmSeancePassword", "sessions.html"},
    {"TWritePasswordDlg", "sessions.html"},
    {"TFrmPasswords", "sessions.html"},
    {"TCounterRegisterFrm", "counter-register.html"},
    {"TFrmSetCorrectlyRange", "meter-commands.html"},
    {"TChanelDlg", "meter-commands.html"},
    {"TGetPowerDlg", "measurements.html"},
    {"TVectorDiagrammDlg", "measurements.html"},
    {"TgetMinutesForm", "measurements.html"},
    {"TStatisticsFrm", "statistics.html"},
    {"TDiapIndexFrm", "statistics.html"},
    {"TPowerTrafficFrm", "power.html"},
    {"TDiapPowerIndexFrm", "power.html"},
    {"TGraphSetupDlg", "power.html"},
    {"TPrintViewDlg", "printing.html"},
    {"TPrintSelectDlg", "printing.html"},
    {"TParametrizationOptionsFrm", "parametrization.html"},
    {"TExportToVetrelOptionsFrm", "vetrel.html"},
    {"TProgramersFrm", "programmers.html"},
    {"TProgramerRegisterFrm", "programmers.html"},
    {"TAddProgramerDlg", "add-programmer.html"},
    {"TProgramerTaskDlg", "programmer-task.html"},
    {"TUsersFrm", "users.html"},
    {"TUserRegisterFrm", "users.html"},
    {"TAddUserDlg", "add-user.html"},
    {"TUserGroupsFrm", "user-groups.html"},
    {"TAddUserGroupDlg", "user-groups.html"},
    {"TAccessRightDlg", "access-rights.html"},
    {"TVersionsFrm", "versions.html"},
    {"TAddVersionDlg", "versions.html"},
    {"TFilesFrm", "files.html"},
    {"TAddFileDlg", "files.html"},
    {"TDefaultParamFrm", "default-params.html"},
    {"TAddParamDlg", "add-param.html"},
    {"TSetupDlg", "setup.html"},
    {"TQueryFrm", "query.html"},
    {"TTraceFrm", "trace.html"},
    {"TUpdaterFrm", "update.html"},
};

// The contents, in the order an engineer meets the windows.
constexpr const char* kContents[] = {
    "index.html",          "login.html",           "jobs.html",          "counters.html",
    "add-counter.html",    "counter-task.html",    "sessions.html",      "meter-commands.html",
    "measurements.html",   "counter-params.html",  "edit-param.html",    "counter-register.html",
    "statistics.html",     "power.html",           "printing.html",      "export.html",
    "parametrization.html", "vetrel.html",         "programmers.html",   "add-programmer.html",
    "programmer-task.html", "programmer-sessions.html", "users.html",    "add-user.html",
    "user-groups.html",    "access-rights.html",   "versions.html",      "files.html",
    "default-params.html", "add-param.html",       "setup.html",         "query.html",
    "update.html",         "trace.html",         "olmar-cli.html",
};

// Holds the one help window. The guarded pointer turns null when that window is deleted, and
// OpenHelpAt then makes a new one.
QPointer<THelpWindow>& Instance() {
    static QPointer<THelpWindow> window;
    return window;
}

// Set by InstallHelpKey. Until then it is null, and an open with no source window gets no parent.
QPointer<QWidget>& MainWindow() {
    static QPointer<QWidget> main;
    return main;
}

// F1 wherever the main window's own shortcut does not reach (dialogs, other windows).
class THelpKey : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Every event of the application passes through here, so anything other than a key press
        // on a widget is let through at once.
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // Reacts only to bare F1; Shift+F1 or Ctrl+F1 go on as usual.
        if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier) return false;
        QWidget* window = static_cast<QWidget*>(watched)->window();
        // F1 inside the help window itself is not handled here and reaches that window normally.
        if (qobject_cast<THelpWindow*>(window)) return false;
        OpenHelp(HelpSubject(window));
        // The key is consumed, so no widget sees it after the help opens.
        return true;
    }
};

}  // namespace

QString HelpFolderPath() { return QString::fromStdString(HelpFolder(ExecutableFolder())); }

// Returns an empty string for a class that is not in kTopics.
QString HelpPageOfClass(const QString& className) {
    for (const THelpTopic& t : kTopics)
        if (className == QLatin1String(t.Window)) return QString::fromLatin1(t.Page);
    return {};
}

// For example, a widget of an unlisted class inside a TStatisticsFrm gets statistics.html. If no
// listed class is found up the chain, the result is index.html.
QString HelpPageOf(const QWidget* window) {
    // A window without a page of its own may sit inside one that has one.
    for (const QWidget* w = window; w; w = w->parentWidget()) {
        const QString page = HelpPageOfClass(QString::fromLatin1(w->metaObject()->className()));
        if (!page.isEmpty()) return page;
    }
    return QStringLiteral("index.html");
}

QStringList HelpWindowClasses() {
    QStringList list;
    for (const THelpTopic& t : kTopics) list << QString::fromLatin1(t.Window);
    return list;
}

QStringList HelpContentsPages() {
    QStringList list;
    for (const char* page : kContents) list << QString::fromLatin1(page);
    return list;
}

QString HelpPageTitle(const QString& page) {
    QFile file(HelpFolderPath() + page);
    // For a missing file the title is empty, and the contents list then falls back to the file
    // name.
    if (!file.open(QIODevice::ReadOnly)) return {};
    static const QRegularExpression title(QStringLiteral("<title>([^<]*)</title>"),
                                          QRegularExpression::CaseInsensitiveOption);
    // Searches only the first 64 KiB, read as UTF-8, and trims the title's inner text. A page with
    // no title gives an empty string.
    const QRegularExpressionMatch m = title.match(QString::fromUtf8(file.read(64 * 1024)));
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

// Parented with Qt::Window, so it is its own top-level window but is still deleted along with
// whichever owner it belongs to at that time.
THelpWindow::THelpWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Справка"));
    back_ = new QToolButton(this);
    back_->setObjectName(QStringLiteral("BackBtn"));
    back_->setText(QStringLiteral("◀ Назад"));
    back_->setToolTip(QStringLiteral("Предыдущая страница (Alt+Влево)"));
    back_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Left));
    forward_ = new QToolButton(this);
    forward_->setObjectName(QStringLiteral("ForwardBtn"));
    forward_->setText(QStringLiteral("Вперёд ▶"));
    forward_->setToolTip(QStringLiteral("Следующая страница (Alt+Вправо)"));
    forward_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Right));
    auto* home = new QToolButton(this);
    home->setObjectName(QStringLiteral("HomeBtn"));
    home->setText(QStringLiteral("Содержание"));
    for (QToolButton* b : {back_, forward_, home}) b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("PageTitle"));
    QFont big = title_->font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() * 1.2);
    title_->setFont(big);

    contents_ = new QListWidget(this);
    contents_->setObjectName(QStringLiteral("Contents"));
    contents_->setWordWrap(true);
    contents_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Each contents page is read once, here, to get its title.
    for (const QString& page : HelpContentsPages()) {
        const QString caption = HelpPageTitle(page);
        auto* item = new QListWidgetItem(caption.isEmpty() ? page : caption, contents_);
        item->setData(Qt::UserRole, page);
    }
    browser_ = new QTextBrowser(this);
    browser_->setObjectName(QStringLiteral("Browser"));
    // Links are followed inside the browser itself and resolved against the help folder.
    browser_->setOpenExternalLinks(false);
    browser_->setSearchPaths({HelpFolderPath()});

    auto* top = new QHBoxLayout;
    top->addWidget(back_);
    top->addWidget(forward_);
    top->addWidget(home);
    top->addSpacing(12);
    top->addWidget(title_, 1);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(contents_);
    split->addWidget(browser_);
    split->setStretchFactor(1, 1);
    split->setSizes({250, 690});
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(split, 1);
    resize(960, 680);

    // The history buttons stay disabled until the browser reports that there is somewhere to go.
    back_->setEnabled(false);
    forward_->setEnabled(false);
    connect(back_, &QToolButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward_, &QToolButton::clicked, browser_, &QTextBrowser::forward);
    connect(home, &QToolButton::clicked, this, [this] { ShowPage(QStringLiteral("index.html")); });
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QToolButton::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QToolButton::setEnabled);
    connect(browser_, &QTextBrowser::sourceChanged, this, &THelpWindow::SourceChanged);
    // Both activating an item and a single click open its page; when both fire, ShowPage ignores
    // the repeat.
    connect(contents_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { ShowPage(item->data(Qt::UserRole).toString()); });
    connect(contents_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { ShowPage(item->data(Qt::UserRole).toString()); });
    // Also starts watching a non-main owner for its hide.
    BelongTo(owner);
}

void THelpWindow::ShowPage(const QString& page) {
    // For example, "counters.html#find" loads counters.html and scrolls to the anchor "find";
    // without a '#', the whole string is the file name.
    const QString file = page.section(QLatin1Char('#'), 0, 0);
    QUrl url = QUrl::fromLocalFile(HelpFolderPath() + file);
    if (page.contains(QLatin1Char('#'))) url.setFragment(page.section(QLatin1Char('#'), 1));
    // Asking for the page already shown leaves the browser and its history as they are.
    if (url == browser_->source()) return;
    browser_->setSource(url);
}

// Returns the file name only, such as "power.html", without folder or anchor.
QString THelpWindow::Page() const { return QFileInfo(browser_->source().path()).fileName(); }

QString THelpWindow::PageTitle() const { return browser_->documentTitle(); }

void THelpWindow::SourceChanged(const QUrl& url) {
    // Told before source() moves on: the page is the one in `url`.
    const QString title = PageTitle();
    title_->setText(title);
    // An untitled page keeps the plain window caption; otherwise the page title is appended to it.
    setWindowTitle(title.isEmpty() ? QStringLiteral("Справка") : QStringLiteral("Справка – ") + title);
    const QString page = QFileInfo(url.path()).fileName();
    for (int i = 0; i < contents_->count(); ++i) {
        if (contents_->item(i)->data(Qt::UserRole).toString() != page) continue;
        // Selecting the row with signals blocked keeps the list from reacting to the sync. A page
        // that is not in the contents leaves the selection unchanged.
        const QSignalBlocker quiet(contents_);
        contents_->setCurrentRow(i);
        break;
    }
}

void THelpWindow::BelongTo(QWidget* owner) {
    // The old owner stops being watched even if it stays the owner; if so, it is watched again
    // below.
    if (QWidget* old = parentWidget()) old->removeEventFilter(this);
    if (owner != parentWidget()) {
        const QRect place = geometry();
        // Reparenting hides the widget and may move it, so the old geometry is put back; the
        // callers show it again.
        setParent(owner, Qt::Window);
        setGeometry(place);
    }
    // The main window is not watched, because once the help belongs to it there is nowhere else to
    // move it.
    if (owner && owner != MainWindow()) owner->installEventFilter(this);
}

bool THelpWindow::eventFilter(QObject* watched, QEvent* event) {
    // The dialog it was opened from closes: the help stays, now with the main window.
    if (event->type() == QEvent::Hide && watched == parentWidget() && MainWindow() && parentWidget() != MainWindow()) {
        BelongTo(MainWindow());
        // setParent has just hidden the window, so it reappears only if the user had not closed
        // it.
        if (wanted_) show();
    }
    // Never consumes the event, so the owner hides as usual.
    return false;
}

void THelpWindow::closeEvent(QCloseEvent* event) {
    // A help window the user closed stays closed when its owner later hides.
    wanted_ = false;
    QWidget::closeEvent(event);
}

THelpWindow* OpenHelpAt(QWidget* from, const QString& page) {
    const QString folder = HelpFolderPath();
    // The help belongs to the top-level window it was opened from, or to the main window when no
    // window is given.
    QWidget* owner = from ? from->window() : MainWindow().data();
    // An empty folder means no help was found; the error box names two places relative to the
    // program folder.
    if (folder.isEmpty()) {
        const QString programs = QString::fromStdString(ExecutableFolder());
        ErrorBox(owner,
                 QStringLiteral("Справка программы не найдена: нет файла %1help/index.html и файла "
                                "%2../share/olmar/help/index.html. Переустановите программу.")
                     .arg(programs, programs),
                 QStringLiteral("Справка"));
        return nullptr;
    }
    QPointer<THelpWindow>& window = Instance();
    if (!window)
        window = new THelpWindow(owner);
    else
        window->BelongTo(owner);
    // The page is set before show, so the window appears already showing it.
    window->ShowPage(page);
    // wanted_ lets the window come back into view when its owner hides.
    window->wanted_ = true;
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

THelpWindow* OpenHelp(QWidget* window) { return OpenHelpAt(window, HelpPageOf(window)); }

QWidget* HelpSubject(QWidget* active) {
    // On the main window, F1 asks about the active tab form, so a TStatisticsFrm tab gives
    // statistics.html. With no active tab, the main window itself is used.
    if (auto* main = qobject_cast<TMainFrm*>(active))
        if (TTabForm* child = main->ActiveChild()) return child;
    return active;
}

void InstallHelpKey(QWidget* mainWindow) {
    MainWindow() = mainWindow;
    // The filter object is a child of the main window and is deleted with it; while it lives, it
    // watches the whole application.
    qApp->installEventFilter(new THelpKey(mainWindow));
}
