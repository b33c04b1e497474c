// The main window's meter registry and the meter commands: each runs its job in the
// progress dialog and shows the command's own message.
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

// ---- meter registry and meter commands ----

namespace {

// Shorthand for converting the std::string texts of the command helpers into QString.
QString Q(const std::string& s) { return QString::fromStdString(s); }

void Unsupported(QWidget* parent) { ErrorBox(parent, QString::fromUtf8(commandjobs::kUnsupportedCommandText)); }

// The selected meter into the session object, as every meter job needs it.
void CopyMeterToSeance(const TCounterRow& row) {
    // With no session object the copy is skipped silently.
    if (!CounterSeance) return;
    CounterSeance->CounterID = row.CounterID;
    CounterSeance->CounterName = row.CounterName;
    // Both values are narrowed to unsigned types and wrap modulo their range, so a VersionID of
    // 300 would arrive as 44.
    CounterSeance->ZNumber = static_cast<std::uint32_t>(row.ZNumber);
    CounterSeance->VersionID = static_cast<std::uint8_t>(row.VersionID);
}

// The same five row fields the report windows use to identify a meter.
TCounterStat CounterStatOf(const TCounterRow& row) {
    return TCounterStat(row.CounterID, row.CounterName, row.ZNumber, row.VersionInternalID, row.VersionID);
}

// What a measurement read, one "label : value unit" line per field.
}  // namespace

// Null unless the active child is the meter list.
TCountersFrm* TMainFrm::ActiveCountersFrm() const { return qobject_cast<TCountersFrm*>(ActiveChild()); }

// Wraps the job's own Prepare in a new one that is run in this order: a selected row is required,
// then the caller's prepare sees that row, then the job's checks, and only then is the meter
// copied into the session. Any false stops before the copy, so CounterSeance keeps the previous
// meter.
TJobOutcome TMainFrm::RunSelectedMeterJob(TMeterJob job, std::function<bool(const TCounterRow&)> prepare) {
    // Without a session object nothing starts and the caller gets NotStarted.
    if (!CounterSeance) return TJobOutcome::NotStarted;
    auto commandChecks = std::move(job.Prepare);
    job.Prepare = [this, prepare = std::move(prepare), commandChecks = std::move(commandChecks)] {
        TCountersFrm* list = ActiveCountersFrm();
        const auto row = list ? list->CurrentCounter() : std::nullopt;
        if (!row) return false;
        if (prepare && !prepare(*row)) return false;
        if (commandChecks && !commandChecks()) return false;
        CopyMeterToSeance(*row);
        return true;
    };
    return RunMeterJob(job);
}

// Refreshes the list around the stored meter ID, but only if the meter list is the active child.
void TMainFrm::CounterStored(std::int32_t counterID) {
    if (TCountersFrm* list = ActiveCountersFrm()) list->Refresh(counterID);
}

TJobOutcome TMainFrm::RunMeterCommand(TAction action, std::function<bool(const TCounterRow&)> prepare) {
    if (!CounterSeance) return TJobOutcome::NotStarted;
    TMeterJob job;
    // The job reads CounterSeance when it runs, after Prepare has copied the selected meter and
    // any dialog values into it.
    job.Job = [action](JobContext& context) { return commandjobs::RunMeterCommand(action, *CounterSeance, context); };
    // Measurements with a window of values show it after the job instead of a box.
    const bool valuesWindow = commandjobs::IsMeasurement(action) &&
                              (action == TAction::acVector || action == TAction::acGetPower ||
                               action == TAction::acGetMomentPower || action == TAction::acGetOnlyPower ||
                               action == TAction::acGetOnlyVoltage || action == TAction::acGetOnlyCurrent);
    job.SuccessText = [action, valuesWindow] {
        if (valuesWindow) return QString();
        return Q(commandjobs::CommandSuccessText(action, *CounterSeance));
    };
    // The failure message ignores the outcome object; it is built from the action and the state
    // left in the session.
    job.FailureText = [action](const TOutcome&) { return Q(commandjobs::CommandFailureMessage(action, *CounterSeance)); };
    // The version check comes before the handler's own prepare, so no input dialog opens for a
    // meter that does not support the command.
    auto check = [this, action, prepare = std::move(prepare)](const TCounterRow& row) {
        if (!commandjobs::CommandAllowed(action, row.VersionID, row.VersionInternalID)) {
            Unsupported(this);
            return false;
        }
        return !prepare || prepare(row);
    };
    // Commands that need no meter bypass RunSelectedMeterJob, so neither the version check nor the
    // handler's prepare runs for them.
    if (commandjobs::NeedsNoMeter(action)) {
        job.NeedsMeterList = false;
        job.Prepare = [this] {
            // No meter is needed; the one selected, if any, names the session in the log.
            if (TCountersFrm* list = ActiveCountersFrm())
                if (const auto row = list->CurrentCounter()) CopyMeterToSeance(*row);
            return true;
        };
        return RunMeterJob(job);
    }
    // The check takes the place of the prepare step in RunSelectedMeterJob; the job has no Prepare
    // of its own here.
    const TJobOutcome outcome = RunSelectedMeterJob(job, check);
    // The values window opens only after success, and never on the no-meter path, which returned
    // above.
    if (outcome == TJobOutcome::Succeeded && valuesWindow) ShowMeasurement(action);
    return outcome;
}

