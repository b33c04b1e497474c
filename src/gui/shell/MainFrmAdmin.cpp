// The main window's handlers of the session, users and groups, dictionary, options,
// reports, exports, updates and the handheld programmer.
#include "shell/MainFrm.h"

#include "admin/RegAdminDlg.h"
#include "admin/SessionWriter.h"
#include "admin/User.h"
#include "admin/UserAdmin.h"
#include "admin/UserGroupsFrm.h"
#include "admin/UserRegisterFrm.h"
#include "admin/UsersFrm.h"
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
#include "shell/MdiPlacement.h"
#include "shell/HelpWindow.h"
#include "programmer/OptoProgSeance.h"
#include "programmer/ProgrammerWindows.h"
#include "shell/Globals.h"
#include "shell/Icons.h"
#include "shell/JobContext.h"
#include "shell/MessageBoxes.h"
#include "shell/ProgramHome.h"
#include "shell/TabForm.h"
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
}  // namespace

// ---- command handlers ----

void TMainFrm::acBeginSeanceExecute() {
    // A second press while a session is open does nothing, so the session writer is never started
    // twice.
    if (loggedIn_) return;
    if (AdministratorMode) {
        // The built-in administrator of the command line: no dialog, no journal row,
        // no status text, LastUser untouched; the writer one step above normal.
        if (User) {
            User->SetAdministrator();
            User->BeginSeance();
        }
        // Without a User object the built-in administrator still logs in, with
        // TGateUser::Administrator() as its rights in the SetLoggedIn call below.
        QString error;
        // The second argument is true only on this path; if the writer fails, the seance just
        // begun is ended so that no open seance is left without its writer.
        if (!StartSessionWriter(this, true, &error)) {
            if (User) User->EndSeance();
            ErrorBox(this, QStringLiteral("Не удалось запустить запись данных в базу: ") + error);
            return;
        }
        // PendingRecords is set once and kept for later sessions; it reports PendingCount with
        // negatives clamped, so a count of -1 becomes 0 and acEndSeanceExecute sees nothing
        // pending.
        if (!PendingRecords)
            PendingRecords = [] {
                const int n = PendingCount();
                return static_cast<std::size_t>(n > 0 ? n : 0);
            };
        // The displayed name is always kAdministratorName, not User->UserName, whether or not a
        // User object exists.
        SetLoggedIn(true, User ? User->GateUser() : TGateUser::Administrator(), QString::fromUtf8(kAdministratorName));
        return;
    }
    // A normal login needs a User object; with none the action does nothing at all.
    if (!User) return;
    // The dialog checks the user and opens his session; it closes with OK only then.
    TRegAdminDlg dlg(this, *User, Configuration);
    // Prefills the name field with the last user saved in the configuration; without a
    // configuration the field starts as the dialog leaves it.
    if (Configuration) dlg.SetUserName(QString::fromStdString(Configuration->LastUser));
    if (dlg.exec() != QDialog::Accepted) return;
    QString error;
    // The writer starts only after the dialog accepted, so the seance is already open here; that
    // is why the failure branch ends it.
    if (!StartSessionWriter(this, false, &error)) {
        // Readings could not be stored: no session without its writer.
        User->EndSeance();
        ErrorBox(this, QStringLiteral("Не удалось запустить запись данных в базу: ") + error);
        return;
    }
    // The same clamped counter as on the administrator path, installed only if neither path set it
    // before.
    if (!PendingRecords)
        PendingRecords = [] {
            const int n = PendingCount();
            return static_cast<std::size_t>(n > 0 ? n : 0);
        };
    SetLoggedIn(true, User->GateUser(), QString::fromStdString(User->UserName));
    SetSessionText(QString::fromStdString(SessionOpenText(*User)));
    if (Configuration) {
        // The name saved is the dialog's text as typed, and it is saved at once so the next login
        // dialog prefills it; without a configuration nothing is remembered.
        Configuration->LastUser = dlg.UserNameText().toStdString();
        Configuration->Save();
    }
}

void TMainFrm::acEndSeanceExecute() {
    if (!loggedIn_) return;
    // Two questions in turn: first, only when records are still pending, whether to keep working
    // (Yes keeps the session); then a confirmation naming the user. Refusing either leaves the
    // session open.
    if (PendingRecords && PendingRecords() > 0 &&
        AskYesNo(this,
                 QStringLiteral("Информация со счетчика сохранена не полносью и в случае завершения сеанса будет "
                                "утеряна. Продолжить работу?"),
                 QStringLiteral("Данные не сохранены"), QMessageBox::Warning))
        return;  // Yes: the user goes on working; No goes on to end the session
    if (!AskYesNo(this, QStringLiteral("Завершить сеанс пользователя : %1?").arg(userName_),
                  QStringLiteral("Завершение сеанса"), QMessageBox::Information))
        return;
    // EndSeance is called only for an open seance, so an administrator login without a User object
    // just clears the logged-in state.
    if (User && User->IsSeanceOpen) User->EndSeance();
    SetLoggedIn(false);
    SetSessionText(QStringLiteral("Сеанс закрыт"));
    // What is still queued is dropped: the user agreed to lose it above.
    StopSessionWriter();
}

