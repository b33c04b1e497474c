/*
 * Builds the program's main window and routes every command through it. CreateActions makes one
 * QAction per row of the action table and connects it to its handler through a member-pointer
 * table; menus and tool bars are then assembled from name lists that look those actions up, so one
 * action object serves a menu item and a bar button alike. Enabling comes from three gates: the
 * login gate when a session opens, the logout gate when it closes, and the idle gate on every
 * event-loop idle and every 250 ms timer tick. A bottom tab row mirrors the MDI sub-windows both
 * ways, with syncingTabs_ stopping the echo. RunMeterJob puts every meter command through the same
 * order of checks, the progress dialog and one outcome message.
 */
#include "shell/MainFrm.h"

#include "admin/RegAdminDlg.h"
#include "admin/SessionWriter.h"
#include "admin/User.h"
#include "admin/UserAdmin.h"
#include "admin/UserGroupsFrm.h"
#include "admin/UserRegisterFrm.h"
#include "admin/UsersFrm.h"
#include "shell/HelpWindow.h"
#include "shell/Configuration.h"
#include "admin/AddCounterDlg.h"
#include "admin/CounterRegisterFrm.h"
#include "admin/CounterTaskDlg.h"
#include "admin/CountersFrm.h"
#include "reports/MeasureDlgs.h"
#include "reports/PowerTrafficFrm.h"
#include "reports/StatisticsFrm.h"
#include "admin/MeterCommandDlgs.h"
#include "admin/PasswordsFrm.h"
#include "admin/WritePasswordDlg.h"
#include "export/ExportActions.h"
#include "export/Protocol.h"
#include "db/DataBaseModule.h"
#include "editor/CounterParamDlg.h"
#include "editor/DictionaryFrms.h"
#include "editor/QueryFrm.h"
#include "editor/SetupDlg.h"
#include "db/ValueStore.h"
#include "link/CounterSeance.h"
#include "sessions/CommandJobs.h"
#include "sessions/Sessions.h"
#include "shell/MeterVersion.h"
#include "link/ComPort.h"
#include "shell/AboutDlg.h"
#include "shell/FileProgressDlg.h"
#include "programmer/OptoProgSeance.h"
#include "programmer/ProgrammerWindows.h"
#include "shell/Globals.h"
#include "shell/Icons.h"
#include "shell/JobContext.h"
#include "shell/MessageBoxes.h"
#include "shell/ProgramHome.h"
#include "shell/TabForm.h"
#include "shell/TraceFrm.h"
#include "admin/ImportParadoxDlg.h"
#include "update/UpdaterFrm.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <map>
#include <string>
#include <vector>

