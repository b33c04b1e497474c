/*
 * Holds the program's single print manager and the three dialogs that drive it: the progress
 * window, the print preview and the page selection. PreviewAndPrint loads a document and a chart
 * painter into the shared manager and opens the preview. The preview and selection dialogs write
 * CurrentPage, Selection and PrinterName back into that manager. When the preview is accepted,
 * Print turns these into a page list and draws each page with DrawPrintPage onto a printer or a
 * PDF file. The preview draws pages through the same DrawPrintPage and chart painter, at screen
 * resolution with the same 10 mm margins the PDF uses.
 */
#include "reports/PrintViewDlg.h"

#include "shell/MessageBoxes.h"
#include "shell/SystemError.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QScrollBar>
#include <QProgressBar>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVBoxLayout>

#include <filesystem>

// ---------------------------------------------------------------- manager

TPrintClass& PrintManager() {
    // A function-local static is built on the first call and lives until exit, so every report
    // window shares the same document, selection and printer choice.
    static TPrintClass manager;
    return manager;
}

void TPrintClass::ClearPages() {
    Document.Pages.clear();
    Selection = {};
    // -1 is the "no page" value that TPagePreview::Page answers with nullptr.
    CurrentPage = -1;
}

bool TPrintClass::Print(QWidget* parent) {
    PrintedPages = 0;
    PrintCancelled = false;
    // A copy carries the preview's current page into the selection handed to PagesToPrint, leaving
    // the stored Selection untouched.
    TPrintSelection s = Selection;
    s.CurrentPage = CurrentPage;
    const auto pages = PagesToPrint(Document, s);
    if (pages.empty()) {
        ErrorBox(parent, QStringLiteral("Нет страниц для печати."));
        return false;
    }
    // An empty name means Print was reached without the preview setting a printer; it goes to a
    // file like the "Файл PDF" entry.
    const bool toFile = PrinterName.isEmpty() || PrinterName == PdfPrinterName();
    QString path, partial;
    if (toFile) {
        path = PdfPath;
        if (path.isEmpty())
            path = QFileDialog::getSaveFileName(parent, QStringLiteral("Печать в файл"), QString(),
                                                QStringLiteral("Документ PDF (*.pdf)"));
        // A dismissed file dialog returns false with PrintCancelled still false.
        if (path.isEmpty()) return false;
        // Only a missing suffix is added: "report" becomes "report.pdf", while "report.txt" stays
        // as typed.
        if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".pdf");
        // Written beside the target and put in its place once whole: a cancelled or
        // failed print leaves an earlier file as it was.
        partial = path + QStringLiteral(".part");
    }
    // Layout for the second and later pages, applied before each newPage. The first page gets its
    // size and orientation from the calls before painter.begin.
    const auto layoutOf = [](const TPrintPage& page) {
        return QPageLayout(QPageSize(QPageSize::A4), page.Orientation ? QPageLayout::Landscape : QPageLayout::Portrait,
                           QMarginsF(0, 0, 0, 0));
    };
    // One job for the whole document, as the printer queue shows it.
    QPrinter printer(QPrinter::HighResolution);
    if (toFile) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(partial);
        printer.setFullPage(true);
    } else {
        printer.setPrinterName(PrinterName);
    }
    // One page shows its 1-based number (index 2 gives "3"); several pages show their count.
    printer.setDocName(pages.size() == 1 ? QStringLiteral("Ольмар-Печать страницы: %1").arg(pages.front() + 1)
                                         : QStringLiteral("Ольмар-Печать страниц: %1").arg(pages.size()));
    printer.setPageSize(QPageSize(QPageSize::A4));
    // Set before begin, because the first page never passes through newPage and so never gets
    // layoutOf.
    printer.setPageOrientation(Document.Pages[pages.front()].Orientation ? QPageLayout::Landscape : QPageLayout::Portrait);
    const QString where = toFile ? QStringLiteral("в файл %1").arg(QDir::toNativeSeparators(path))
                                 : QStringLiteral("на принтере %1").arg(PrinterName);
    // Shared failure path: removes the partial PDF, shows the message and yields false. Callers
    // with an active painter end it first.
    auto fail = [&](const QString& text) {
        if (toFile) QFile::remove(partial);
        ErrorBox(parent, text);
        return false;
    };
    if (!printer.isValid()) return fail(QStringLiteral("Не удалось напечатать %1: принтер недоступен.").arg(where));

    // The dialog shows itself on construction and is application-modal; Pump lets a click on
    // Отмена be seen between pages.
    TProcessDlg progress(parent);
    const int total = static_cast<int>(pages.size());
    progress.SetOverall(0, total);
    QPainter painter;
    for (int k = 0; k < total; ++k) {
        progress.Pump();
        // Checked before every page, the first included, so PrintedPages holds the pages already
        // drawn when the user stops.
        if (progress.Cancelled()) {
            PrintCancelled = true;
            // The painter is active only once page 0 has begun, so before that there is no job to
            // abort.
            if (painter.isActive()) {
                printer.abort();
                painter.end();
            }
            if (toFile) QFile::remove(partial);
            return false;
        }
        const TPrintPage& page = Document.Pages[pages[static_cast<std::size_t>(k)]];
        if (k == 0) {
            if (!painter.begin(&printer)) return fail(QStringLiteral("Не удалось начать печать %1.").arg(where));
        } else {
            // For the PDF, full-page mode is set again with each new layout, as for the first
            // page, so the 10 mm margins below are measured from the sheet edge.
            printer.setPageLayout(layoutOf(page));
            if (toFile) printer.setFullPage(true);
            if (!printer.newPage()) {
                painter.end();
                return fail(QStringLiteral("Не удалось напечатать страницу %1 %2.").arg(page.Number).arg(where));
            }
        }
        // Read after the page's layout is set, because the rectangle below is computed in this
        // device's pixels.
        const double dpiX = printer.logicalDpiX(), dpiY = printer.logicalDpiY();
        QRectF area;
        if (toFile) {
            // The PDF sheet keeps the preview's 10 mm margins.
            area = QRectF(0, 0, page.PaperWidthMm() / 25.4 * dpiX, page.PaperHeightMm() / 25.4 * dpiY)
                       .adjusted(10 / 25.4 * dpiX, 10 / 25.4 * dpiY, -10 / 25.4 * dpiX, -10 / 25.4 * dpiY);
        } else {
            // On a real printer the painter's origin is the printable area, so the rectangle
            // starts at 0,0. The fixed 40-pixel inset shrinks in millimetres as resolution rises
            // (about 1.7 mm at 600 dpi).
            const QRectF printable = printer.pageRect(QPrinter::DevicePixel);
            area = QRectF(0, 0, printable.width(), printable.height()).adjusted(40, 40, -40, -40);
        }
        // The same drawing call as the preview, but here with the device resolution and the flag
        // set to true.
        DrawPrintPage(painter, page, area, dpiX, dpiY, true, Chart);
        ++PrintedPages;
        progress.SetOverall(k + 1, total);
    }
    // For a PDF the file is complete only after end; a failure here still removes the partial
    // file.
    if (!painter.end()) return fail(QStringLiteral("Не удалось завершить печать %1.").arg(where));
    if (toFile) {
        std::error_code ec;
        // std::filesystem::rename replaces an existing target file, so an older PDF is overwritten
        // only by a finished one.
        std::filesystem::rename(std::filesystem::path(partial.toStdString()), std::filesystem::path(path.toStdString()), ec);
        if (ec)
            return fail(QStringLiteral("Не удалось напечатать %1: %2").arg(where, QString::fromStdString(syserr::Text(ec))));
    }
    return true;
}

