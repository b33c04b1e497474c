/*
 * A modal dialog that runs one job function once it is on screen and acts as that job's context.
 * showEvent starts a 10 ms single-shot timer, but only the first time; its handler calls the job
 * synchronously. The job reports through SetStepText, SetAttempt, SetProgress, SetOverall and
 * Notify, and keeps the window responsive by calling Pump. Cancel, Escape and closing the window
 * all end in CancelBtnClick: while the job runs this only sets the cancel flag, otherwise the
 * dialog closes at once. The job's outcome picks the exec() result, and a second timer cycles
 * pre-drawn animation frames until Finish.
 */
#include "shell/FileProgressDlg.h"

#include "programmer/OptoProgSeance.h"

#include "shell/MessageBoxes.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// The number of frames per flight; Frame maps index 0 to the start of the arc and kFrames - 1 to
// its end.
constexpr int kFrames = 16;
constexpr QSize kAnimationSize(272, 60);

// Draws a folder inside r: the back polygon has a raised tab on its left part, and a lighter front
// face sits 10 px lower.
void DrawFolder(QPainter& p, const QRectF& r) {
    p.setPen(QPen(QColor(120, 90, 20), 1));
    p.setBrush(QColor(236, 190, 70));
    QPolygonF back;
    back << r.topLeft() << QPointF(r.left() + r.width() * 0.4, r.top()) << QPointF(r.left() + r.width() * 0.5, r.top() + 5)
         << QPointF(r.right(), r.top() + 5) << r.bottomRight() << r.bottomLeft();
    p.drawPolygon(back);
    p.setBrush(QColor(250, 210, 100));
    p.drawRect(QRectF(r.left(), r.top() + 10, r.width(), r.height() - 10));
}

// A sheet of paper flying in an arc from the left folder to the right one.
QPixmap Frame(int index) {
    // For example, frame 0 has t = 0, with the sheet at (30, 34) tilted -20 degrees, and frame 15
    // has t = 1, with the sheet at (220, 34) tilted +20 degrees. The arc peaks at y = 14 when t is
    // 0.5, between frames 7 and 8.
    QPixmap pm(kAnimationSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    DrawFolder(p, QRectF(8, 22, 44, 32));
    DrawFolder(p, QRectF(220, 22, 44, 32));
    const double t = index / double(kFrames - 1);
    const double x = 30 + t * 190;
    const double y = 34 - std::sin(t * M_PI) * 20;
    p.save();
    p.translate(x, y);
    p.rotate(-20 + 40 * t);
    p.setPen(QPen(QColor(60, 60, 70), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(-8, -10, 16, 20));
    p.setPen(QPen(QColor(150, 150, 160), 1));
    for (int line = 0; line < 4; ++line) p.drawLine(QPointF(-5, -6 + line * 4), QPointF(5, -6 + line * 4));
    p.restore();
    return pm;
}

}  // namespace

TFileProgressDlg::TFileProgressDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
    setObjectName("FileProgressDlg");
    setWindowTitle(QStringLiteral("Процесс..."));
    setModal(true);

    // All frames are drawn once here; AnimateTick only swaps pixmaps.
    for (int i = 0; i < kFrames; ++i) frames_ << Frame(i);
    animate_ = new QLabel(this);
    animate_->setObjectName("Animate");
    animate_->setFixedSize(kAnimationSize);
    animate_->setPixmap(frames_.front());

    showLabel_ = new QLabel(this);
    showLabel_->setObjectName("ShowLabel");
    showLabel_->setWordWrap(true);
    showLabel_->setTextFormat(Qt::PlainText);
    showLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Two lines: a long area name with its index and attempt still fits.
    showLabel_->setMinimumHeight(showLabel_->fontMetrics().lineSpacing() * 2 + 2);

    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName("ProgressBar");
    // The same bar serves SetAttempt and SetProgress, and each of them sets its own range.
    progressBar_->setRange(0, AttemptMax);
    progressBar_->setValue(0);
    progressBar_->setTextVisible(false);

    commonLabel_ = new QLabel(this);
    commonLabel_->setObjectName("CommonLabel");
    commonLabel_->setWordWrap(true);
    commonLabel_->setTextFormat(Qt::PlainText);

    commonProgressBar_ = new QProgressBar(this);
    commonProgressBar_->setObjectName("CommonProgressBar");
    commonProgressBar_->setRange(0, 100);
    commonProgressBar_->setValue(0);
    commonProgressBar_->setTextVisible(false);

    cancelBtn_ = new QPushButton(QStringLiteral("Отмена"), this);
    cancelBtn_->setObjectName("CancelBtn");
    // Enter presses Cancel, which is the only button.
    cancelBtn_->setDefault(true);
    connect(cancelBtn_, &QPushButton::clicked, this, &TFileProgressDlg::CancelBtnClick);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancelBtn_);
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(6);
    layout->addWidget(animate_, 0, Qt::AlignHCenter);
    layout->addWidget(showLabel_);
    layout->addWidget(progressBar_);
    layout->addWidget(commonLabel_);
    layout->addWidget(commonProgressBar_);
    layout->addSpacing(4);
    layout->addLayout(buttons);
    setFixedWidth(420);
    // The height is taken from the layout once, at construction; later text does not resize the
    // dialog.
    setFixedHeight(sizeHint().height());

    progressTimer_ = new QTimer(this);
    progressTimer_->setObjectName("ProgressTimer");
    // Starts the job on a later pass of the event loop after showing, so the dialog is painted
    // before the job blocks.
    progressTimer_->setInterval(10);
    progressTimer_->setSingleShot(true);
    connect(progressTimer_, &QTimer::timeout, this, &TFileProgressDlg::ProgressTimerTimer);

    animateTimer_ = new QTimer(this);
    animateTimer_->setInterval(60);
    connect(animateTimer_, &QTimer::timeout, this, &TFileProgressDlg::AnimateTick);
    animateTimer_->start();
}