namespace {

using enum TAction;

// Passes an explicit length, so the view needs no terminating zero and the text may hold embedded
// or multibyte characters.
QString Utf8(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The notice in the last status panel.
const char* const kNotice = "Ольмар 2.22 — счетчики Норвел";

// A menu or bar layout: actions by name, "-" for a separator, "@Caption" for a sub-menu.
struct TMenuDef {
    // Title of the menu; for a sub-menu it is also the key that an "@Caption" item must match
    // exactly.
    const char* Caption;
    // Set with fromLatin1, so it must stay ASCII.
    const char* ObjectName;
    // Views of string literals, so they stay valid for the program's life.
    std::vector<std::string_view> Items;
};

// Built once on first call; the order of entries is the order of menus on the menu bar. An "@"
// item must name a caption from SubMenuDefs, or std::map::at in CreateMenus throws
// std::out_of_range; an action name that ActionByName does not know is skipped silently.
const std::vector<TMenuDef>& MenuDefs() {
    static const std::vector<TMenuDef> defs = {
        {"Сеанс", "SeanceMenu", {"acBeginSeance", "acEndSeance", "-", "acExportToExcel", "acPrint", "-", "acExit"}},
        {"Администрирование", "AdminMenu", {"acUsers", "acUserGroups", "-", "acResetRegister", "-", "acQuery"}},
        {"Счетчики",
         "CountersMenu",
         {"acCounters", "-", "acAddCounter", "acEditCounter", "acDeleteCounter", "-", "acCounterParams", "acStat",
          "acPower", "-", "acTaskCounterFile", "acSeance", "acInitSeance", "acWritePasswords", "acParametrization",
          "@Измерения", "@Контактор и каналы", "@Оптопорт", "acManageChannels", "acSetCard", "acGetCounterDateTime",
          "acSetCurrency", "acSetCorrectlyRange", "acCounterRegister", "-", "acGetZNumber", "acResetSeance", "-",
          "acVersions", "acFiles", "acExportToVetrel"}},
        {"Оптопорт (ЛОК)", "ProgrammerMenu", {"acProgrammers", "-", "acTaskProgFile", "acProgWriteSeance", "acProgReadSeance"}},
        {"Установки", "SetupMenu", {"acSetup", "-", "acParametrizationOptions", "acDefaultParams"}},
        {"Окна", "WindowsMenu", {"acCascade", "acTileHor", "acTileVert", "acCloseAll"}},
        {"Справка", "HelpMenu", {"acHelp", "-", "acCheckUpdates", "-", "acAbout"}},
    };
    return defs;
}

// Filled before the main menus, while the sub-menu map is still empty, so these lists may hold
// actions and separators but no "@" items of their own.
const std::vector<TMenuDef>& SubMenuDefs() {
    static const std::vector<TMenuDef> defs = {
        {"Измерения",
         "MeasurementsMenu",
         {"acVector", "acGetPower", "acGetMomentPower", "acGetOnlyPower", "acGetOnlyVoltage", "acGetOnlyCurrent",
          "acGetOnlyEnergy", "acGetOnlyEnergy_1", "acGetEnergyByMin"}},
        {"Контактор и каналы",
         "ContactorMenu",
         {"acOffContactor", "acRelaxContactor", "acOnChannel1", "acOffChannel1", "acOnChannel2", "acOffChannel2"}},
        {"Оптопорт", "OptoPortMenu", {"acOnOptoPort", "acOffOptoPort"}},
    };
    return defs;
}

// A status panel: a narrow window shortens its text with "…" instead of cutting a
// letter in half; the whole text stays in the hint.
class TStatusPanel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Falls back to the label's own painting when the text fits, so that case keeps QLabel's usual
    // alignment and behaviour.
    void paintEvent(QPaintEvent* event) override {
        // Three pixels of inset on each side keep the text clear of the sunken frame.
        const QRect r = contentsRect().adjusted(3, 0, -3, 0);
        const QString full = text();
        // Example: text 80 px wide in a 60 px panel becomes the first letters followed by "…".
        const QString shown = fontMetrics().elidedText(full, Qt::ElideRight, r.width());
        if (shown == full) {
            QLabel::paintEvent(event);
            return;
        }
        // Draws only the frame, not the label's text, so the shortened text below is not painted
        // over the full one.
        QFrame::paintEvent(event);
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, shown);
    }
};

using Handler = void (TMainFrm::*)();