// ---------------------------------------------------------------- progress

TProgressDlg::TProgressDlg(QWidget* parent, const QString& caption, const QString& text) : QDialog(parent) {
    setWindowTitle(caption);
    // Only a title hint is given, so the title bar has no close button; Escape reaches reject
    // instead.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    label_ = new QLabel(text.isEmpty() ? caption : text, this);
    layout->addWidget(label_);
    bar_ = new QProgressBar(this);
    // A placeholder range until the first SetOverall.
    bar_->setRange(0, 100);
    bar_->setValue(0);
    layout->addWidget(bar_);
    auto* row = new QHBoxLayout;
    row->addStretch();
    cancel_ = new QPushButton(QStringLiteral("Отмена"), this);
    row->addWidget(cancel_);
    row->addStretch();
    layout->addLayout(row);
    // The button is disabled after one click, so the cancel request is made once.
    connect(cancel_, &QPushButton::clicked, this, [this] {
        Cancel();
        cancel_->setEnabled(false);
    });
    setMinimumWidth(360);
    // Shown and pumped in the constructor, so the window appears before the caller's first long
    // step.
    show();
    Pump();
}

void TProgressDlg::SetOverall(int position, int maximum) {
    JobContext::SetOverall(position, maximum);
    // With maximum 0 the range would be 0..0, which QProgressBar draws as a busy indicator; the
    // floor of 1 keeps a plain empty bar.
    bar_->setRange(0, std::max(1, OverallMax()));
    bar_->setValue(Overall());
}

