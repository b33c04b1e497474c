/*
 * Runs the main window's export commands. Each is a free function taking the main window: it
 * checks the active child window or the shared DataBaseModule and Configuration globals, asks the
 * user through a dialog, then calls an export-layer writer under an hourglass cursor and shows any
 * thrown error in an error box. Choosing a file and opening a finished document go through the
 * replaceable AskSaveFileName and OpenDocument function objects, so every command runs the same
 * with or without a real file dialog or desktop. The protocol and settings commands give the
 * number-table calls a retry question built by RetryBox.
 */
#include "export/ExportActions.h"

#include "admin/CounterRegistry.h"
#include "admin/CountersFrm.h"
#include "admin/User.h"
#include "db/DataBaseModule.h"
#include "export/ExportToVetrelOptionsFrm.h"
#include "export/GridExport.h"
#include "export/ParametrizationOptionsFrm.h"
#include "export/Protocol.h"
#include "export/Vetrel.h"
#include "reports/ReportTable.h"
#include "shell/Configuration.h"
#include "shell/Globals.h"
#include "shell/MainFrm.h"
#include "shell/MessageBoxes.h"
#include "shell/ProgramHome.h"
#include "shell/TabForm.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QUrl>

#include <filesystem>

namespace exportgui {

namespace {

// Converts a standard string to QString; fromStdString reads the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The default save dialog is a modal QFileDialog filtered to .xlsx. It returns the first selected
// path, or an empty string on cancel or when nothing was selected.
QString DefaultAskSaveFileName(QWidget* parent, const QString& caption, const QString& suggested) {
    QFileDialog dlg(parent, caption, suggested, QStringLiteral("Книга Excel (*.xlsx)"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    // Adds the suffix when the typed name has none, so "report" becomes "report.xlsx".
    dlg.setDefaultSuffix(QStringLiteral("xlsx"));
    // Clearing DontConfirmOverwrite keeps the dialog's own replace question for the path it shows,
    // so callers need not ask again about that same path.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, false);
    dlg.setSizeGripEnabled(true);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return dlg.selectedFiles().front();
}

void DefaultOpenDocument(const QString& path) {
    const QString platform = QGuiApplication::platformName();
    // The offscreen and minimal platforms have no desktop to show a document on, so nothing is
    // opened there.
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// Waits as the hourglass while it lives.
struct TBusyCursor {
    // Override cursors stack, so each push here is matched by exactly one restore in the
    // destructor, even when the guarded call throws.
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
};

// The retry box of a refusing number table: OK tries again, Cancel passes the error on.
TRetryQuestion RetryBox(QWidget* parent, const char* text) {
    // The lambda keeps the raw text pointer, so the text must outlive the returned function; the
    // error it receives is not shown in the box.
    return [parent, text](const TDatabaseError&) {
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Ошибка"), QString::fromUtf8(text),
                        QMessageBox::Ok | QMessageBox::Cancel, parent);
        // Retry is true only for OK; Cancel or any other way of closing the box gives false.
        return box.exec() == QMessageBox::Ok;
    };
}

// A window title made fit to be a file name.
QString FileNameOf(QString title) {
    // Each character that Windows forbids in file names becomes an underscore, so "Отчет 1/2"
    // becomes "Отчет 1_2".
    for (QChar& c : title)
        if (QStringLiteral("/\\:*?\"<>|").contains(c)) c = QLatin1Char('_');
    title = title.trimmed();
    // A title that is empty, or only spaces, falls back to a fixed default name.
    return title.isEmpty() ? QStringLiteral("Отчет") : title;
}

}  // namespace

// Both hooks start as the dialog and desktop defaults; replacing one changes every export command
// at once.
std::function<QString(QWidget*, const QString&, const QString&)> AskSaveFileName = DefaultAskSaveFileName;
std::function<void(const QString&)> OpenDocument = DefaultOpenDocument;

void ExportToExcel(TMainFrm* main) {
    TTabForm* child = main->ActiveChild();
    if (!child) return;
    const TChildKind kind = child->ChildKind();
    // Only statistics, counter-parameter and power-traffic windows export; any other kind returns
    // without a message, as does a window with no tables.
    if (kind != TChildKind::Statistics && kind != TChildKind::CounterParams && kind != TChildKind::PowerTraffic) return;
    const TReport* report = child->ExportTables();
    if (!report) return;
    // Status panel 2 shows the export text for the whole command. The local guard clears it on
    // every return path, including cancel and error.
    QLabel* panel = main->StatusPanel(2);
    panel->setText(QString::fromUtf8(kExportStatusText));
    struct TClear {
        QLabel* p;
        ~TClear() { p->clear(); }
    } clear{panel};

    const QString chosen = AskSaveFileName(main, QStringLiteral("Экспортировать в MS Excel"),
                                           FileNameOf(child->Title()) + QStringLiteral(".xlsx"));
    if (chosen.isEmpty()) return;
    // GridExportTarget may map the chosen path to a different file. That file gets its own
    // overwrite question, because the dialog only confirmed the path it showed.
    const std::string target = GridExportTarget(chosen.toStdString());
    // With the error_code overload, exists does not throw; a path it cannot check counts as
    // absent.
    std::error_code ec;
    if (target != chosen.toStdString() && std::filesystem::exists(target, ec) &&
        !AskYesNo(main, QStringLiteral("Файл %1 уже существует. Заменить его?").arg(Q(target))))
        return;
    try {
        TBusyCursor busy;
        // The busy cursor covers only the write. It leaves scope before the catch runs, so the
        // cursor is restored before the error box appears.
        ExportReportToWorkbook(*report, chosen.toStdString());
    } catch (const std::exception& e) {
        ErrorBox(main, Q(e.what()));
    }
}

// Builds the protocol draft, then asks where to save it, then writes and opens it; each stage
// stops the command on its own failure.
void MakeProtocol(TMainFrm* main, const TCounterRow& meter) {
    if (!DataBaseModule || !Configuration) return;
    TProtocolDraft draft;
    try {
        // When no user is logged in, the fixed unknown-user description goes into the draft.
        draft = DraftProtocol(DataBaseModule->Db(), meter, *Configuration,
                              User ? User->UserDescription : std::string(TUser::kUnknownDescription), TemplatesFolder,
                              ProtocolsFolder, RetryBox(main, kTakeNumberRetryText));
    } catch (const TDatabaseError& e) {
        ErrorBox(main, Q(e.what()));
        return;
    }
    // A failed draft carries its own message; the Information flag picks an info box instead of an
    // error box.
    if (!draft.Ok) {
        if (draft.Information)
            InfoBox(main, Q(draft.Message));
        else
            ErrorBox(main, Q(draft.Message));
        return;
    }
    // The number is used up even when the user does not save the protocol.
    const QString path = AskSaveFileName(main, QStringLiteral("Сохранить протокол параметризации"), Q(draft.SuggestedPath));
    if (path.isEmpty()) return;
    try {
        TBusyCursor busy;
        WriteProtocol(draft.TemplatePath, draft.Cells, path.toStdString());
    } catch (const std::exception& e) {
        ErrorBox(main, Q(e.what()));
        return;
    }
    // Only a protocol that was written without an exception is opened.
    OpenDocument(path);
}

void ExportToVetrel(TMainFrm* main) {
    TCountersFrm* list = main->ActiveCountersFrm();
    if (!list || !DataBaseModule) return;
    TExportToVetrelOptionsFrm dlg(main);
    // The options dialog is shown before the current meter is read; with no current meter, an
    // accepted dialog writes nothing.
    if (dlg.exec() != QDialog::Accepted) return;
    const auto row = list->CurrentCounter();
    if (!row) return;
    std::string written;
    try {
        TBusyCursor busy;
        // The writer returns the path of the file it wrote; that path is what the message shows
        // and what the folder button opens.
        written = WriteVetrelFile(DataBaseModule->Db(), row->CounterID, row->VersionID, row->ZNumber, dlg.Options(),
                                  ProgramHome());
    } catch (const std::exception& e) {
        ErrorBox(main, Q(e.what()));
        return;
    }
    // The engineer has to find the file to hand it on: the message names it and can
    // open its folder.
    const QString path = QDir::toNativeSeparators(QFileInfo(Q(written)).absoluteFilePath());
    QMessageBox box(QMessageBox::Information, QStringLiteral("Информация"),
                    QStringLiteral("Выполнено\nФайл: %1").arg(path), QMessageBox::Ok | QMessageBox::Open, main);
    box.button(QMessageBox::Open)->setText(QStringLiteral("Открыть папку"));
    box.setDefaultButton(QMessageBox::Ok);
    // Selectable text lets the user copy the path out of the message.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The Open button passes the folder, not the file, so the desktop shows the directory that
    // holds the file.
    if (box.exec() == QMessageBox::Open) OpenDocument(QFileInfo(path).absolutePath());
}

// Reads the next protocol number before the dialog is shown; if that read fails, the dialog never
// appears.
void ParametrizationOptions(TMainFrm* main) {
    if (!DataBaseModule || !Configuration) return;
    TDatabase& db = DataBaseModule->Db();
    TParametrizationOptionsFrm dlg(main);
    try {
        dlg.Load(*Configuration, NextProtocolNumber(db, RetryBox(main, kStoreNumberRetryText)));
    } catch (const TDatabaseError& e) {
        ErrorBox(main, Q(e.what()));
        return;
    }
    if (dlg.exec() != QDialog::Accepted) return;
    // Settings go into Configuration before the number is stored, so a failure storing the number
    // still lets them be saved to the file below.
    dlg.Store(*Configuration);
    try {
        SetNextProtocolNumber(db, dlg.NextNumber(), RetryBox(main, kStoreNumberRetryText));
    } catch (const TDatabaseError& e) {
        ErrorBox(main, Q(e.what()));
    }
    // Save reports failure through its return value; SaveError supplies the reason, which is
    // appended after the file name.
    if (!Configuration->Save())
        ErrorBox(main, QStringLiteral("Не удалось сохранить настройки в Olmar32.ini: ") +
                           QString::fromStdString(Configuration->SaveError()));
}

}  // namespace exportgui