// Reads table[action] without searching, so row i must hold the handler of enumerator i. The
// static_assert checks the count only; rows in a different order would connect commands to the
// wrong handlers.
Handler HandlerOf(TAction action) {
    static const std::pair<TAction, Handler> table[] = {
        {TAction::acBeginSeance, &TMainFrm::acBeginSeanceExecute},
        {TAction::acEndSeance, &TMainFrm::acEndSeanceExecute},
        {TAction::acPrint, &TMainFrm::acPrintExecute},
        {TAction::acExit, &TMainFrm::acExitExecute},
        {TAction::acUsers, &TMainFrm::acUsersExecute},
        {TAction::acUserGroups, &TMainFrm::acUserGroupsExecute},
        {TAction::acVersions, &TMainFrm::acVersionsExecute},
        {TAction::acFiles, &TMainFrm::acFilesExecute},
        {TAction::acDefaultParams, &TMainFrm::acDefaultParamsExecute},
        {TAction::acCounters, &TMainFrm::acCountersExecute},
        {TAction::acAddCounter, &TMainFrm::acAddCounterExecute},
        {TAction::acEditCounter, &TMainFrm::acEditCounterExecute},
        {TAction::acDeleteCounter, &TMainFrm::acDeleteCounterExecute},
        {TAction::acStat, &TMainFrm::acStatExecute},
        {TAction::acPower, &TMainFrm::acPowerExecute},
        {TAction::acTaskCounterFile, &TMainFrm::acTaskCounterFileExecute},
        {TAction::acCounterRegister, &TMainFrm::acCounterRegisterExecute},
        {TAction::acSeance, &TMainFrm::acSeanceExecute},
        {TAction::acGetZNumber, &TMainFrm::acGetZNumberExecute},
        {TAction::acTaskProgFile, &TMainFrm::acTaskProgFileExecute},
        {TAction::acProgrammers, &TMainFrm::acProgrammersExecute},
        {TAction::acProgWriteSeance, &TMainFrm::acProgWriteSeanceExecute},
        {TAction::acProgReadSeance, &TMainFrm::acProgReadSeanceExecute},
        {TAction::acSetup, &TMainFrm::acSetupExecute},
        {TAction::acCascade, &TMainFrm::acCascadeExecute},
        {TAction::acTileHor, &TMainFrm::acTileHorExecute},
        {TAction::acTileVert, &TMainFrm::acTileVertExecute},
        {TAction::acCloseAll, &TMainFrm::acCloseAllExecute},
        {TAction::acHelp, &TMainFrm::acHelpExecute},
        {TAction::acResetRegister, &TMainFrm::acResetRegisterExecute},
        {TAction::acResetSeance, &TMainFrm::acResetSeanceExecute},
        {TAction::acGetPower, &TMainFrm::acGetPowerExecute},
        {TAction::acGetMomentPower, &TMainFrm::acGetMomentPowerExecute},
        {TAction::acGetOnlyPower, &TMainFrm::acGetOnlyPowerExecute},
        {TAction::acGetOnlyVoltage, &TMainFrm::acGetOnlyVoltageExecute},
        {TAction::acGetOnlyCurrent, &TMainFrm::acGetOnlyCurrentExecute},
        {TAction::acGetOnlyEnergy, &TMainFrm::acGetOnlyEnergyExecute},
        {TAction::acGetOnlyEnergy_1, &TMainFrm::acGetOnlyEnergy_1Execute},
        {TAction::acGetEnergyByMin, &TMainFrm::acGetEnergyByMinExecute},
        {TAction::acQuery, &TMainFrm::acQueryExecute},
        {TAction::acVector, &TMainFrm::acVectorExecute},
        {TAction::acInitSeance, &TMainFrm::acInitSeanceExecute},
        {TAction::acOffContactor, &TMainFrm::acOffContactorExecute},
        {TAction::acRelaxContactor, &TMainFrm::acRelaxContactorExecute},
        {TAction::acSetCard, &TMainFrm::acSetCardExecute},
        {TAction::acManageChannels, &TMainFrm::acManageChannelsExecute},
        {TAction::acOnChannel1, &TMainFrm::acOnChannel1Execute},
        {TAction::acOffChannel1, &TMainFrm::acOffChannel1Execute},
        {TAction::acOnChannel2, &TMainFrm::acOnChannel2Execute},
        {TAction::acOffChannel2, &TMainFrm::acOffChannel2Execute},
        {TAction::acOnOptoPort, &TMainFrm::acOnOptoPortExecute},
        {TAction::acOffOptoPort, &TMainFrm::acOffOptoPortExecute},
        {TAction::acCounterParams, &TMainFrm::acCounterParamsExecute},
        {TAction::acGetCounterDateTime, &TMainFrm::acGetCounterDateTimeExecute},
        {TAction::acAbout, &TMainFrm::acAboutExecute},
        {TAction::acExportToExcel, &TMainFrm::acExportToExcelExecute},
        {TAction::acParametrization, &TMainFrm::acParametrizationExecute},
        {TAction::acExportToVetrel, &TMainFrm::acExportToVetrelExecute},
        {TAction::acParametrizationOptions, &TMainFrm::acParametrizationOptionsExecute},
        {TAction::acWritePasswords, &TMainFrm::acWritePasswordsExecute},
        {TAction::acSetCurrency, &TMainFrm::acSetCurrencyExecute},
        {TAction::acCheckUpdates, &TMainFrm::acCheckUpdatesExecute},
        {TAction::acSetCorrectlyRange, &TMainFrm::acSetCorrectlyRangeExecute},
    };
    static_assert(std::size(table) == kActionCount, "one handler per command");
    return table[static_cast<std::size_t>(action)].second;
}

// An empty shortcut text gives an empty list, which clears any shortcut on the action.
QList<QKeySequence> Shortcuts(std::string_view text) {
    if (text.empty()) return {};
    const QKeySequence seq = QKeySequence::fromString(Utf8(text), QKeySequence::PortableText);
    // QKeySequence treats "Enter" as the keypad key. Ctrl+Return goes first in the list because
    // QAction shows the first sequence as the primary one in menus.
    if (text == "Ctrl+Enter")  // the main Enter key as well as the one of the keypad
        return {QKeySequence(Qt::CTRL | Qt::Key_Return), seq};
    return {seq};
}

}  // namespace

