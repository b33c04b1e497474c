/*
 * Runs the update window on the GUI thread. "Проверить" calls the core's check, and when a newer
 * signed build is offered, "Обновить" takes its place and calls the download with that offer. The
 * window is the job context it hands to the core, so byte counts arrive in SetOverall and Pump
 * lets events through between blocks. While busy_ is set, a core call is under way: "Остановить",
 * Esc and closing only set StopRequested, and closing also sets closeWhenDone_, so the click
 * handler closes the window once the core returns.
 */
#include "update/UpdaterFrm.h"

#include "shell/GuiStartup.h"
#include "shell/MessageBoxes.h"
#include "shell/ProgramHome.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
const QString kTitle = QString::fromUtf8(update::kUpdateTitle);

// Sizes as the engineer reads them: "97,7 КБ", "3,4 МБ".
QString SizeText(long long bytes) {
    // The Russian locale writes the decimal comma: 100000 bytes are 97.66 KiB and show as "97,7
    // КБ", and 3565158 bytes show as "3,4 МБ"; below 1024 the plain count is written, as "512
    // байт".
    const QLocale ru(QLocale::Russian);
    if (bytes < 1024) return QStringLiteral("%1 байт").arg(bytes);
    if (bytes < 1024 * 1024) return ru.toString(static_cast<double>(bytes) / 1024.0, 'f', 1) + QStringLiteral(" КБ");
    return ru.toString(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" МБ");
}
}  // namespace

TUpdaterFrm::TUpdaterFrm(QWidget* parent) : QDialog(parent) {
    setObjectName("UpdaterFrm");
    // The window frees itself once closed; closeEvent refuses the close while a transfer runs,
    // because the core is still using this object as its job context.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Проверка наличия обновлений"));
    // A dialog frame with only the close box, above the other windows.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::WindowStaysOnTopHint);
    setModal(false);

    // FormCreate
    StopRequested = false;
    UpdateFolder = update::UpdateFolder(ProgramHome());
    std::string error;
    update::EnsureUpdateFolder(UpdateFolder, error);  // a failure is reported by the check
    target_ = update::DefaultUpdateTarget();
    OnRestart = [] { RequestProgramRestart(); };

    // Edit1 stays hidden yet carries the address: SetUpdateAddress writes it, the check reads it,
    // and after a check it holds the offered file's address.
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit1->hide();
    FileLabel = new QLabel(QStringLiteral("Файл"), this);
    FileLabel->setObjectName("FileLabel");
    FileLabel->hide();
    StatusLabel = new QLabel(QStringLiteral("Нажмите «Проверить», чтобы узнать, есть ли новая версия программы."), this);
    StatusLabel->setObjectName("StatusLabel");
    StatusLabel->setWordWrap(true);
    StatusLabel->setMinimumWidth(380);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);

    Button3 = new QPushButton(QStringLiteral("Проверить"), this);
    Button3->setObjectName("Button3");
    Button1 = new QPushButton(QStringLiteral("Обновить"), this);
    Button1->setObjectName("Button1");
    Button1->hide();
    Button2 = new QPushButton(QStringLiteral("Остановить"), this);
    Button2->setObjectName("Button2");
    Button2->setEnabled(false);
    // With auto-default off, Enter presses only the button marked default (Проверить, later
    // Обновить), not whichever button has the focus.
    for (QPushButton* b : {Button1, Button2, Button3}) b->setAutoDefault(false);
    Button3->setDefault(true);
    connect(Button3, &QPushButton::clicked, this, &TUpdaterFrm::Button3Click);
    connect(Button1, &QPushButton::clicked, this, &TUpdaterFrm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TUpdaterFrm::Button2Click);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button3);
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 12);
    layout->addWidget(StatusLabel);
    layout->addWidget(FileLabel);
    layout->addWidget(Edit1);
    layout->addWidget(ProgressBar1);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    // The fixed-size constraint makes the window follow its layout, shrinking or growing as
    // buttons are hidden or shown and the status text rewraps.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TUpdaterFrm::SetUpdateAddress(const QString& address) { Edit1->setText(address); }

void TUpdaterFrm::SetOverall(int position, int maximum) {
    JobContext::SetOverall(position, maximum);
    // Without an announced length the bar only shows that something happens.
    ProgressBar1->setRange(0, maximum > 0 ? maximum : 0);
    // The position is held within the maximum; with no maximum, the range 0..0 turns the bar into
    // a busy indicator and the value has no effect.
    ProgressBar1->setValue(maximum > 0 ? std::min(position, maximum) : position);
    // Text is written only during a check or download and once bytes have arrived: position 100000
    // of 3565158 reads "Загружено 97,7 КБ из 3,4 МБ".
    if (busy_ && position > 0) {
        QString text = QStringLiteral("Загружено %1").arg(SizeText(position));
        if (maximum > 0) text += QStringLiteral(" из %1").arg(SizeText(maximum));
        StatusLabel->setText(text);
    }
}

// Runs every pending event, so clicks and close requests reach this window in the middle of a core
// call.
void TUpdaterFrm::Pump() { QApplication::processEvents(QEventLoop::AllEvents); }