void TProgressDlg::SetStepText(const std::string& text) {
    JobContext::SetStepText(text);
    label_->setText(QString::fromStdString(text));
}

// Processing events during long loops lets the Отмена click and repaints get through.
void TProgressDlg::Pump() { QCoreApplication::processEvents(); }

// It only requests cancellation and does not close the window; the owner's loop sees Cancelled()
// and ends.
void TProgressDlg::reject() { Cancel(); }

// ---------------------------------------------------------------- preview

void TPagePreview::SetPage(int index) {
    index_ = index;
    const double mmX = logicalDpiX() / 25.4 * zoom_, mmY = logicalDpiY() / 25.4 * zoom_;
    if (const TPrintPage* p = Page()) {
        // The scroll range is the larger page dimension both ways.
        const double big = std::max(p->PaperWidthMm(), p->PaperHeightMm());
        // The widget is square at the larger side, so portrait and landscape pages share one
        // scroll size. Example: A4 at 96 dpi and zoom 1 is about 3.78 px/mm, so 297 mm gives about
        // 1122 px each way.
        setFixedSize(static_cast<int>(big * mmX), static_cast<int>(big * mmY));
    } else {
        // With no page there is a small placeholder instead of a zero size.
        setFixedSize(10, 10);
    }
    update();
}

void TPagePreview::SetZoom(double zoom) {
    // The zoom is kept between 0.1 and 8.0, and SetPage recomputes the fixed size for the new
    // zoom.
    zoom_ = std::clamp(zoom, 0.1, 8.0);
    SetPage(index_);
}

const TPrintPage* TPagePreview::Page() const {
    // An index of -1, an empty document or a stale index all give nullptr.
    if (index_ < 0 || index_ >= static_cast<int>(manager_.Document.Pages.size())) return nullptr;
    return &manager_.Document.Pages[static_cast<std::size_t>(index_)];
}

int TPagePreview::SheetWidth() const {
    return Page() ? static_cast<int>(Page()->PaperWidthMm() * logicalDpiX() / 25.4 * zoom_) : 0;
}

void TPagePreview::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The square's area outside the white sheet shows the button colour.
    p.fillRect(rect(), palette().color(QPalette::Button));
    const TPrintPage* page = Page();
    if (!page) return;
    const double dx = logicalDpiX() * zoom_, dy = logicalDpiY() * zoom_;
    // 10 mm expressed in inches, matching the margins Print uses for the PDF sheet.
    const double m = 10 / 25.4;
    const QRectF sheet(0, 0, page->PaperWidthMm() / 25.4 * dx, page->PaperHeightMm() / 25.4 * dy);
    p.fillRect(sheet, Qt::white);
    DrawPrintPage(p, *page, sheet.adjusted(m * dx, m * dy, -m * dx, -m * dy), dx, dy, false, manager_.Chart);
}