// The order of the steps below matters: actions exist before menus and bars look them up, and the
// status bar exists before its panel text is set.
TMainFrm::TMainFrm(QWidget* parent) : QMainWindow(parent) {
    setObjectName("MainFrm");
    setWindowTitle(QStringLiteral("Ольмар"));
    setWindowIcon(ProgramIcon());
    mdi_ = new QMdiArea(this);
    mdi_->setObjectName("MdiArea");
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(mdi_);
    // Keeps the tab row following whichever sub-window becomes active, however it was activated.
    connect(mdi_, &QMdiArea::subWindowActivated, this, &TMainFrm::SubWindowActivated);

    // Fills actions_, which Action() reads in every later step.
    CreateActions();
    CreateMenus();
    AddTraceCommand(*this);
    AddImportCommand(*this);
    CreateToolBars();
    CreateTabRow();
    CreateStatusBar();
    InstallHelpKey(this);
    // Needs panels_[1] from CreateStatusBar. The PendingRecords lambda that follows clamps with
    // max(0, …) before casting, so a count of -1 reads as 0 instead of wrapping to a huge size_t.
    SetSessionText(QStringLiteral("Сеанс закрыт"));
    // The meter list shows how many read values the background writer still holds.
    PendingRecords = [] { return static_cast<std::size_t>(std::max(0, PendingCount())); };

    // The idle cycle: whenever the event loop is about to wait, and a few times a
    // second so the writer's count moves while nothing else happens.
    if (auto* dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TMainFrm::ApplicationEventsIdle);
    // 250 ms gives four ticks a second, so the idle rules also run while the event loop never
    // blocks.
    idleTimer_ = new QTimer(this);
    idleTimer_->setInterval(250);
    connect(idleTimer_, &QTimer::timeout, this, &TMainFrm::ApplicationEventsIdle);
    idleTimer_->start();
    // One pass at once, so the actions show the logged-out state before the window is first shown.
    ApplicationEventsIdle();
    resize(1280, 800);
}

// Ends the idle connection first, so aboutToBlock cannot call ApplicationEventsIdle while the
// window's parts are being torn down.
TMainFrm::~TMainFrm() {
    if (auto* dispatcher = QAbstractEventDispatcher::instance(thread())) disconnect(dispatcher, nullptr, this, nullptr);
    // Child windows go first, while their tabs still exist.
    for (QMdiSubWindow* sub : mdi_->subWindowList()) delete sub;
}

// Each QAction is owned by the window. Its initial enabled state comes from the table row until a
// gate changes it. It is stored at the index of its enumerator so Action() can find it directly.
void TMainFrm::CreateActions() {
    for (const TActionInfo& row : ActionTable()) {
        auto* action = new QAction(ActionIcon(row.Action), Utf8(row.Caption), this);
        action->setObjectName(Utf8(row.Name));
        action->setShortcuts(Shortcuts(row.Shortcut));
        if (!row.Hint.empty()) {
            // One hint source gives both texts: the tool tip for bar buttons and the status text
            // that event() routes to panel 0.
            action->setToolTip(Utf8(HintToolTip(row.Hint)));
            action->setStatusTip(Utf8(HintStatusText(row.Hint)));
        }
        action->setEnabled(row.EnabledAtStart);
        const Handler handler = HandlerOf(row.Action);
        // Captures the member pointer by value, so each action calls its own handler on this
        // window.
        connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        actions_[static_cast<std::size_t>(row.Action)] = action;
    }
    // Shortcuts work wherever the focus is inside the main window.
    addActions(QList<QAction*>(actions_.begin(), actions_.end()));
}

// Sub-menus are built first and kept by caption, so the main menus can attach them by "@" items.
void TMainFrm::CreateMenus() {
    std::map<std::string, QMenu*> subMenus;
    auto fill = [&](QMenu* menu, const TMenuDef& def) {
        menu->setObjectName(QString::fromLatin1(def.ObjectName));
        // Menu hints reach the user through the status panel, not as tool tips over the items.
        menu->setToolTipsVisible(false);
        for (std::string_view item : def.Items) {
            // "-" adds a separator. "@Name" attaches a sub-menu, and at() throws if no sub-menu
            // has that name. Any other text is looked up as an action, and an unknown name adds
            // nothing.
            if (item == "-")
                menu->addSeparator();
            else if (item.starts_with("@"))
                menu->addMenu(subMenus.at(std::string(item.substr(1))));
            else if (auto a = ActionByName(item))
                menu->addAction(Action(*a));
        }
    };
    for (const TMenuDef& def : SubMenuDefs()) {
        auto* menu = new QMenu(QString::fromUtf8(def.Caption), this);
        fill(menu, def);
        // Keyed by the caption without the "@", for example "Измерения" for the item "@Измерения".
        subMenus[def.Caption] = menu;
    }
    menuBar()->setObjectName("MainMenu");
    for (const TMenuDef& def : MenuDefs()) fill(menuBar()->addMenu(QString::fromUtf8(def.Caption)), def);
}

