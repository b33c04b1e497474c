// The report windows opened from the meter list as a user does: statistics of a
// version-36 meter with stored values (tabs, date list, select and copy) and its load
// profile (table, chart pages, kinds). Screenshots of both.
#include "MeterTestSupport.h"

#include "db/DbDateTime.h"
#include "reports/GraphSetupDlg.h"
#include "reports/PowerTrafficFrm.h"
#include "reports/PrintViewDlg.h"
#include "reports/ReportGrid.h"
#include "reports/StatisticsFrm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSpinBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <cstring>
#include <functional>

using namespace guitest;

namespace {
TBlob Dbl(double v) {
    TBlob b(8);
    std::memcpy(b.data(), &v, 8);
    return b;
}
// The text of pages first..last of a PDF, read back by poppler's pdftotext.
QString PdfText(const QString& pdf, int first = 0, int last = 0) {
    QStringList args{QStringLiteral("-layout")};
    if (first > 0) args << QStringLiteral("-f") << QString::number(first) << QStringLiteral("-l") << QString::number(last);
    args << pdf << QStringLiteral("-");
    QProcess p;
    p.start(QStringLiteral("pdftotext"), args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}
// Words of a PDF that stick out into the 10 mm side margins of their page
// (pdftotext's boxes, in points).
QStringList WordsOffThePage(const QString& pdf) {
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    QStringList off;
    double width = 0;
    const double kMargin = 10 / 25.4 * 72 - 0.5;
    static const QRegularExpression tag(QStringLiteral("<page width=\"([0-9.]+)\"|<word xMin=\"([-0-9.]+)\" yMin=\"[-0-9.]+\" xMax=\"([-0-9.]+)\"[^>]*>([^<]*)<"));
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (!m.captured(1).isEmpty()) width = m.captured(1).toDouble();
        else if (m.captured(2).toDouble() < kMargin || m.captured(3).toDouble() > width - kMargin) off << m.captured(4);
    }
    return off;
}
// Pages of a PDF as pdftotext separates them.
int PdfPages(const QString& pdf) { return static_cast<int>(PdfText(pdf).count(QLatin1Char('\f'))); }
// Every page of a PDF as PNG pictures beside the screenshots, for a person to look at.
void PdfPictures(const QString& pdf, const QString& name) {
    const QString dir = qEnvironmentVariable("OLMAR_SCREENSHOTS");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"), pdf,
                                                   dir + QLatin1Char('/') + name});
}
// Pixels of `color` (within a small tolerance) in a picture.
int CountColor(const QImage& image, const QColor& color) {
    int n = 0;
    const QImage img = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            n += std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) + std::abs(c.blue() - color.blue()) < 12;
        }
    return n;
}
// Clicks "Отмена" of the open progress window as soon as `ready` says so (the page
// builders and the printing let events run between their steps).
void CancelProgressWhen(std::function<bool()> ready, int tries = 200000) {
    QTimer::singleShot(0, [ready = std::move(ready), tries] {
        auto* d = OpenDialog<TProgressDlg>();
        if (d && ready()) d->CancelButton()->click();
        else if (tries > 0) CancelProgressWhen(ready, tries - 1);
    });
}
int TabIndex(QTabWidget* tabs, const QString& text) {
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == text) return i;
    return -1;
}
}  // namespace

class ReportsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<MeterHome> home_;
    std::unique_ptr<TMainFrm> main_;
    const TDateTime day1_ = EncodeDate(2024, 3, 4), day2_ = EncodeDate(2024, 3, 5);

    void Put(int param, int index, TDateTime day, const TBlob& v) {
        TStatement q = home_->Db().Prepare("INSERT OR REPLACE INTO ParamValues1 (ParamID, ParamIndex, ChangeDateTime, DataValue) "
                                           "VALUES (:P, :I, :D, :V)");
        q.BindInt(":P", param).BindInt(":I", index).BindDate(":D", day).BindBlob(":V", v).Execute();
    }
    // Stores `count` profile points of a read made on `read`: times from `first`
    // every `step` days, active plus energy `value(i)` on phase A.
    void AddProfile(TDateTime read, TDateTime first, int count, double step, const std::function<double(int)>& value) {
        TTransaction tr(home_->Db());
        for (int i = 0; i < count; ++i) {
            Put(1806, i, read, Dbl(first + i * step));
            Put(1807, i, read, Dbl(value(i)));
        }
        tr.Commit();
    }
    static const TChartDrawn& Drawn(TPowerTrafficFrm* form) {
        form->ChartView()->repaint();
        return form->ChartView()->Drawn();
    }
    TCountersFrm* OpenList() {
        main_->Action(TAction::acCounters)->trigger();
        Idle();
        return main_->ActiveCountersFrm();
    }