// Shows what the finished job left in CounterSeance: the vector diagram for acVector, else the
// power dialog.
void TMainFrm::ShowMeasurement(TAction action) {
    if (action == TAction::acVector) {
        TVectorDiagrammDlg dlg(this, CounterSeance->VersionID, CounterSeance->MeasurementRecord, CounterSeance->CounterName);
        dlg.exec();
        return;
    }
    const int mode = commandjobs::PowerDialogMode(action, CounterSeance->VersionID);
    // A negative mode means there is no power dialog for this action and meter version, so nothing
    // is shown.
    if (mode < 0) return;
    TGetPowerDlg dlg(this, *CounterSeance, mode, commandjobs::IsPerPhaseVersion(CounterSeance->VersionID), CounterSeance->VoltageKoef,
                     CounterSeance->CurrentKoef);
    dlg.exec();
}

TJobOutcome TMainFrm::RunSessionCommand(std::function<TOutcome(JobContext&)> sessionJob) {
    if (!CounterSeance || !DataBaseModule) return TJobOutcome::NotStarted;
    // Without the right to change meter parameters a session only reads.
    MeterSession().WriteAllowed = MayWriteMeter(user_);
    TMeterJob job;
    job.Job = [sessionJob = std::move(sessionJob)](JobContext& context) {
        // The session job runs inside RunWithSessionPrompts, which is handed the context and the
        // job.
        return RunWithSessionPrompts(context, sessionJob);
    };
    job.SuccessText = [] { return QString::fromUtf8(kSessionSucceededText); };
    job.FailureText = [](const TOutcome& outcome) { return Q(SessionResultText(outcome)); };
    // No extra prepare: a selected meter is the only condition.
    return RunSelectedMeterJob(job);
}

void TMainFrm::acCounterParamsExecute() {
    TCountersFrm* list = ActiveCountersFrm();
    const auto row = list ? list->CurrentCounter() : std::nullopt;
    if (!row || !DataBaseModule) return;
    // One parameter window per meter: if BringForward finds one already open, no second is made.
    if (TCounterParamDlg::BringForward(this, row->CounterID)) return;
    auto* frm = new TCounterParamDlg(this);
    frm->SetCounter(CounterStatOf(*row));
}

void TMainFrm::acCountersExecute() { ShowSingleChild<TCountersFrm>(); }

void TMainFrm::acAddCounterExecute() {
    if (!DataBaseModule) return;
    TAddCounterDlg dlg(this, DataBaseModule->Db());
    // A cancelled dialog leaves the list as it is; after OK the list is refreshed around the
    // stored meter's ID.
    if (dlg.exec() != QDialog::Accepted) return;
    CounterStored(dlg.CounterID());
}

void TMainFrm::acEditCounterExecute() {
    TCountersFrm* list = ActiveCountersFrm();
    const auto row = list ? list->CurrentCounter() : std::nullopt;
    if (!row || !DataBaseModule) return;
    TAddCounterDlg dlg(this, DataBaseModule->Db());
    // The same dialog as for adding, switched to edit mode with the selected row.
    dlg.SetEditMode(*row);
    if (dlg.exec() != QDialog::Accepted) return;
    CounterStored(dlg.CounterID());
}

void TMainFrm::acDeleteCounterExecute() {
    TCountersFrm* list = ActiveCountersFrm();
    const auto row = list ? list->CurrentCounter() : std::nullopt;
    if (!row || !DataBaseModule) return;
    // No and Cancel both keep the meter.
    if (!AskYesNoCancel(this, Q(DeleteCounterQuestion(row->CounterName)))) return;
    const TAdminResult result = DeleteCounter(DataBaseModule->Db(), row->CounterID);
    if (!result.Ok) {
        ErrorBox(this, Q(result.Message));
        return;
    }
    // After a deletion the whole list is refreshed, with no meter ID to keep.
    list->Refresh();
}