// Each bar holds the same QAction objects as the menus, so a gate that disables a command greys
// out its button as well.
void TMainFrm::CreateToolBars() {
    auto bar = [this](const char* name, std::initializer_list<std::string_view> items) {
        auto* tb = addToolBar(QString::fromLatin1(name));
        tb->setObjectName(QString::fromLatin1(name));
        // Bars may move between edges but cannot become floating windows.
        tb->setFloatable(false);
        tb->setIconSize(QSize(24, 24));
        for (std::string_view item : items) {
            if (item == "-")
                tb->addSeparator();
            else if (auto a = ActionByName(item))
                tb->addAction(Action(*a));
        }
        return tb;
    };
    toolBar_ = bar("ToolBar", {"acBeginSeance", "-", "acCounters", "-", "acSetup", "acExit"});
    toolBar_->setWindowTitle(QStringLiteral("Панель инструментов"));
    counterBar_ = bar("CounterOperations", {"acAddCounter", "acEditCounter", "acDeleteCounter", "-", "acCounterParams",
                                            "acStat", "acPower", "-", "acTaskCounterFile", "acSeance"});
    counterBar_->setWindowTitle(QStringLiteral("Операции со счетчиками"));
}

// The tab row is a fixed bottom tool bar, with its entry hidden from the bars' context menu so the
// user cannot switch it off.
void TMainFrm::CreateTabRow() {
    btnCoolBar_ = new QToolBar(QStringLiteral("Окна"), this);
    btnCoolBar_->setObjectName("BtnCoolBar");
    btnCoolBar_->setMovable(false);
    btnCoolBar_->setFloatable(false);
    btnCoolBar_->toggleViewAction()->setVisible(false);
    pageControl_ = new TBtnPageControl(btnCoolBar_);
    btnCoolBar_->addWidget(pageControl_);
    addToolBar(Qt::BottomToolBarArea, btnCoolBar_);
    // Tab to window and, in SubWindowActivated, window to tab; syncingTabs_ breaks the loop
    // between the two.
    connect(pageControl_, &QTabBar::currentChanged, this, &TMainFrm::BtnPageControlChange);
    connect(pageControl_, &TBtnPageControl::TabContextMenu, this, &TMainFrm::BtnPageControlContextMenu);

    sysPopupMenu_ = new QMenu(this);
    sysPopupMenu_->setObjectName("SysPopupMenu");
    restoreWinItem_ = sysPopupMenu_->addAction(style()->standardIcon(QStyle::SP_TitleBarNormalButton),
                                               QStringLiteral("&Восстановить"), this, &TMainFrm::RestoreWinItemClick);
    restoreWinItem_->setObjectName("RestoreWinItem");
    minimizeWinItem_ = sysPopupMenu_->addAction(style()->standardIcon(QStyle::SP_TitleBarMinButton),
                                                QStringLiteral("&Свернуть"), this, &TMainFrm::MinimizeWinItemClick);
    minimizeWinItem_->setObjectName("MinimizeWinItem");
    sysPopupMenu_->addSeparator();
    closeWinItem_ = sysPopupMenu_->addAction(style()->standardIcon(QStyle::SP_TitleBarCloseButton),
                                             QStringLiteral("&Закрыть"), this, &TMainFrm::CloseWinItemClick);
    closeWinItem_->setObjectName("CloseWinItem");
    // Shown in the menu as the usual key of closing a window; the menu itself serves it.
    closeWinItem_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    // WidgetShortcut makes Alt+F4 act only while the menu itself has focus, so it does not close a
    // child window from elsewhere in the main window.
    closeWinItem_->setShortcutContext(Qt::WidgetShortcut);
    // QMenu shows the default action in bold.
    sysPopupMenu_->setDefaultAction(closeWinItem_);
    // Refreshes the items' enabling each time the menu opens, since the selected tab and its
    // window state change in between.
    connect(sysPopupMenu_, &QMenu::aboutToShow, this, &TMainFrm::SysPopupMenuPopup);
}