private slots:
    void init() {
        home_ = std::make_unique<MeterHome>();
        home_->AddMeter(1, "Подстанция 7", 36, 3600123);
        TTransaction tr(home_->Db());
        for (int t = 0; t < 4; ++t)
            for (int p = 1557; p <= 1580; ++p) Put(p, t, day2_, Dbl(1000.0 * (p - 1556) + 125.5 * t));
        Put(1556, 0, day2_, Dbl(day2_ + 0.5));
        Put(1804, 0, day2_, Dbl(0));
        Put(1803, 0, day1_, Dbl(0));
        // Two days of the energy profile: 1500 half-hour points, the ring wrapped.
        for (int i = 0; i < 1500; ++i) {
            const int slot = (i + 700) % 1500;
            Put(1806, slot, day2_, Dbl(EncodeDate(2024, 3, 1) + i / 48.0));
            Put(1807, slot, day2_, Dbl(100 + (i % 48) * 10));
            Put(1813, slot, day2_, Dbl(50));
        }
        tr.Commit();
        main_ = std::make_unique<TMainFrm>();
        main_->show();
        main_->SetLoggedIn(true, Supervisor(), QStringLiteral("Supervisor"));
        Idle();
    }
    void cleanup() {
        if (main_) main_->SetLoggedIn(false);
        main_.reset();
        home_.reset();
    }

    void statisticsWindowShowsTheStoredReadAndCopiesASelection() {
        QVERIFY(OpenList());
        main_->Action(TAction::acStat)->trigger();
        Idle();
        auto* form = qobject_cast<TStatisticsFrm*>(main_->ActiveChild());
        QVERIFY(form);
        QCOMPARE(form->windowTitle(), QStringLiteral("Подстанция 7 (зав. № 3600123) - Статистика"));
        QCOMPARE(form->MeterLabel()->text(), QStringLiteral("Номер: 3600123 - Подстанция 7"));
        QCOMPARE(form->DateCombo()->count(), 2);
        QCOMPARE(form->DateCombo()->currentText(), QStringLiteral("04.03.2024"));
        form->DateCombo()->setCurrentIndex(1);
        Idle();
        TReportGrid* energy = form->Grid(TStatGrid::Energy);
        QCOMPARE(energy->model()->index(0, 1).data().toString(), QStringLiteral("Тариф №1"));
        QCOMPARE(energy->model()->index(1, 1).data().toString(), QStringLiteral("05.03.2024 12:00:00"));
        QCOMPARE(energy->model()->index(2, 1).data().toString(), QStringLiteral("1,000"));
        QCOMPARE(energy->model()->index(2, 3).data().toString(), QStringLiteral("1,251"));
        QTabWidget* tabs = form->Tabs();
        QVERIFY(tabs->isTabVisible(TabIndex(tabs, QStringLiteral("Энергия всего"))));
        QVERIFY(!tabs->isTabVisible(TabIndex(tabs, QStringLiteral("Карты"))));
        QVERIFY(tabs->isTabVisible(TabIndex(tabs, QStringLiteral("Включения-Отключения"))));
        // Choosing the same date again gives the same grid, not more rows.
        const int rows = energy->model()->rowCount();
        form->ComboBoxChange();
        QCOMPARE(energy->model()->rowCount(), rows);

        tabs->setCurrentIndex(TabIndex(tabs, QStringLiteral("Энергия")));
        energy->selectionModel()->select(QItemSelection(energy->model()->index(3, 1), energy->model()->index(4, 2)),
                                         QItemSelectionModel::ClearAndSelect);
        form->CopySelection();
        const QString expected = QStringLiteral("3\t") + energy->model()->index(3, 1).data().toString() + "\t" +
                                 energy->model()->index(3, 2).data().toString() + "\t\r\n4\t" +
                                 energy->model()->index(4, 1).data().toString() + "\t" +
                                 energy->model()->index(4, 2).data().toString() + "\t\r\n";
        QCOMPARE(QApplication::clipboard()->text(), expected);
        form->SelectAll();
        QCOMPARE(energy->selectionModel()->selectedIndexes().size(), (rows - 1) * (energy->model()->columnCount() - 1));
        form->SubWindow()->showMaximized();
        Idle();
        Screenshot(main_.get(), QStringLiteral("StatisticsFrm.png"));
        // A second "&Статистика..." brings the same window forward.
        QVERIFY(OpenList());
        main_->Action(TAction::acStat)->trigger();
        Idle();
        QCOMPARE(main_->ActiveChild(), form);
    }

    void profileWindowPagesTheChartAndFillsTheTable() {
        QVERIFY(OpenList());
        main_->Action(TAction::acPower)->trigger();
        Idle();
        auto* form = qobject_cast<TPowerTrafficFrm*>(main_->ActiveChild());
        QVERIFY(form);
        QCOMPARE(form->windowTitle(), QStringLiteral("Подстанция 7 (зав. № 3600123) - График потребления"));
        QCOMPARE(form->FromCombo()->currentText(), QStringLiteral("05.03.2024"));
        QCOMPARE(form->Grid()->model()->rowCount(), 1501);
        QCOMPARE(form->Grid()->model()->columnCount(), 26);
        QCOMPARE(form->Grid()->model()->index(1, 1).data().toString(), QStringLiteral("01.03.2024 00:00"));
        QCOMPARE(form->Grid()->model()->index(1500, 0).data().toString(), QStringLiteral("1499"));
        QCOMPARE(form->PageCount(), 2);
        QCOMPARE(form->Report().Series.size(), std::size_t(6));
        form->ShowPage(2);
        Idle();
        form->SubWindow()->showMaximized();
        Idle();
        Screenshot(main_.get(), QStringLiteral("PowerTrafficFrm.png"));
        form->KindCombo()->setCurrentIndex(4);  // "Ток": no current points stored
        Idle();
        QCOMPARE(form->Grid()->model()->columnCount(), 5);
        QCOMPARE(form->Grid()->model()->rowCount(), 1);
        form->KindCombo()->setCurrentIndex(1);  // "Фаза B"
        Idle();
        QCOMPARE(form->Grid()->model()->index(1, 8).data().toString(), QStringLiteral("50,000"));
        form->ShowPage(1);
        form->Tabs()->setCurrentIndex(0);
        Idle();
        const QString png = QString::fromStdString(home_->home.File("chart.png"));
        QVERIFY(form->SaveChart(png));
        QVERIFY(QImage(png).width() > 100);
        Screenshot(main_.get(), QStringLiteral("PowerTrafficFrmPhaseB.png"));

        // "&Параметры графика...": 500 points a page gives three pages; an empty page
        // size keeps OK off; a series switched off leaves the chart.
        bool seen = false;
        WhenOpen<TGraphSetupDlg>([&](TGraphSetupDlg* dlg) {
            Screenshot(dlg, QStringLiteral("GraphSetupDlg.png"));
            dlg->PointsEdit()->setValue(0);
            QVERIFY(!dlg->OkButton()->isEnabled());
            dlg->PointsEdit()->setValue(500);
            QVERIFY(dlg->OkButton()->isEnabled());
            QVERIFY(!dlg->SeriesCombo()->isHidden());  // more than one series
            dlg->SeriesCombo()->setCurrentIndex(1);
            dlg->EachPointBox()->setChecked(true);
            QVERIFY(!dlg->SeriesColorButton()->isEnabled());
            dlg->SeriesVisibleBox()->setChecked(false);
            dlg->TitleEdit()->setPlainText(QStringLiteral("Нагрузка"));
            dlg->OkButton()->click();
        }, &seen);
        form->GraphSetup();
        QVERIFY(seen);
        QCOMPARE(form->PageCount(), 3);
        QCOMPARE(form->GraphOptions().PointsPerPage, 500);
        QVERIFY(!form->GraphOptions().Series[1].Visible);
        QCOMPARE(form->GraphOptions().Title, QStringLiteral("Нагрузка"));
    }

    // "&Печать" on the statistics window: the preview pages, the page selection and
    // printing to a PDF file (no printer is installed here); cancelling empties the pages.
    void printPreviewSelectsPagesAndPrintsToPdf() {
        QVERIFY(OpenList());
        main_->Action(TAction::acStat)->trigger();
        Idle();
        auto* form = qobject_cast<TStatisticsFrm*>(main_->ActiveChild());
        QVERIFY(form);
        const QString pdf = QString::fromStdString(home_->home.File("stat.pdf"));
        PrintManager().PdfPath = pdf;
        bool seen = false, selected = false;
        int pages = 0;
        WhenOpen<TPrintViewDlg>([&](TPrintViewDlg* dlg) {
            pages = static_cast<int>(PrintManager().Document.Pages.size());
            QCOMPARE(dlg->PageLabel()->text(), QStringLiteral("1-я страница из %1").arg(pages));
            QVERIFY(!dlg->NavButton(0)->isEnabled());
            dlg->NavButton(2)->click();
            QCOMPARE(dlg->PageLabel()->text(), QStringLiteral("2-я страница из %1").arg(pages));
            QCOMPARE(dlg->Printers()->currentText(), TPrintClass::PdfPrinterName());
            Screenshot(dlg, QStringLiteral("PrintViewDlg.png"));
            WhenOpen<TPrintSelectDlg>([&](TPrintSelectDlg* sel) {
                sel->Mode(2)->click();
                TypeText(sel->ListEdit(), QStringLiteral("1,3"));
                Screenshot(sel, QStringLiteral("PrintSelectDlg.png"));
                sel->accept();
            }, &selected);
            dlg->SelectButton()->click();
            dlg->PrintButton()->click();
        }, &seen);
        QVERIFY(form->PrintReport());
        QVERIFY(seen && selected);
        QVERIFY(pages >= 3);
        QCOMPARE(PrintManager().Selection.PageNumbers, std::vector<int>({1, 3}));
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.read(5) == "%PDF-");

        WhenOpen<TPrintViewDlg>([&](TPrintViewDlg* dlg) {
            for (QPushButton* b : dlg->findChildren<QPushButton*>())
                if (b->text() == QStringLiteral("Отмена")) b->click();
        });
        main_->Action(TAction::acPrint)->trigger();
        QVERIFY(PrintManager().Document.Pages.empty());
    }

    // Chart pages preview in landscape: the sheet is 297 mm wide.
    void profileChartPagesPreviewLandscape() {
        QVERIFY(OpenList());
        main_->Action(TAction::acPower)->trigger();
        Idle();
        auto* form = qobject_cast<TPowerTrafficFrm*>(main_->ActiveChild());
        QVERIFY(form);
        bool seen = false;
        WhenOpen<TPrintViewDlg>([&](TPrintViewDlg* dlg) {
            QCOMPARE(PrintManager().Document.Pages.size(), std::size_t(2));
            // Opened at the zoom that fits the page's width; the scroll range is the
            // larger page dimension both ways.
            const double zoom = dlg->Preview()->Zoom();
            const double mm = dlg->Preview()->logicalDpiX() / 25.4 * zoom;
            QCOMPARE(dlg->Preview()->SheetWidth(), static_cast<int>(297 * mm));
            QCOMPARE(dlg->Preview()->width(), static_cast<int>(297 * mm));
            QCOMPARE(dlg->Preview()->height(), static_cast<int>(297 * dlg->Preview()->logicalDpiY() / 25.4 * zoom));
            const int room = dlg->findChild<QScrollArea*>()->viewport()->width();
            QVERIFY2(dlg->Preview()->SheetWidth() <= room && dlg->Preview()->SheetWidth() > room - 40,
                     qPrintable(QStringLiteral("%1 in %2").arg(dlg->Preview()->SheetWidth()).arg(room)));
            Screenshot(dlg, QStringLiteral("PrintViewDlgChart.png"));
            dlg->reject();
        }, &seen);
        QVERIFY(!form->PrintReport());
        QVERIFY(seen);
    }

    // Three reads that each stored the same day: every point keeps its own bar under
    // its own time (repeated times included), above 60 bars a page the time labels
    // thin out to every n-th and the axis title stays.
    void profileChartOverThreeReadDatesKeepsEveryPoint() {
        for (int d = 0; d < 3; ++d)
            AddProfile(EncodeDate(2024, 3, 10 + d), EncodeDate(2024, 3, 9) + 1 / 48.0, 48, 1 / 48.0,
                       [d](int i) { return 100.0 * (d + 1) + 5 * i; });
        QVERIFY(OpenList());
        main_->Action(TAction::acPower)->trigger();
        Idle();
        auto* form = qobject_cast<TPowerTrafficFrm*>(main_->ActiveChild());
        QVERIFY(form);
        form->FromCombo()->setCurrentIndex(form->FromCombo()->findText(QStringLiteral("10.03.2024")));
        form->ToCombo()->setCurrentIndex(form->ToCombo()->findText(QStringLiteral("12.03.2024")));
        Idle();
        QCOMPARE(form->Report().Labels.size(), std::size_t(144));
        form->SubWindow()->showMaximized();
        Idle();
        const TChartDrawn& all = Drawn(form);
        QCOMPARE(all.Slots.size(), std::size_t(144));  // one bar slot per point, none merged
        for (std::size_t k = 1; k < all.Slots.size(); ++k) QVERIFY(all.Slots[k] > all.Slots[k - 1]);
        QVERIFY(all.LabelStep > 1);
        QVERIFY(all.Labels.size() >= 3);
        for (std::size_t i = 0; i < all.Labels.size(); ++i) {
            QCOMPARE(all.Labels[i].second, QString::fromStdString(form->Report().Labels[i * all.LabelStep]));
            QCOMPARE(all.Labels[i].first, all.Slots[i * all.LabelStep]);  // under its own bar
        }
        QVERIFY(!all.XTitleRect.isEmpty());
        Screenshot(main_.get(), QStringLiteral("PowerTrafficFrmThreeReads.png"));

        // 24 points a page: every label shows, each repeated time under its own bar.
        TGraphOptions o = form->GraphOptions();
        o.PointsPerPage = 24;
        form->SetGraphOptions(o);
        form->ShowPage(3);  // the second read's first half day
        const TChartDrawn& page = Drawn(form);
        QCOMPARE(page.Page.First, std::size_t(48));
        QCOMPARE(page.Labels.size(), std::size_t(24));
        // The three reads' copies of one interval stand side by side, each labelled.
        for (int i = 0; i < 3; ++i) QCOMPARE(page.Labels[static_cast<std::size_t>(i)].second, QStringLiteral("09.03.2024 08:30"));
        QVERIFY(page.Labels[1].first > page.Labels[0].first && page.Labels[2].first > page.Labels[1].first);
        QCOMPARE(page.Labels[3].second, QStringLiteral("09.03.2024 09:00"));
        QVERIFY(!page.XTitleRect.isEmpty());
        Screenshot(form->ChartView(), QStringLiteral("PowerTrafficChartPage.png"));
    }

    // Printed chart pages are each laid out from their own points: page 2 shows its
    // own dates, its own value scale and the legend, in one PDF of two pages.
    void printedChartPagesCarryTheirOwnData() {
        AddProfile(EncodeDate(2024, 8, 21), EncodeDate(2024, 8, 1), 20, 1.0, [](int i) { return i < 10 ? 40.0 + i : i == 15 ? 870.0 : 300.0; });
        Put(1819, 0, EncodeDate(2024, 8, 21), Dbl(0));
        QVERIFY(OpenList());
        main_->Action(TAction::acPower)->trigger();
        Idle();
        auto* form = qobject_cast<TPowerTrafficFrm*>(main_->ActiveChild());
        QVERIFY(form);
        form->FromCombo()->setCurrentIndex(form->FromCombo()->findText(QStringLiteral("21.08.2024")));
        form->ToCombo()->setCurrentIndex(form->ToCombo()->findText(QStringLiteral("21.08.2024")));
        Idle();
        QCOMPARE(form->Report().Labels.size(), std::size_t(20));
        TGraphOptions o = form->GraphOptions();
        o.PointsPerPage = 10;
        form->SetGraphOptions(o);
        QCOMPARE(form->PageCount(), 2);
        const QString pdf = QString::fromStdString(home_->home.File("chart.pdf"));
        PrintManager().PdfPath = pdf;
        bool seen = false;
        WhenOpen<TPrintViewDlg>([&](TPrintViewDlg* dlg) {
            QCOMPARE(PrintManager().Document.Pages.size(), std::size_t(2));
            dlg->NavButton(2)->click();
            Screenshot(dlg, QStringLiteral("PrintViewDlgChartPage2.png"));
            dlg->PrintButton()->click();
        }, &seen);
        QVERIFY(form->PrintReport());
        QVERIFY(seen);
        QCOMPARE(PrintManager().PrintedPages, 2);
        QCOMPARE(PdfPages(pdf), 2);  // one job, one document
        PdfPictures(pdf, QStringLiteral("ChartPrint"));
        const QString page1 = PdfText(pdf, 1, 1), page2 = PdfText(pdf, 2, 2);
        QVERIFY2(page1.contains(QStringLiteral("01.08.2024")) && !page1.contains(QStringLiteral("11.08.2024")), qPrintable(page1));
        QVERIFY2(page2.contains(QStringLiteral("11.08.2024")) && page2.contains(QStringLiteral("20.08.2024")), qPrintable(page2));
        QVERIFY2(!page2.contains(QStringLiteral("01.08.2024")), qPrintable(page2));
        QVERIFY2(page2.contains(QStringLiteral("1000")) && !page1.contains(QStringLiteral("1000")), qPrintable(page1 + page2));
        for (const QString& page : {page1, page2}) {
            QVERIFY2(page.contains(QStringLiteral("Реактив. IV квадрант")), qPrintable(page));  // the legend
            QVERIFY2(page.contains(QStringLiteral("Дата и время измерения")), qPrintable(page));
        }
    }

    // The profile's table tab prints the table: 1,500 points of 24 values over many
    // pages, in parts of whole columns, each page with the meter in its header and
    // the column headings above its rows; nothing runs off the paper.
    void profileTablePrintsEveryRowUnderItsHeadings() {
        QVERIFY(OpenList());
        main_->Action(TAction::acPower)->trigger();
        Idle();
        auto* form = qobject_cast<TPowerTrafficFrm*>(main_->ActiveChild());
        QVERIFY(form);
        form->Tabs()->setCurrentIndex(1);
        Idle();
        const QString pdf = QString::fromStdString(home_->home.File("profile-table.pdf"));
        PrintManager().PdfPath = pdf;
        bool seen = false;
        WhenOpen<TPrintViewDlg>([&](TPrintViewDlg* dlg) { dlg->PrintButton()->click(); }, &seen);
        QVERIFY(form->PrintReport());
        QVERIFY(seen);
        const int pages = PdfPages(pdf);
        QVERIFY2(pages > 10, qPrintable(QString::number(pages)));
        QCOMPARE(PrintManager().PrintedPages, pages);
        PdfPictures(pdf, QStringLiteral("ProfileTablePrint"));
        // 26 columns print in four parts; each page has the meter, the part, the row
        // number and date columns whole, and the headings of its own values.
        int part = 0;
        for (int page = 1; page <= pages; ++page) {
            const QString text = PdfText(pdf, page, page);
            QVERIFY2(text.contains(QStringLiteral("3600123")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("№ п/п")), qPrintable(text));
            QVERIFY2(text.contains(QRegularExpression(QStringLiteral("\\d\\d\\.\\d\\d\\.2024 \\d\\d:\\d\\d"))), qPrintable(text));
            if (text.contains(QStringLiteral("(часть %1 из 4)").arg(part + 1))) ++part;
            QVERIFY2(text.contains(QStringLiteral("(часть %1 из 4)").arg(part)), qPrintable(text));
        }
        QCOMPARE(part, 4);
        const QString first = PdfText(pdf, 1, 1), last = PdfText(pdf, pages, pages);
        QVERIFY2(first.contains(QStringLiteral("01.03.2024 00:00")), qPrintable(first));
        QVERIFY2(last.contains(QStringLiteral("1499")), qPrintable(last));
        QVERIFY2(!first.contains(QStringLiteral("1499")), qPrintable(first));
        const QStringList off = WordsOffThePage(pdf);
        QVERIFY2(off.isEmpty(), qPrintable(off.join(QLatin1Char(' '))));
    }

    // "Настройка графика" acts on the chart: title alignment, each point its own
    // colour, marks with their background colour or transparent; axis titles the user
    // typed stay through a rebuild; the third reactive series is visible on white.
    void chartSettingsAreDrawnAndKept() {
        QVERIFY(OpenList());
        main_->Action(TAction::acPower)->trigger();
        Idle();
        auto* form = qobject_cast<TPowerTrafficFrm*>(main_->ActiveChild());
        QVERIFY(form);
        form->SubWindow()->showMaximized();
        Idle();
        QCOMPARE(form->GraphOptions().Series[4].Title, QStringLiteral("Реактив. III квадрант"));
        QVERIFY(form->GraphOptions().Series[4].Color != QColor(Qt::white));
        TGraphOptions o = form->GraphOptions();
        for (auto& series : o.Series) series.Visible = false;
        o.Series[4].Visible = true;
        o.PointsPerPage = 48;
        o.MarksColor = QColor(0, 255, 255);
        form->SetGraphOptions(o);

        WhenOpen<TGraphSetupDlg>([&](TGraphSetupDlg* dlg) {
            dlg->AlignButton(2)->click();
            dlg->XTitleEdit()->setText(QStringLiteral("Время"));
            dlg->YTitleEdit()->setText(QStringLiteral("Вт*ч"));
            dlg->SeriesCombo()->setCurrentIndex(0);
            dlg->SeriesVisibleBox()->setChecked(true);
            dlg->EachPointBox()->setChecked(true);
            dlg->MarksBox()->setChecked(true);
            dlg->MarksTransparentBox()->setChecked(false);
            dlg->OkButton()->click();
        });
        form->GraphSetup();
        const TChartDrawn& d = Drawn(form);
        QVERIFY2(d.TitleRect.right() > form->ChartView()->width() - 40, qPrintable(QString::number(d.TitleRect.right())));
        QVERIFY(d.Marks > 0);
        const QImage picture = form->ChartView()->Picture();
        Screenshot(form->ChartView(), QStringLiteral("PowerTrafficChartSettings.png"));
        QVERIFY(CountColor(picture, QColor(0, 255, 255)) > 20);          // the marks' background
        QVERIFY(CountColor(picture, ProfilePointColor(1)) > 0);         // points in their own colours
        QVERIFY(CountColor(picture, ProfilePointColor(2)) > 0);
        QVERIFY(CountColor(picture, ProfileSeriesColor(4)) > 0);        // the third reactive quadrant shows

        WhenOpen<TGraphSetupDlg>([&](TGraphSetupDlg* dlg) {
            dlg->AlignButton(0)->click();
            dlg->MarksTransparentBox()->setChecked(true);
            dlg->OkButton()->click();
        });
        form->GraphSetup();
        QVERIFY(Drawn(form).TitleRect.left() < 40);
        QCOMPARE(CountColor(form->ChartView()->Picture(), QColor(0, 255, 255)), 0);

        form->KindCombo()->setCurrentIndex(3);  // a rebuild
        Idle();
        QCOMPARE(form->GraphOptions().XTitle, QStringLiteral("Время"));
        QCOMPARE(form->GraphOptions().YTitle, QStringLiteral("Вт*ч"));

        // A name typed without an extension gets the filter's; a failure is said.
        const QString base = QString::fromStdString(home_->home.File("chart"));
        QCOMPARE(form->SaveChartAs(base, QStringLiteral("Файлы рисунков (*.bmp)")), base + QStringLiteral(".bmp"));
        QVERIFY(QImage(base + QStringLiteral(".bmp")).width() > 100);
        QCOMPARE(form->SaveChartAs(base, QStringLiteral("Рисунки PNG (*.png)")), base + QStringLiteral(".png"));
        QVERIFY(QFileInfo::exists(base + QStringLiteral(".png")));
        BoxWatcher boxes;
        QVERIFY(form->SaveChartAs(base + QStringLiteral("/нет/chart"), form->SaveFilters()).isEmpty());
        Idle();
        QCOMPARE(boxes.Texts().size(), qsizetype(1));
        QVERIFY(boxes.Texts().front().startsWith(QStringLiteral("Не удалось сохранить график в файл")));
    }

    // The statistics printout: "Генерация страниц печати" can be cancelled (no
    // preview); printed, the energy prints by kind; "Печать..." stops between pages and
    // leaves no half-written file; the grid's date-time columns are not cut.
    void statisticsPrintProgressAndCancel() {
        QVERIFY(OpenList());
        main_->Action(TAction::acStat)->trigger();
        Idle();
        auto* form = qobject_cast<TStatisticsFrm*>(main_->ActiveChild());
        QVERIFY(form);
        form->DateCombo()->setCurrentIndex(1);
        Idle();
        TReportGrid* energy = form->Grid(TStatGrid::Energy);
        const QString stamp = energy->model()->index(1, 1).data().toString();
        QCOMPARE(stamp, QStringLiteral("05.03.2024 12:00:00"));
        QVERIFY(energy->columnWidth(1) >= energy->fontMetrics().horizontalAdvance(stamp) + 4);

        bool previewed = false;
        WhenOpen<TPrintViewDlg>([](TPrintViewDlg* dlg) { dlg->reject(); }, &previewed, 1000);
        CancelProgressWhen([] {
            Screenshot(OpenDialog<TProgressDlg>(), QStringLiteral("ProgressDlg.png"));
            return true;
        });
        QVERIFY(!form->PrintReport());
        Idle(1200);
        QVERIFY(!previewed);

        const QString pdf = QString::fromStdString(home_->home.File("energy.pdf"));
        PrintManager().PdfPath = pdf;
        WhenOpen<TPrintViewDlg>([](TPrintViewDlg* dlg) {
            CancelProgressWhen([] {  // "Печать..." after two pages
                if (PrintManager().PrintedPages < 2) return false;
                auto* d = OpenDialog<TProgressDlg>();
                if (!qobject_cast<TProcessDlg*>(d)) return false;
                Screenshot(d, QStringLiteral("ProcessDlg.png"));
                return true;
            });
            dlg->PrintButton()->click();
        });
        QVERIFY(!form->PrintReport());
        QVERIFY(PrintManager().PrintCancelled);
        QCOMPARE(PrintManager().PrintedPages, 2);
        QVERIFY(!QFileInfo::exists(pdf));
        QVERIFY(!QFileInfo::exists(pdf + QStringLiteral(".part")));

        WhenOpen<TPrintViewDlg>([](TPrintViewDlg* dlg) { dlg->PrintButton()->click(); });
        QVERIFY(form->PrintReport());
        const int pages = static_cast<int>(PrintManager().Document.Pages.size());
        QCOMPARE(PdfPages(pdf), pages);
        PdfPictures(pdf, QStringLiteral("StatPrint"));
        QCOMPARE(WordsOffThePage(pdf), QStringList());  // long headers are written smaller, not into the margins
        const QString text = PdfText(pdf);
        const QStringList sections = {QStringLiteral("-- Активная энергия \"+\""), QStringLiteral("-- Активная энергия \"-\""),
                                      QStringLiteral("-- Реактивная энергия I квадрант"),
                                      QStringLiteral("-- Реактивная энергия IV квадрант"), QStringLiteral("-- Энергия всего")};
        qsizetype at = 0;
        for (const QString& section : sections) {
            const qsizetype found = text.indexOf(section, at);
            QVERIFY2(found >= 0, qPrintable(section));
            at = found;
        }
    }

};

QTEST_MAIN(ReportsTest)
#include "ReportsTest.moc"