void TMainFrm::acCounterRegisterExecute() {
    TCountersFrm* list = ActiveCountersFrm();
    const auto row = list ? list->CurrentCounter() : std::nullopt;
    if (!row) return;
    const QString name = Q(row->CounterName);
    // Keyed by the class name as a literal and the meter ID, so each meter has at most one
    // register window found this way.
    if (ActivateMeterChild(QStringLiteral("TCounterRegisterFrm"), row->CounterID)) return;
    MarkMeterChild(new TCounterRegisterFrm(this, row->CounterID, name + QStringLiteral(" (зав. № %1)").arg(row->ZNumber)),
                   row->CounterID);
}

void TMainFrm::acTaskCounterFileExecute() {
    if (!DataBaseModule) return;
    // Needs only the database, not the meter list; the current user's rights go to the dialog.
    TCounterTaskDlg dlg(this, DataBaseModule->Db(), user_);
    // Without the meter list the dialog opens empty.
    if (TCountersFrm* list = ActiveCountersFrm())
        if (const auto row = list->CurrentCounter()) dlg.Fill(CounterStatOf(*row));
    dlg.exec();
}

// Runs a normal session on the selected meter; whether it may write depends on MayWriteMeter in
// RunSessionCommand.
void TMainFrm::acSeanceExecute() {
    RunSessionCommand([](JobContext& context) { return MeterSession().SeanceJob(context); });
}

// Checks are made in this order: port, selection, rights, write password, confirmation. Any
// refusal stops before anything is sent to the meter.
void TMainFrm::acInitSeanceExecute() {
    if (const std::string problem = PortProblemBeforeJob(ComPort); !problem.empty()) {
        ErrorBox(this, QString::fromStdString(problem));
        return;
    }
    if (!ActiveCountersFrm() || !ActiveCountersFrm()->CurrentCounter()) return;
    if (!MayRunInitSeance(user_)) {
        InfoBox(this, QString::fromUtf8(kInitRefusedText));
        return;
    }
    // An empty optional means the password dialog was cancelled.
    const auto writePassword = TFrmSeancePassword::AskWritePassword(this);
    if (!writePassword) return;
    if (!AskYesNo(this, QString::fromUtf8(kInitQuestionText), QString(), QMessageBox::Information)) return;
    // The password is copied into the job so that it outlives this handler.
    RunSessionCommand([password = *writePassword](JobContext& context) {
        return MeterSession().InitSeanceJob(context, password);
    });
}

void TMainFrm::acWritePasswordsExecute() {
    if (const std::string problem = PortProblemBeforeJob(ComPort); !problem.empty()) {
        ErrorBox(this, QString::fromStdString(problem));
        return;
    }
    TCountersFrm* list = ActiveCountersFrm();
    const auto row = list ? list->CurrentCounter() : std::nullopt;
    if (!row || !DataBaseModule) return;
    TFrmPasswords dlg(this);
    // The dialog is filled from the stored passwords of the meter; if reading fails it is never
    // shown.
    if (!dlg.Fill(DataBaseModule->Db(), CounterStatOf(*row))) {
        ErrorBox(this, QStringLiteral("Ошибка при чтении паролей счетчика из базы данных!"));
        return;
    }
    if (dlg.exec() != QDialog::Accepted) return;
    if (!AskYesNo(this, QString::fromUtf8(kPasswordQuestionText), QString(), QMessageBox::Information)) return;
    // Current and new passwords are taken when the dialog closes and copied into the job.
    RunSessionCommand([old = dlg.CurrentPassword(), next = dlg.NewPassword()](JobContext& context) {
        return MeterSession().PasswordJob(context, old, next);
    });
}

void TMainFrm::acResetSeanceExecute() {
    // Sent as it is: no dialog, no port check, no message (a closed port just fails).
    if (CounterSeance) CounterSeance->ResetAllSessions();
}

// Plain commands with no input; they pass only the version check.
void TMainFrm::acGetZNumberExecute() { RunMeterCommand(TAction::acGetZNumber); }
void TMainFrm::acGetCounterDateTimeExecute() { RunMeterCommand(TAction::acGetCounterDateTime); }