// Four panels, stored by index, where 0 takes command hints, 1 the session text or pending count,
// 2 nothing here, and 3 the notice.
void TMainFrm::CreateStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName("StatusBar");
    bar->setSizeGripEnabled(false);
    for (int i = 0; i < 4; ++i) {
        auto* label = new TStatusPanel(this);
        label->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        label->setTextFormat(Qt::PlainText);
        label->setMinimumWidth(0);
        // With an Ignored horizontal policy a long text never widens its panel; the stretch
        // factors alone set the widths.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        panels_[static_cast<std::size_t>(i)] = label;
    }
    // Panel 1 carries the session picture before its text.
    auto* sessionBox = new QFrame(this);
    sessionBox->setObjectName("StatusPanel1Box");
    sessionBox->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    sessionBox->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(sessionBox);
    row->setContentsMargins(3, 0, 0, 0);
    row->setSpacing(4);
    sessionIcon_ = new QLabel(sessionBox);
    sessionIcon_->setPixmap(WindowIcon(TWindowIcon::Session).pixmap(16, 16));
    // The box draws the frame round the icon and the text, so the panel itself loses its frame and
    // is moved into the box.
    panels_[1]->setFrameStyle(QFrame::NoFrame);
    panels_[1]->setParent(sessionBox);
    row->addWidget(sessionIcon_);
    row->addWidget(panels_[1], 1);

    // Four equal stretches: each panel keeps a quarter of the width on every resize.
    bar->addWidget(panels_[0], 1);
    bar->addWidget(sessionBox, 1);
    bar->addWidget(panels_[2], 1);
    bar->addWidget(panels_[3], 1);
    panels_[3]->setText(QString::fromUtf8(kNotice));
    panels_[3]->setToolTip(panels_[3]->text());
}

// Kept in sessionText_ so the idle cycle can put it back after showing the pending count.
void TMainFrm::SetSessionText(const QString& text) {
    sessionText_ = text;
    panels_[1]->setText(text);
    panels_[1]->setToolTip(text);
}

// Consuming the event keeps QMainWindow from passing the tip to the status bar's temporary
// message, which would cover all four panels.
bool TMainFrm::event(QEvent* e) {
    // Hints of menus and bars go to the first status panel, not over all four.
    if (e->type() == QEvent::StatusTip) {
        panels_[0]->setText(static_cast<QStatusTipEvent*>(e)->tip());
        return true;
    }
    return QMainWindow::event(e);
}

// While a session is open, closing first tries to end it. If the session is still open afterwards,
// the window stays open.
void TMainFrm::closeEvent(QCloseEvent* e) {
    if (loggedIn_) {
        acEndSeanceExecute();
        if (loggedIn_) {
            e->ignore();
            return;
        }
    }
    QMainWindow::closeEvent(e);
}

// ---- session switch and enabling ----

void TMainFrm::SetLoggedIn(bool flag, const TGateUser& user, const QString& userName) {
    // On login user_ is set before EnableAfterLogin reads it. On logout the gates run before the
    // user is cleared. The idle pass at the end then applies the new state at once, without
    // waiting for the timer.
    loggedIn_ = flag;
    if (flag) {
        user_ = user;
        userName_ = userName;
        EnableAfterLogin();
    } else {
        DisableAfterLogout();
        user_ = TGateUser();
        userName_.clear();
    }
    ApplicationEventsIdle();
}

// A gate with no rule for an action returns nothing, and the action keeps its current state.
void TMainFrm::ApplyGate(TAction action, std::optional<bool> state) {
    if (state) Action(action)->setEnabled(*state);
}

// Applies the login gate to each action with the new user's rights.
void TMainFrm::EnableAfterLogin() {
    for (std::size_t i = 0; i < kActionCount; ++i) {
        const auto a = static_cast<TAction>(i);
        ApplyGate(a, LoginGate(a, user_));
    }
}

// Applies the logout gate to each action, then closes the session's windows.
void TMainFrm::DisableAfterLogout() {
    for (std::size_t i = 0; i < kActionCount; ++i) {
        const auto a = static_cast<TAction>(i);
        ApplyGate(a, LogoutGate(a));
    }
    // Nothing of the closed session stays on screen, even a window that objects.
    if (!CloseAllChildren())
        for (QMdiSubWindow* sub : mdi_->subWindowList()) delete sub;
}

// With no active child, ActiveChild and HasRows keep TGateContext's defaults. WriterPending is
// false when PendingRecords is not set.
TGateContext TMainFrm::GateContext() const {
    TGateContext c;
    c.LoggedIn = loggedIn_;
    if (TTabForm* child = ActiveChild()) {
        c.ActiveChild = child->ChildKind();
        c.HasRows = child->HasRows();
    }
    c.WriterPending = PendingRecords && PendingRecords() > 0;
    return c;
}