TPrintViewDlg::TPrintViewDlg(QWidget* parent, TPrintClass& manager) : QDialog(parent), manager_(manager) {
    setWindowTitle(QStringLiteral("Просмотр печати"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Принтер :"), this));
    printers_ = new QComboBox(this);
    const QString current = QPrinterInfo::defaultPrinterName();
    for (const QString& name : QPrinterInfo::availablePrinterNames()) {
        QString shown = name;
        // Only the shown text is translated; the item data keeps the real name that QPrinter
        // needs.
        shown.replace(QStringLiteral(" on "), QStringLiteral(" на "));
        printers_->addItem(shown, name);
    }
    // The PDF entry is always last, so it is also the fallback when there is no default printer,
    // or no printers at all.
    printers_->addItem(TPrintClass::PdfPrinterName(), TPrintClass::PdfPrinterName());
    const int def = printers_->findData(current);
    printers_->setCurrentIndex(def >= 0 ? def : printers_->count() - 1);
    top->addWidget(printers_, 1);
    layout->addLayout(top);

    auto* nav = new QHBoxLayout;
    const QString names[4] = {QStringLiteral("Первая страница"), QStringLiteral("Предыдущая страница"),
                              QStringLiteral("Следующая страница"), QStringLiteral("Последняя страница")};
    for (int i = 0; i < 4; ++i) {
        nav_[i] = new QPushButton(names[i], this);
        nav->addWidget(nav_[i]);
    }
    label_ = new QLabel(this);
    nav->addWidget(label_, 1);
    nav->addWidget(new QLabel(QStringLiteral("Масштаб :"), this));
    zoom_ = new QComboBox(this);
    // Data 0 means fit to width; the other items carry their percent.
    zoom_->addItem(QStringLiteral("По ширине страницы"), 0);
    for (int z : {50, 75, 100, 150, 200}) zoom_->addItem(QStringLiteral("%1%").arg(z), z);
    nav->addWidget(zoom_);
    connect(zoom_, &QComboBox::currentIndexChanged, this, [this] { ApplyZoom(); });
    layout->addLayout(nav);
    connect(nav_[0], &QPushButton::clicked, this, [this] { ShowPage(0); });
    // Previous and next may step out of range; ShowPage clamps the index.
    connect(nav_[1], &QPushButton::clicked, this, [this] { ShowPage(manager_.CurrentPage - 1); });
    connect(nav_[2], &QPushButton::clicked, this, [this] { ShowPage(manager_.CurrentPage + 1); });
    connect(nav_[3], &QPushButton::clicked, this, [this] { ShowPage(static_cast<int>(manager_.Document.Pages.size()) - 1); });

    scroll_ = new QScrollArea(this);
    preview_ = new TPagePreview(manager_, scroll_);
    scroll_->setWidget(preview_);
    layout->addWidget(scroll_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    print_ = new QPushButton(QStringLiteral("Печать"), this);
    select_ = new QPushButton(QStringLiteral("Выбор"), this);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), this);
    buttons->addWidget(print_);
    buttons->addWidget(select_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(print_, &QPushButton::clicked, this, [this] {
        // Print itself runs in PreviewAndPrint after accept; here only the printer choice is
        // stored.
        manager_.PrinterName = printers_->currentData().toString();
        accept();
    });
    connect(select_, &QPushButton::clicked, this, [this] {
        // On OK, the selection dialog replaces manager_.Selection directly.
        TPrintSelectDlg dlg(this, manager_);
        dlg.exec();
    });
    connect(cancel, &QPushButton::clicked, this, [this] {
        // Only this button clears the pages; closing the window otherwise leaves the document in
        // the manager.
        manager_.ClearPages();
        reject();
    });
    ShowPage(manager_.Document.Pages.empty() ? -1 : 0);
    resize(900, 700);
}

double TPrintViewDlg::FitWidthZoom() const {
    const TPrintPage* page = preview_->Page();
    if (!page) return 1.0;
    // The page is taller than the area at this zoom, so the vertical bar will show.
    const int room = scroll_->width() - 2 * scroll_->frameWidth() - scroll_->verticalScrollBar()->sizeHint().width() - 2;
    // The sheet width at zoom 1: A4 at 96 dpi is about 793.7 px, so 859 px gives a zoom of about
    // 1.08.
    const double sheet = page->PaperWidthMm() * preview_->logicalDpiX() / 25.4;
    return std::max(0.1, room / sheet);
}

void TPrintViewDlg::ApplyZoom() {
    const int percent = zoom_->currentData().toInt();
    preview_->SetZoom(percent > 0 ? percent / 100.0 : FitWidthZoom());
}

void TPrintViewDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The scroll area has its real width only once shown, so the fit-width zoom from the
    // constructor is redone here.
    ApplyZoom();
}

void TPrintViewDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Only fit-width depends on the window size; fixed percentages stay.
    if (zoom_->currentData().toInt() == 0) ApplyZoom();
}

void TPrintViewDlg::ShowPage(int index) {
    const int count = static_cast<int>(manager_.Document.Pages.size());
    // Example with 3 pages: index 5 shows page 2, and index -1 shows page 0. With no pages the
    // index stays -1.
    manager_.CurrentPage = count == 0 ? -1 : std::clamp(index, 0, count - 1);
    preview_->SetPage(manager_.CurrentPage);
    // Pages of another orientation fit the width again.
    if (zoom_->currentData().toInt() == 0) preview_->SetZoom(FitWidthZoom());
    UpdateNavigation();
}