void TMainFrm::acSetCurrencyExecute() {
    RunMeterCommand(TAction::acSetCurrency, [this](const TCounterRow&) {
        QInputDialog dlg(this);
        dlg.setWindowTitle(QString::fromUtf8(commandjobs::kCurrencyCaption));
        dlg.setLabelText(QString::fromUtf8(commandjobs::kCurrencyPrompt));
        dlg.setTextValue(QString::fromUtf8(commandjobs::kCurrencyInitial));
        dlg.setOkButtonText(QStringLiteral("OK"));
        dlg.setCancelButtonText(QStringLiteral("Отмена"));
        // Limits typing to kCurrencyMaxChars characters in the dialog's line edit.
        if (auto* edit = dlg.findChild<QLineEdit*>()) edit->setMaxLength(static_cast<int>(commandjobs::kCurrencyMaxChars));
        // Cancel yields an empty text, which goes through the same CurrencyRefusal check as typed
        // text.
        const std::string text = dlg.exec() == QDialog::Accepted ? dlg.textValue().toStdString() : std::string();
        if (auto refusal = commandjobs::CurrencyRefusal(text)) {
            ErrorBox(this, Q(*refusal));
            return false;
        }
        // The code reaches the session only after the check passes, so a refused text never
        // reaches the meter.
        CounterSeance->CurrencyCode = text;
        return true;
    });
}

void TMainFrm::acSetCorrectlyRangeExecute() {
    RunMeterCommand(TAction::acSetCorrectlyRange, [this](const TCounterRow&) {
        TFrmSetCorrectlyRange dlg(this);
        // Cancel returns false, so the command is not run.
        if (dlg.exec() != QDialog::Accepted) return false;
        CounterSeance->PrecisionCode = dlg.PrecisionCode();
        return true;
    });
}

void TMainFrm::acSetCardExecute() {
    RunMeterCommand(TAction::acSetCard, [this](const TCounterRow&) {
        // The answer alone decides whether the command runs; no value is stored in the session.
        return AskYesNoCancel(this, QString::fromUtf8(commandjobs::kCardSupportQuestion));
    });
}

void TMainFrm::acManageChannelsExecute() {
    RunMeterCommand(TAction::acManageChannels, [this](const TCounterRow&) {
        TChanelDlg dlg(this);
        if (dlg.exec() != QDialog::Accepted) return false;
        // The chosen channel settings are stored in the session before the job runs.
        CounterSeance->ChannelSettings = dlg.Settings();
        return true;
    });
}

void TMainFrm::acGetEnergyByMinExecute() {
    RunMeterCommand(TAction::acGetEnergyByMin, [this](const TCounterRow&) {
        TgetMinutesForm dlg(this);
        if (dlg.exec() != QDialog::Accepted) return false;
        // The interval is stored in the session before the job runs.
        CounterSeance->MinuteInterval = dlg.Minutes();
        return true;
    });
}

// Contactor, channel and optical port commands take no input; only the version check stands before
// them.
void TMainFrm::acOffContactorExecute() { RunMeterCommand(TAction::acOffContactor); }
void TMainFrm::acRelaxContactorExecute() { RunMeterCommand(TAction::acRelaxContactor); }
void TMainFrm::acOnChannel1Execute() { RunMeterCommand(TAction::acOnChannel1); }
void TMainFrm::acOffChannel1Execute() { RunMeterCommand(TAction::acOffChannel1); }
void TMainFrm::acOnChannel2Execute() { RunMeterCommand(TAction::acOnChannel2); }
void TMainFrm::acOffChannel2Execute() { RunMeterCommand(TAction::acOffChannel2); }
void TMainFrm::acOnOptoPortExecute() { RunMeterCommand(TAction::acOnOptoPort); }
void TMainFrm::acOffOptoPortExecute() { RunMeterCommand(TAction::acOffOptoPort); }
// These measurements open a values window after success instead of a message box.
void TMainFrm::acGetPowerExecute() { RunMeterCommand(TAction::acGetPower); }
void TMainFrm::acGetMomentPowerExecute() { RunMeterCommand(TAction::acGetMomentPower); }
void TMainFrm::acGetOnlyPowerExecute() { RunMeterCommand(TAction::acGetOnlyPower); }
void TMainFrm::acGetOnlyVoltageExecute() { RunMeterCommand(TAction::acGetOnlyVoltage); }
void TMainFrm::acGetOnlyCurrentExecute() { RunMeterCommand(TAction::acGetOnlyCurrent); }
// Energy readings are not on the values-window list, so they end with the command's success text.
void TMainFrm::acGetOnlyEnergyExecute() { RunMeterCommand(TAction::acGetOnlyEnergy); }
void TMainFrm::acGetOnlyEnergy_1Execute() { RunMeterCommand(TAction::acGetOnlyEnergy_1); }
// The vector diagram opens only after a successful reading, from the record left in the session.
void TMainFrm::acVectorExecute() { RunMeterCommand(TAction::acVector); }