// The idle gate runs over every action, then the active child applies its own gates, then panel 1
// is updated.
void TMainFrm::ApplicationEventsIdle() {
    const TGateContext c = GateContext();
    for (std::size_t i = 0; i < kActionCount; ++i) {
        const auto a = static_cast<TAction>(i);
        ApplyGate(a, IdleGate(a, user_, c));
    }
    if (TTabForm* child = ActiveChild()) child->UpdateIdleGates(user_, c);
    // While logged in with the meter list active, panel 1 shows the writer's backlog, for example
    // "…записей: 3" with three records queued; otherwise it shows the session text again.
    if (c.LoggedIn && c.ActiveChild == TChildKind::Counters) {
        const std::size_t pending = PendingRecords ? PendingRecords() : 0;
        const QString text = QStringLiteral("Осталось несохраненных записей: %1").arg(pending);
        // The text is compared first so an unchanged panel is not set and repainted on every tick.
        if (panels_[1]->text() != text) {
            panels_[1]->setText(text);
            panels_[1]->setToolTip(text);
        }
    } else if (panels_[1]->text() != sessionText_) {
        panels_[1]->setText(sessionText_);
        panels_[1]->setToolTip(sessionText_);
    }
}

// ---- child windows ----

TTabForm* TMainFrm::ActiveChild() const {
    // Null when no sub-window is current or its widget is not a TTabForm.
    QMdiSubWindow* sub = mdi_->currentSubWindow();
    return sub ? qobject_cast<TTabForm*>(sub->widget()) : nullptr;
}

// Sub-windows whose widget is not a TTabForm are left out.
QList<TTabForm*> TMainFrm::Children() const {
    QList<TTabForm*> list;
    for (QMdiSubWindow* sub : mdi_->subWindowList())
        if (auto* form = qobject_cast<TTabForm*>(sub->widget())) list << form;
    return list;
}

// A null form, or one without a sub-window, counts as closed. close() returns false when the child
// refuses.
bool TMainFrm::CloseChild(TTabForm* form) {
    QMdiSubWindow* sub = form ? form->SubWindow() : nullptr;
    if (!sub) return true;
    if (!sub->close()) return false;
    delete sub;  // freed at once, so its tab goes with it
    return true;
}

// Walks a copy of the list, so deleting sub-windows does not disturb the loop. It stops at the
// first refusal, and windows closed before it stay closed. Sub-windows without a TTabForm are
// closed and deleted directly.
bool TMainFrm::CloseAllChildren() {
    for (QMdiSubWindow* sub : mdi_->subWindowList()) {
        auto* form = qobject_cast<TTabForm*>(sub->widget());
        if (form ? !CloseChild(form) : !sub->close()) return false;
        if (!form) delete sub;
    }
    return true;
}

// Matches the exact Qt class name and takes the first match in sub-window order.
bool TMainFrm::ActivateChild(const QString& className, const QString& caption) {
    for (TTabForm* form : Children()) {
        if (QString::fromLatin1(form->metaObject()->className()) != className) continue;
        if (!caption.isEmpty() && form->windowTitle() != caption) continue;
        form->BringToFront();
        return true;
    }
    return false;
}

namespace {
// Name of the dynamic property that MarkMeterChild sets and ActivateMeterChild reads.
constexpr const char* kMeterIdProperty = "olmarCounterID";
}

void TMainFrm::MarkMeterChild(QWidget* form, std::int32_t counterID) {
    form->setProperty(kMeterIdProperty, counterID);
}

// Windows never marked have no such property (an invalid QVariant) and are skipped, so only
// windows marked through MarkMeterChild are matched.
bool TMainFrm::ActivateMeterChild(const QString& className, std::int32_t counterID) {
    for (TTabForm* form : Children()) {
        if (QString::fromLatin1(form->metaObject()->className()) != className) continue;
        const QVariant id = form->property(kMeterIdProperty);
        if (!id.isValid() || id.toInt() != counterID) continue;
        form->BringToFront();
        return true;
    }
    return false;
}

// A null sub-window means none is active any more. A widget with no tab gives index -1, and the
// tab row is then left as it is.
void TMainFrm::SubWindowActivated(QMdiSubWindow* sub) {
    if (!sub || syncingTabs_) return;
    const int index = pageControl_->IndexOf(sub->widget());
    if (index < 0) return;
    syncingTabs_ = true;
    pageControl_->setCurrentIndex(index);
    syncingTabs_ = false;
}

// Ignores tab changes made by SubWindowActivated, so the window is not brought forward a second
// time.
void TMainFrm::BtnPageControlChange(int index) {
    if (syncingTabs_) return;
    if (auto* form = qobject_cast<TTabForm*>(pageControl_->FormAt(index))) {
        syncingTabs_ = true;
        form->BringToFront();
        syncingTabs_ = false;
    }
}

TTabForm* TMainFrm::SelectedTabForm() const {
    return qobject_cast<TTabForm*>(pageControl_->FormAt(pageControl_->currentIndex()));
}

