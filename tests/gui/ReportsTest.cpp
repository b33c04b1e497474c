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

#include <QBarSeries>
#include <QCheckBox>
#include <QChart>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QChartView>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <cstring>

using namespace guitest;

namespace {
TBlob Dbl(double v) {
    TBlob b(8);
    std::memcpy(b.data(), &v, 8);
    return b;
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
        QCOMPARE(form->windowTitle(), QStringLiteral("Подстанция 7 - Статистика"));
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
        QCOMPARE(form->windowTitle(), QStringLiteral("Подстанция 7 - График потребления"));
        QCOMPARE(form->FromCombo()->currentText(), QStringLiteral("05.03.2024"));
        QCOMPARE(form->Grid()->model()->rowCount(), 1501);
        QCOMPARE(form->Grid()->model()->columnCount(), 26);
        QCOMPARE(form->Grid()->model()->index(1, 1).data().toString(), QStringLiteral("01.03.2024 00:00"));
        QCOMPARE(form->Grid()->model()->index(1500, 0).data().toString(), QStringLiteral("1499"));
        QCOMPARE(form->PageCount(), 2);
        QCOMPARE(form->Chart()->series().size(), 1);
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
        auto* bars = qobject_cast<QBarSeries*>(form->Chart()->series().value(0));
        QVERIFY(bars);
        QCOMPARE(bars->count(), 5);
        QVERIFY(form->Chart()->title().startsWith(QStringLiteral("Нагрузка")));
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
            const double mm = dlg->Preview()->logicalDpiX() / 25.4;
            QCOMPARE(dlg->Preview()->SheetWidth(), static_cast<int>(297 * mm));
            QCOMPARE(dlg->Preview()->width(), static_cast<int>(297 * mm));
            QCOMPARE(dlg->Preview()->height(), static_cast<int>(297 * dlg->Preview()->logicalDpiY() / 25.4));
            Screenshot(dlg, QStringLiteral("PrintViewDlgChart.png"));
            dlg->reject();
        }, &seen);
        QVERIFY(!form->PrintReport());
        QVERIFY(seen);
    }
};

QTEST_MAIN(ReportsTest)
#include "ReportsTest.moc"
