/*
 * Builds the measured-values dialog as two stacked pages and picks one from mode and perPhase. The
 * first page holds totals plus a voltage/current box per phase; the second holds a full box per
 * phase. Every field on the chosen page is first emptied and greyed. Each value from
 * commandjobs::MeasuredValues is then matched to a field by object name, so only the values a mode
 * produces appear. The vector diagram dialog makes the same DrawVectorDiagram call on screen and
 * on the printer, or writes a PDF when no printer is installed.
 */
#include "reports/MeasureDlgs.h"

#include "print/VectorDiagram.h"
#include "model/ValueText.h"
#include "sessions/CommandJobs.h"
#include "shell/HelpWindow.h"
#include "shell/MessageBoxes.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The object name is the key: values are routed to fields by it, and the field's label is found by
// the same name plus "Label".
QLineEdit* Edit(QWidget* parent, const QString& name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setReadOnly(true);
    e->setAlignment(Qt::AlignRight);
    e->setMinimumWidth(110);
    return e;
}

}  // namespace

TGetPowerDlg::TGetPowerDlg(QWidget* parent, const TCounterSeance& seance, int mode, bool perPhase, double voltageKoef,
                           double currentKoef)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Измеренные величины"));
    auto* layout = new QVBoxLayout(this);
    pages_ = new QStackedWidget(this);

    // The single-panel page.
    auto* single = new QWidget;
    auto* sl = new QGridLayout(single);
    // Names the label after its field so a field can be hidden together with its caption. The
    // label gets its parent when the layout is installed on a widget, which keeps it reachable by
    // findChild from the page.
    auto row = [](QGridLayout* g, int r, const QString& label, QLineEdit* e, int col = 0) {
        auto* l = new QLabel(label);
        l->setObjectName(e->objectName() + QStringLiteral("Label"));
        g->addWidget(l, r, col);
        g->addWidget(e, r, col + 1);
    };
    row(sl, 0, QStringLiteral("Активная мощность :"), Edit(single, QStringLiteral("ActivePowerEdit")));
    row(sl, 1, QStringLiteral("Реактивная мощность :"), Edit(single, QStringLiteral("ReactivePowerEdit")));
    for (int i = 1; i <= 3; ++i) {
        auto* box = new QGroupBox(QStringLiteral(" Фаза %1 ").arg(i), single);
        auto* bl = new QGridLayout(box);
        row(bl, 0, QStringLiteral("Напряжение :"), Edit(box, QStringLiteral("Voltage%1Edit").arg(i)));
        row(bl, 1, QStringLiteral("Ток :"), Edit(box, QStringLiteral("Current%1Edit").arg(i)));
        sl->addWidget(box, 2, i - 1 + (i == 1 ? 0 : 0), 1, 1);
    }
    row(sl, 3, QStringLiteral("Частота :"), Edit(single, QStringLiteral("FrequenceEdit")));
    row(sl, 4, QStringLiteral("Фаза (в градусах) :"), Edit(single, QStringLiteral("PhaseEdit")));
    row(sl, 5, QStringLiteral("Коэффициент трансформации по напряжению :"), Edit(single, QStringLiteral("KoefUEdit")));
    row(sl, 6, QStringLiteral("Коэффициент трансформации по току :"), Edit(single, QStringLiteral("KoefIEdit")));
    pages_->addWidget(single);

    // The per-phase page.
    auto* phases = new QWidget;
    auto* pl = new QGridLayout(phases);
    for (int i = 1; i <= 3; ++i) {
        auto* box = new QGroupBox(QStringLiteral(" Фаза %1 ").arg(i), phases);
        auto* bl = new QGridLayout(box);
        row(bl, 0, QStringLiteral("Активная мощность :"), Edit(box, QStringLiteral("aEdit%1").arg(i)));
        row(bl, 1, QStringLiteral("Реактивная мощность :"), Edit(box, QStringLiteral("rEdit%1").arg(i)));
        row(bl, 2, QStringLiteral("Напряжение :"), Edit(box, QStringLiteral("uEdit%1").arg(i)));
        row(bl, 3, QStringLiteral("Ток :"), Edit(box, QStringLiteral("iEdit%1").arg(i)));
        row(bl, 4, QStringLiteral("Частота :"), Edit(box, QStringLiteral("frEdit%1").arg(i)));
        row(bl, 5, QStringLiteral("Cos Fi :"), Edit(box, QStringLiteral("fiEdit%1").arg(i)));
        pl->addWidget(box, 0, i - 1);
    }
    auto* rest = new QGridLayout;
    row(rest, 0, QStringLiteral("Cos Fi, все фазы :"), Edit(phases, QStringLiteral("fiEdit4")));
    row(rest, 1, QStringLiteral("Коэффициент трансформации по напряжению :"), Edit(phases, QStringLiteral("KoefUEdit1")));
    row(rest, 2, QStringLiteral("Коэффициент трансформации по току :"), Edit(phases, QStringLiteral("KoefIEdit1")));
    pl->addLayout(rest, 1, 0, 1, 3);
    pages_->addWidget(phases);
    layout->addWidget(pages_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    auto* help = buttons->addButton(QStringLiteral("&Справка"), QDialogButtonBox::HelpRole);
    help->setObjectName(QStringLiteral("HelpBtn"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this, [this] { OpenHelp(this); });
    layout->addWidget(buttons);

    // Modes 1 and 4 always use the single page. For example, perPhase true with mode 2 gives page
    // 1, and with mode 4 gives page 0.
    const bool phasePage = perPhase && mode != 4 && mode != 1;
    pages_->setCurrentIndex(phasePage ? 1 : 0);
    // A field the mode does not fill is emptied and painted like a button face.
    QWidget* page = pages_->currentWidget();
    // Resets only the page being shown; the hidden page is never filled.
    for (QLineEdit* e : page->findChildren<QLineEdit*>()) {
        e->clear();
        QPalette pal = e->palette();
        pal.setColor(QPalette::Base, pal.color(QPalette::Button));
        e->setPalette(pal);
    }
    // A value whose Field names no field on the current page is skipped, so values meant for the
    // other page do no harm. Restoring the default palette is what marks a field as filled.
    for (const auto& v : commandjobs::MeasuredValues(seance, mode, perPhase, voltageKoef, currentKoef))
        if (QLineEdit* e = page->findChild<QLineEdit*>(QString::fromStdString(v.Field))) {
            e->setText(QString::fromStdString(codec::FixedRealText(v.Value, v.Decimals)));  // the decimal comma of every display
            e->setPalette(QPalette());
        }
    // In mode 5 the per-phase page drops frequency and Cos Fi. frEdit1..3 and fiEdit1..4,
    // including the all-phase fiEdit4, are hidden along with their labels.
    if (phasePage && mode == 5)
        for (QLineEdit* e : page->findChildren<QLineEdit*>())
            if (e->objectName().startsWith(QStringLiteral("frEdit")) || e->objectName().startsWith(QStringLiteral("fiEdit"))) {
                e->hide();
                if (auto* l = page->findChild<QLabel*>(e->objectName() + QStringLiteral("Label"))) l->hide();
            }
}

// Searches only the page being shown, so a name from the other page returns null.
QLineEdit* TGetPowerDlg::Field(const QString& name) const { return pages_->currentWidget()->findChild<QLineEdit*>(name); }
// Index 1 is the per-phase page, because it was added second.
bool TGetPowerDlg::PerPhasePage() const { return pages_->currentIndex() == 1; }

// ---------------------------------------------------------------- vector diagram

namespace {
class TDiagramBox : public QWidget {
public:
    TDiagramBox(int version, const TMeasurementRecord& r, const std::string& name, QWidget* parent)
        : QWidget(parent), version_(version), record_(r), name_(name) {
        // The minimum size is 150 by 75 mm converted to screen pixels. At 96 dpi that is
        // 150·96/25.4 ≈ 566 by 75·96/25.4 ≈ 283, truncated by the cast.
        setMinimumSize(static_cast<int>(150 * logicalDpiX() / 25.4), static_cast<int>(75 * logicalDpiY() / 25.4));
    }

protected:
    // Repaints from the box's own copy of the record and name at the widget's dpi; printing makes
    // the same call with the printer's dpi.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        DrawVectorDiagram(p, QPointF(0, 0), logicalDpiX(), logicalDpiY(), version_, record_, name_);
    }

private:
    int version_;
    TMeasurementRecord record_;
    std::string name_;
};
}  // namespace