// ---- users, groups and their work journal ----

void TMainFrm::acUsersExecute() {
    // Like the other lists below, this one needs a login and an open database, else the action is
    // ignored.
    if (!loggedIn_ || !DataBaseModule) return;
    ShowSingleChild<TUsersFrm>();
}

void TMainFrm::acUserGroupsExecute() {
    if (!loggedIn_ || !DataBaseModule) return;
    ShowSingleChild<TUserGroupsFrm>();
}

void TMainFrm::acResetRegisterExecute() {
    if (!loggedIn_ || !DataBaseModule || !User) return;
    // Both No and Cancel leave the journal untouched.
    if (!AskYesNoCancel(this, QStringLiteral("Очистить журнал работы пользователей?"))) return;
    const TAdminResult result = ClearJournal(DataBaseModule->Db(), *User);
    // On failure the message from ClearJournal is shown as it is, and open journal windows are not
    // refreshed.
    if (!result.Ok) {
        ErrorBox(this, QString::fromStdString(result.Message));
        return;
    }
    // Every open journal window is refreshed so that none keeps showing the cleared rows.
    for (TTabForm* form : Children())
        if (auto* journal = qobject_cast<TUserRegisterFrm*>(form)) journal->Refresh();
    InfoBox(this, QStringLiteral("Журнал работы пользователей очищен!"));
}

void TMainFrm::acExitExecute() { close(); }

// Qt's own cascade shrinks every window to its smallest size; ours keeps sizes.
void TMainFrm::acCascadeExecute() { mdiplace::CascadeWindows(mdi_); }
// Both tile actions share Tile and differ only in orientation.
void TMainFrm::acTileHorExecute() { Tile(Qt::Horizontal); }
void TMainFrm::acTileVertExecute() { Tile(Qt::Vertical); }
void TMainFrm::acCloseAllExecute() { CloseAllChildren(); }

void TMainFrm::acAboutExecute() {
    TAboutDlg dlg(this);
    dlg.exec();
}

void TMainFrm::acHelpExecute() {
    // The page of the active child window, else the index.
    OpenHelp(HelpSubject(this));
}

// ---- reports ----

template <typename T>
void TMainFrm::ShowReportChild() {
    // Works only when the active child is the meter list with a selected row; the report then
    // belongs to that meter.
    TCountersFrm* list = ActiveCountersFrm();
    const auto row = list ? list->CurrentCounter() : std::nullopt;
    if (!row || !DataBaseModule) return;
    // Lookup is by form class name and meter ID, so a second request for the same meter's report
    // brings its window forward, while another meter gets a window of its own.
    if (ActivateMeterChild(QString::fromLatin1(T::staticMetaObject.className()), row->CounterID)) return;
    // The factory number tells apart meters of one name.
    const QString title = T::TitleFor(QString::fromStdString(row->CounterName) +
                                      QStringLiteral(" (зав. № %1)").arg(row->ZNumber));
    // For a meter named M with factory number 12345 the text given to TitleFor is "M (зав. №
    // 12345)"; the window is marked before it is shown so that ActivateMeterChild finds it next
    // time.
    auto* form = new T(this);
    MarkMeterChild(form, row->CounterID);
    form->SetTitle(title);
    form->ShowChild();
    // The meter is handed over last, after the window is shown.
    form->SetCounter(TCounterStat(row->CounterID, row->CounterName, row->ZNumber, row->VersionInternalID, row->VersionID));
}

void TMainFrm::acPrintExecute() {
    // Printing goes to the first of three report kinds that matches the active child; any other
    // active window, or none, prints nothing.
    if (auto* stat = qobject_cast<TStatisticsFrm*>(ActiveChild())) stat->PrintReport();
    else if (auto* profile = qobject_cast<TPowerTrafficFrm*>(ActiveChild())) profile->PrintReport();
    else if (auto* params = qobject_cast<TCounterParamDlg*>(ActiveChild())) params->PrintReport();
}
void TMainFrm::acStatExecute() { ShowReportChild<TStatisticsFrm>(); }
void TMainFrm::acPowerExecute() { ShowReportChild<TPowerTrafficFrm>(); }
void TMainFrm::acVersionsExecute() {
    if (!loggedIn_ || !DataBaseModule) return;
    ShowSingleChild<TVersionsFrm>();
}

void TMainFrm::acFilesExecute() {
    if (!loggedIn_ || !DataBaseModule) return;
    ShowSingleChild<TFilesFrm>();
}

void TMainFrm::acDefaultParamsExecute() {
    if (!loggedIn_ || !DataBaseModule) return;
    // A new window on every call; nothing here looks for one already open.
    new TDefaultParamFrm(this);
}
// ---- handheld programmer ----