// The menu is opened one menu-height above the pointer, since the tab row sits at the bottom of
// the window.
void TMainFrm::BtnPageControlContextMenu(int index, const QPoint& globalPos) {
    if (auto* form = qobject_cast<TTabForm*>(pageControl_->FormAt(index))) form->BringToFront();
    // Opened above the pointer: the tab row sits at the bottom of the screen.
    sysPopupMenu_->popup(globalPos - QPoint(0, sysPopupMenu_->sizeHint().height()));
}

// Restore is enabled only for a minimized or maximized window, and Minimize only for one not
// already minimized. The window state is read from the MDI area's current sub-window.
void TMainFrm::SysPopupMenuPopup() {
    TTabForm* selected = SelectedTabForm();
    QMdiSubWindow* active = mdi_->currentSubWindow();
    const bool minimized = active && active->isMinimized();
    const bool maximized = active && active->isMaximized();
    restoreWinItem_->setEnabled(selected && (minimized || maximized));
    minimizeWinItem_->setEnabled(selected && !minimized);
    closeWinItem_->setEnabled(selected != nullptr);
}

void TMainFrm::RestoreWinItemClick() {
    if (TTabForm* form = SelectedTabForm()) form->SubWindow()->showNormal();
}

void TMainFrm::MinimizeWinItemClick() {
    if (TTabForm* form = SelectedTabForm()) form->SubWindow()->showMinimized();
}

void TMainFrm::CloseWinItemClick() {
    if (TTabForm* form = SelectedTabForm()) CloseChild(form);
}

// Only visible, non-minimized windows share the area. Edges come from integer products, so the
// strips meet exactly: a height of 700 split among 3 windows gives tops 0, 233 and 466 and heights
// 233, 233 and 234.
void TMainFrm::Tile(Qt::Orientation orientation) {
    QList<QMdiSubWindow*> windows;
    for (QMdiSubWindow* sub : mdi_->subWindowList())
        if (sub->isVisible() && !sub->isMinimized()) windows << sub;
    if (windows.isEmpty()) return;
    const QRect area = mdi_->viewport()->rect();
    const int n = static_cast<int>(windows.size());
    for (int i = 0; i < n; ++i) {
        QMdiSubWindow* sub = windows[i];
        // A maximized sub-window is restored first, so the new geometry takes effect.
        if (sub->isMaximized()) sub->showNormal();
        QRect r;
        if (orientation == Qt::Horizontal) {
            // Horizontal strips, one above the other, each the full width.
            const int top = area.height() * i / n;
            r = QRect(0, top, area.width(), area.height() * (i + 1) / n - top);
        } else {
            const int left = area.width() * i / n;
            r = QRect(left, 0, area.width() * (i + 1) / n - left, area.height());
        }
        sub->setGeometry(r);
    }
}

// ---- meter jobs ----

QString TMainFrm::JobErrorText(const std::string& errorText) {
    return QStringLiteral("Произошла ошибка : ") + QString::fromStdString(errorText);
}

// The steps run in order: port check, meter-list check, the command's Prepare, the progress
// dialog, then one message. Any refusal before the dialog returns NotStarted.
TJobOutcome TMainFrm::RunMeterJob(const TMeterJob& job) {
    // A probe pulled out and plugged in again since the last job is opened anew here.
    if (const std::string problem = PortProblemBeforeJob(ComPort); !problem.empty()) {
        ErrorBox(this, QString::fromStdString(problem));
        return TJobOutcome::NotStarted;
    }
    if (job.NeedsMeterList) {
        TTabForm* child = ActiveChild();
        // With no active child, or one that is not the meter list, the command stops without a
        // message.
        if (!child || child->ChildKind() != TChildKind::Counters) return TJobOutcome::NotStarted;
    }
    if (job.Prepare && !job.Prepare()) return TJobOutcome::NotStarted;

    // Overwritten by the dialog's outcome; the initial value only gives the variable a state
    // before the dialog runs.
    TOutcome outcome = TOutcome::CancelledByUser();
    {
        // The dialog is scoped so it is destroyed before any message box appears.
        TFileProgressDlg dlg(this);
        dlg.SetJob(job.Job);
        dlg.exec();
        outcome = dlg.Outcome();
    }
    if (outcome.Cancelled()) {
        InfoBox(this, QStringLiteral("Сеанс был прерван пользователем!"));
        return TJobOutcome::Cancelled;
    }
    if (outcome.Succeeded()) {
        // A command whose result has nothing to say shows no empty box.
        if (const QString text = job.SuccessText ? job.SuccessText() : QString(); !text.isEmpty()) InfoBox(this, text);
        return TJobOutcome::Succeeded;
    }
    // Without a FailureText the job still reports Failed but shows no box.
    if (job.FailureText) ErrorBox(this, job.FailureText(outcome));
    return TJobOutcome::Failed;
}