TVectorDiagrammDlg::TVectorDiagrammDlg(QWidget* parent, int versionID, const TMeasurementRecord& record, std::string counterName)
    : QDialog(parent), version_(versionID), record_(record), name_(std::move(counterName)) {
    setWindowTitle(QStringLiteral("Векторная диаграмма"));
    auto* layout = new QVBoxLayout(this);
    picture_ = new TDiagramBox(version_, record_, name_, this);
    layout->addWidget(picture_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    auto* print = new QPushButton(QStringLiteral("Печать"), this);
    print->setObjectName(QStringLiteral("PrintButton"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* help = new QPushButton(QStringLiteral("&Справка"), this);
    help->setObjectName(QStringLiteral("HelpBtn"));
    // With autoDefault off, giving Справка focus does not make it the button that Enter presses.
    help->setAutoDefault(false);
    buttons->addWidget(print);
    buttons->addWidget(help);
    layout->addLayout(buttons);
    connect(help, &QPushButton::clicked, this, [this] { OpenHelp(this); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(print, &QPushButton::clicked, this, &TVectorDiagrammDlg::PrintDiagram);
}

void TVectorDiagrammDlg::PrintDiagram() {
    const auto answer = QMessageBox::question(this, windowTitle(), QStringLiteral("Печатать векторную диаграмму?"),
                                              QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // Only Yes prints; No and Cancel both return without doing anything.
    if (answer != QMessageBox::Yes) return;
    const QString printerName = QPrinterInfo::defaultPrinterName();
    // An empty default printer name is taken to mean no printer is installed.
    if (printerName.isEmpty()) {
        // No printer installed: the picture goes to a PDF file.
        QString path = PdfPath;
        if (path.isEmpty())
            path = QFileDialog::getSaveFileName(this, QStringLiteral("Печать в файл"), QString(), QStringLiteral("Документ PDF (*.pdf)"));
        // An empty path after the file dialog means it was cancelled, and nothing is written.
        if (path.isEmpty()) return;
        std::string error;
        // A failure comes back as text in error and is shown together with the path.
        if (!PrintVectorDiagramPdf(path.toStdString(), version_, record_, name_, error))
            ErrorBox(this, QStringLiteral("Не удалось напечатать в файл %1: %2").arg(path, QString::fromStdString(error)));
        return;
    }
    // Prints to the default printer without showing a print dialog.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(printerName);
    printer.setDocName(QStringLiteral("Ольмар-Печать векторной диаграммы"));
    QPainter painter;
    // begin() fails when the printer cannot be opened, and nothing is drawn then.
    if (!painter.begin(&printer)) {
        ErrorBox(this, QStringLiteral("Не удалось напечатать векторную диаграмму на принтере %1.").arg(printerName));
        return;
    }
    // Draws at the top-left corner using the printer's dpi in place of the screen's.
    DrawVectorDiagram(painter, QPointF(0, 0), printer.logicalDpiX(), printer.logicalDpiY(), version_, record_, name_);
    painter.end();
}