void TUpdaterFrm::Button3Click() {
    // Disabling "Проверить" before the core call keeps a click delivered by Pump from starting a
    // second check inside this one.
    Button3->setEnabled(false);
    Button2->setEnabled(true);
    busy_ = true;
    StatusLabel->setText(QStringLiteral("Проверка наличия обновлений..."));
    update::TCheckResult r;
    // This window is the job: a cancel left by an earlier run must not stop this one.
    ClearCancel();
    r = update::CheckForUpdate(Edit1->text().toStdString(), UpdateFolder, ProgramVersion, *this);
    busy_ = false;
    Button3->setEnabled(true);
    Button2->setEnabled(false);
    // A close asked for during the check wins: the window closes without showing the outcome.
    if (closeWhenDone_) {
        close();
        return;
    }
    if (r.Status == update::TDownloadStatus::Stopped) {
        StatusLabel->setText(QStringLiteral("Проверка остановлена."));
        return;
    }
    // The reason stays in the status label after the error box is dismissed.
    if (!r.Ok()) {
        StatusLabel->setText(QStringLiteral("Не удалось проверить наличие обновлений: ") + Q(r.ErrorText) + '.');
        ErrorBox(this, QStringLiteral("Не удалось проверить наличие обновлений: ") + Q(r.ErrorText), kTitle);
        return;
    }
    // The bar is for the program file; the description's few bytes leave it empty.
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    // The offer is kept for "Обновить", which downloads exactly what this check returned.
    offered_ = r.Description;
    Edit1->setText(Q(offered_.FileAddress()));
    // Four outcomes are tested in this order: a package install, an unsigned offer, a downloadable
    // newer build, and no newer build; only the third shows "Обновить".
    if (r.Newer && update::UpdatesComeWithPackage(target_)) {
        // A package install is updated by the package manager: tell, offer no download.
        StatusLabel->setText(QStringLiteral("Доступна версия %1 (используется версия %2). ")
                                 .arg(offered_.FileVersion)
                                 .arg(ProgramVersion) +
                             QString::fromUtf8(update::kPackageUpdateText));
        InfoBox(this, QString::fromUtf8(update::kNewVersionText) + QStringLiteral(".\n") +
                          QString::fromUtf8(update::kPackageUpdateText), kTitle);
    } else if (r.Newer && !offered_.HasSignatureLines()) {
        // Told, never fetched: only a signed build may be downloaded.
        StatusLabel->setText(QStringLiteral("Доступна версия %1 (используется версия %2). ")
                                 .arg(offered_.FileVersion)
                                 .arg(ProgramVersion) +
                             QString::fromUtf8(update::kUnsignedOfferText));
        InfoBox(this, QString::fromUtf8(update::kNewVersionText) + QStringLiteral(".\n") +
                          QString::fromUtf8(update::kUnsignedOfferText), kTitle);
    } else if (r.Newer) {
        StatusLabel->setText(QStringLiteral("Доступна версия %1 (используется версия %2).")
                                 .arg(offered_.FileVersion)
                                 .arg(ProgramVersion));
        InfoBox(this, QString::fromUtf8(update::kNewVersionText), kTitle);
        // "Обновить" replaces "Проверить" and becomes the default, so Enter starts the download.
        Button1->show();
        Button3->hide();
        Button1->setDefault(true);
    } else {
        InfoBox(this, QString::fromUtf8(update::kUpToDateText), kTitle);
        close();
    }
}

void TUpdaterFrm::Button1Click() {
    Button1->setEnabled(false);
    Button2->setEnabled(true);
    busy_ = true;
    StatusLabel->setText(QStringLiteral("Загрузка обновления..."));
    update::TUpdateResult r;
    ClearCancel();
    // Downloads the offer from the last check into the update folder for target_, with this window
    // as the job context.
    r = update::DownloadUpdate(offered_, UpdateFolder, target_, *this, update::ProgramTrust(ProgramVersion));
    busy_ = false;
    // After a successful download the restart question is asked; OnRestart runs only on "Да" and
    // only when it is set. A close asked for during the download skips both boxes.
    if (r.Ok() && !closeWhenDone_) {
        StatusLabel->setText(QStringLiteral("Обновление загружено."));
        if (AskYesNo(this, QString::fromUtf8(update::kRestartQuestion), kTitle, QMessageBox::Question) && OnRestart)
            OnRestart();
    } else if (r.Status == update::TDownloadStatus::Failed && !closeWhenDone_) {
        ErrorBox(this, QStringLiteral("Обновление не загружено: ") + Q(r.ErrorText), kTitle);
    }
    Button1->setEnabled(true);
    Button2->setEnabled(false);
    // The window closes after every download attempt; busy_ is already false, so closeEvent
    // accepts and the window is freed.
    close();
}

// Only raises the flag; the running check or download is left to notice it through the job
// context, and its click handler then finishes.
void TUpdaterFrm::Button2Click() { StopRequested = true; }

void TUpdaterFrm::closeEvent(QCloseEvent* event) {
    // The transfer runs inside this window's handler: stop it and close once it returns.
    if (busy_) {
        StopRequested = true;
        closeWhenDone_ = true;
        // Ignoring the event keeps the window, and with it the job context the core is using,
        // alive; the handler's own close() comes back here later with busy_ false.
        event->ignore();
        return;
    }
    // Not through QDialog, whose close would go through reject().
    event->accept();
}

// Esc presses "Остановить", the window's cancel button; it does nothing while that is disabled.
void TUpdaterFrm::reject() {
    // QDialog's reject, which would hide the window, is never called, so Esc never closes an idle
    // window.
    if (Button2->isEnabled()) Button2->click();
}