void TMainFrm::acProgrammersExecute() {
    // Unlike the other lists, the programmer list opens without a login or database check.
    ShowSingleChild<TProgramersFrm>();
}

void TMainFrm::acTaskProgFileExecute() {
    auto* list = qobject_cast<TProgramersFrm*>(ActiveChild());
    if (!list || !DataBaseModule) return;
    const auto row = list->CurrentProgrammer();
    TProgramerTaskDlg dlg(this, DataBaseModule->Db());
    // With no selected programmer the task dialog gets programmer ID 0.
    dlg.SetProgrammer(row ? row->ProgrammerID : 0);
    dlg.exec();
}

void TMainFrm::RunProgrammerJob(bool read) {
    auto* list = qobject_cast<TProgramersFrm*>(ActiveChild());
    // Prepare captures the local list and seance by reference, so it may run only while this
    // method is still running, that is, inside RunMeterJob.
    TOptoProgrammerSeance& seance = ProgrammerSeance();
    TMeterJob job;
    // The programmer comes from the programmer list, not from the meter list.
    job.NeedsMeterList = false;
    // Port, database and programmer identity are filled in when the job starts, and the old error
    // text is cleared so that it does not show up in this run's result.
    job.Prepare = [&] {
        const auto row = list ? list->CurrentProgrammer() : std::nullopt;
        if (!row || !DataBaseModule) return false;
        seance.Port = ComPort;
        seance.Db = &DataBaseModule->Db();
        seance.ProgrammerID = row->ProgrammerID;
        seance.ProgrammerName = row->ProgrammerName;
        // The factory number is narrowed to 32 unsigned bits for the programmer session.
        seance.ZNumber = static_cast<std::uint32_t>(row->ZNumber);
        seance.ErrorText.clear();
        return true;
    };
    // The job keeps only the seance reference and the read flag, chosen by the menu item: true
    // reads, false writes.
    job.Job = [&seance, read](JobContext& context) {
        return read ? seance.ProgReadJob(context) : seance.ProgWriteJob(context);
    };
    // Success and failure texts both come from ProgResultText, success being passed
    // TOutcome::Success().
    job.SuccessText = [read] { return QString::fromStdString(ProgResultText(read, TOutcome::Success())); };
    job.FailureText = [read](const TOutcome& outcome) { return QString::fromStdString(ProgResultText(read, outcome)); };
    RunMeterJob(job);
}

void TMainFrm::acProgWriteSeanceExecute() { RunProgrammerJob(false); }
void TMainFrm::acProgReadSeanceExecute() { RunProgrammerJob(true); }
void TMainFrm::acSetupExecute() {
    if (!Configuration) return;
    TSetupDlg dlg(this, *Configuration);
    dlg.exec();
}
void TMainFrm::acQueryExecute() {
    // Free SQL is the built-in administrator's tool only.
    if (!loggedIn_ || !DataBaseModule || !user_.BuiltInAdministrator) return;
    new TQueryFrm(this);
}
void TMainFrm::acExportToExcelExecute() { exportgui::ExportToExcel(this); }

void TMainFrm::acParametrizationExecute() {
    // An empty problem text means the port is ready; any other text is shown and nothing is
    // started.
    if (const std::string problem = PortProblemBeforeJob(ComPort); !problem.empty()) {
        ErrorBox(this, QString::fromStdString(problem));
        return;
    }
    TCountersFrm* list = ActiveCountersFrm();
    const auto row = list ? list->CurrentCounter() : std::nullopt;
    if (!row) return;
    // No protocol after a session that failed or was cancelled: its readings would be stale.
    if (Configuration && Configuration->DoSeance) {
        // Any outcome but Succeeded stops here, NotStarted included.
        if (RunSessionCommand([](JobContext& context) { return MeterSession().SeanceJob(context); }) != TJobOutcome::Succeeded) {
            ErrorBox(this, QString::fromUtf8(kSessionNotDoneText));
            return;
        }
    }
    // The protocol is built for the row taken before the session ran.
    exportgui::MakeProtocol(this, *row);
}

void TMainFrm::acExportToVetrelExecute() { exportgui::ExportToVetrel(this); }
void TMainFrm::acParametrizationOptionsExecute() { exportgui::ParametrizationOptions(this); }
void TMainFrm::acCheckUpdatesExecute() {
    auto* frm = new TUpdaterFrm(this);
    // Without a configuration the updater gets the program's current major version and the default
    // update path; each call opens another non-modal window.
    frm->SetProgramVersion(Configuration ? Configuration->MajorVersion : TConfiguration::CurrentMajorVersion);
    frm->SetUpdateAddress(QString::fromStdString(Configuration ? Configuration->UpdatePath
                                                               : std::string(TConfiguration::DefaultUpdatePath)));
    frm->show();
}