TFileProgressDlg::~TFileProgressDlg() = default;

void TFileProgressDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centres the dialog on the available area of its screen, regardless of where the parent is.
    if (QScreen* screen = this->screen()) {
        const QRect r = screen->availableGeometry();
        move(r.center() - QPoint(width() / 2, height() / 2));
    }
    // started_ keeps a later re-show from running the job again.
    if (job_ && !started_) {
        started_ = true;
        progressTimer_->start();
    }
}

void TFileProgressDlg::ProgressTimerTimer() {
    progressTimer_->stop();
    // With no job, or with the dialog already closing, nothing runs and outcome_ keeps its
    // cancelled-by-user value.
    if (!job_ || closing_) return;
    // While running_ is set, Cancel only raises the flag. Pump inside the job is what lets the
    // click arrive at all.
    running_ = true;
    try {
        outcome_ = job_(*this);
    } catch (...) {
        // A job that throws has failed; the event loop must never see it.
        outcome_ = TOutcome::Failure("Внутренняя ошибка");
    }
    running_ = false;
    if (outcome_.Failed()) ErrorBox(this, QStringLiteral("Произошла ошибка"));
    // Success gives ResultOk, a cancel gives ResultCancel, and any other outcome gives
    // ResultAbort. A failure is shown in a box first.
    Finish(outcome_.Succeeded() ? ResultOk : outcome_.Cancelled() ? ResultCancel : ResultAbort);
}

void TFileProgressDlg::CancelBtnClick() {
    Cancel();
    // A running job notices the flag at its next wait and returns; its result then
    // closes the dialog. Without a running job the dialog closes now.
    if (!running_) {
        progressTimer_->stop();
        Finish(ResultCancel);
    }
}

// Escape and the title-bar close come here, so they never close the dialog directly while a job
// runs.
void TFileProgressDlg::reject() { CancelBtnClick(); }

void TFileProgressDlg::Finish(int result) {
    closing_ = true;
    // After done(), closing_ makes any later AnimateTick, or a job start that is still pending, do
    // nothing.
    animateTimer_->stop();
    done(result);
}

void TFileProgressDlg::AnimateTick() {
    if (closing_) return;
    // Wraps from 15 back to 0.
    frame_ = (frame_ + 1) % kFrames;
    animate_->setPixmap(frames_[frame_]);
}

void TFileProgressDlg::SetStepText(const std::string& text) {
    // The JobContext base is given the text too, and then the label shows it.
    JobContext::SetStepText(text);
    showLabel_->setText(QString::fromStdString(text));
}

void TFileProgressDlg::SetAttempt(int position) {
    // For example, -3 becomes 0 and a value above AttemptMax becomes AttemptMax. The range is set
    // again because SetProgress may have changed it on this bar.
    position = std::clamp(position, 0, AttemptMax);
    JobContext::SetAttempt(position);
    progressBar_->setRange(0, AttemptMax);
    progressBar_->setValue(position);
}

void TFileProgressDlg::SetProgress(int position, int maximum) {
    // A maximum below 1 becomes 1, so (5, 0) shows a full bar with range 0..1. Unlike the other
    // setters, this value is not passed to the base.
    maximum = std::max(maximum, 1);
    progressBar_->setRange(0, maximum);
    progressBar_->setValue(std::clamp(position, 0, maximum));
}

void TFileProgressDlg::SetOverall(int position, int maximum) {
    maximum = std::max(maximum, 0);
    // For example, (7, -2) becomes maximum 0 and position 0: the base gets 0 of 0, while the bar
    // shows 0 of 1.
    position = std::clamp(position, 0, maximum);
    JobContext::SetOverall(position, maximum);
    // A maximum of 0 would turn the bar into a busy indicator: keep it empty instead.
    commonProgressBar_->setRange(0, std::max(maximum, 1));
    commonProgressBar_->setValue(position);
}

// Runs pending events, including Cancel clicks and repaints, inside the job's call.
void TFileProgressDlg::Pump() { QApplication::processEvents(QEventLoop::AllEvents); }

std::optional<std::string> TFileProgressDlg::AskText(const std::string& caption, const std::string& prompt,
                                                     bool secret) {
    QInputDialog dlg(this);
    dlg.setWindowTitle(QString::fromStdString(caption));
    dlg.setLabelText(QString::fromStdString(prompt));
    // When secret is set, the typed text is hidden as in a password field.
    dlg.setTextEchoMode(secret ? QLineEdit::Password : QLineEdit::Normal);
    dlg.setOkButtonText(QStringLiteral("OK"));
    dlg.setCancelButtonText(QStringLiteral("Отмена"));
    // Cancelling or closing the box gives nullopt, which is distinct from an empty answer.
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return dlg.textValue().toStdString();
}

bool TFileProgressDlg::Confirm(const std::string& caption, const std::string& text) {
    // A meter of the programmer's harvest failed: OK stops, Ignore goes on.
    if (caption == kProgMeterFailedCaption) {
        // Returns true only for Ignore; OK or closing the box gives false.
        QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption), QString::fromStdString(text),
                        QMessageBox::Ok | QMessageBox::Ignore, this);
        return box.exec() == QMessageBox::Ignore;
    }
    return AskYesNo(this, QString::fromStdString(text), QString::fromStdString(caption));
}

// Writes the lower label, above the overall bar, while SetStepText writes the upper one.
void TFileProgressDlg::Notify(const std::string& text) { commonLabel_->setText(QString::fromStdString(text)); }