void TPrintViewDlg::UpdateNavigation() {
    const int count = static_cast<int>(manager_.Document.Pages.size());
    const int cur = manager_.CurrentPage;
    // First and previous share the same rule, as do next and last. The label reads, for example,
    // "1-я страница из 3".
    nav_[0]->setEnabled(count > 0 && cur > 0);
    nav_[1]->setEnabled(count > 0 && cur > 0);
    nav_[2]->setEnabled(count > 0 && cur < count - 1);
    nav_[3]->setEnabled(count > 0 && cur < count - 1);
    print_->setEnabled(count > 0);
    select_->setEnabled(count > 0);
    label_->setText(count == 0 ? QStringLiteral("Страниц нет")
                               : QStringLiteral("%1-я страница из %2").arg(cur + 1).arg(count));
}

// ---------------------------------------------------------------- selection

TPrintSelectDlg::TPrintSelectDlg(QWidget* parent, TPrintClass& manager) : QDialog(parent), manager_(manager) {
    setWindowTitle(QStringLiteral("Выбор печати"));
    auto* layout = new QVBoxLayout(this);
    auto* box = new QGroupBox(QStringLiteral(" Выбор "), this);
    auto* grid = new QGridLayout(box);
    const QString names[6] = {QStringLiteral("Все страницы"), QStringLiteral("Диапазон"), QStringLiteral("Страницы :"),
                              QStringLiteral("Текущая страница"), QStringLiteral("Нечетные страницы"),
                              QStringLiteral("Четные страницы")};
    auto* group = new QButtonGroup(this);
    // The button id i is the value accept writes to Selection.Mode, so the order of names fixes
    // what each Mode number means.
    for (int i = 0; i < 6; ++i) {
        modes_[i] = new QRadioButton(names[i], box);
        group->addButton(modes_[i], i);
    }
    // Up to three digits, including empty; the list field below takes digits and commas of any
    // length.
    auto digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this);
    from_ = new QLineEdit(box);
    to_ = new QLineEdit(box);
    from_->setValidator(digits);
    to_->setValidator(digits);
    list_ = new QLineEdit(box);
    list_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9,]*")), this));
    grid->addWidget(modes_[0], 0, 0, 1, 4);
    grid->addWidget(modes_[1], 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("От :"), box), 1, 1);
    grid->addWidget(from_, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("До :"), box), 1, 3);
    grid->addWidget(to_, 1, 4);
    grid->addWidget(modes_[2], 2, 0);
    grid->addWidget(list_, 2, 1, 1, 4);
    for (int i = 3; i < 6; ++i) grid->addWidget(modes_[i], i, 0, 1, 4);
    layout->addWidget(box);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    connect(modes_[1], &QRadioButton::toggled, this, [this](bool on) {
        if (on) from_->setFocus();
    });
    connect(modes_[2], &QRadioButton::toggled, this, [this](bool on) {
        if (on) list_->setFocus();
    });
    // Clamping lets an out-of-range stored mode still check a valid button.
    modes_[std::clamp(manager_.Selection.Mode, 0, 5)]->setChecked(true);
}

void TPrintSelectDlg::accept() {
    TPrintSelection s;
    // The group is exclusive, so at most one button is checked; if none is, Mode keeps its
    // default.
    for (int i = 0; i < 6; ++i)
        if (modes_[i]->isChecked()) s.Mode = i;
    // All three fields are parsed and stored whatever mode is chosen, so a later switch of mode
    // finds them filled.
    s.RangeFrom = ParsePageField(from_->text().toStdString());
    s.RangeTo = ParsePageField(to_->text().toStdString());
    s.PageNumbers = ParsePageList(list_->text().toStdString());
    manager_.Selection = s;
    QDialog::accept();
}

bool PreviewAndPrint(QWidget* parent, TPrintDocument doc, TChartPainter chart) {
    TPrintClass& m = PrintManager();
    // Clearing resets Selection and CurrentPage, so a new document does not inherit the previous
    // window's choices.
    m.ClearPages();
    m.Document = std::move(doc);
    m.Chart = std::move(chart);
    TPrintViewDlg dlg(parent, m);
    // Print runs only after the Печать button; the pages stay in the manager afterwards.
    if (dlg.exec() != QDialog::Accepted) return false;
    return m.Print(parent);
}
