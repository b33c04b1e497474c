// "Экспортировать в MS Excel" on a report window and "Экспортировать в Vetrel..." with
// its settings dialog, acting as the engineer would.
#include "MeterTestSupport.h"

#include "admin/CountersFrm.h"
#include "export/ExportActions.h"
#include "export/ExportToVetrelOptionsFrm.h"
#include "export/GridExport.h"
#include "export/Workbook.h"
#include "reports/ReportTable.h"
#include "shell/ProgramHome.h"

#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <cstring>
#include <fstream>
#include <sstream>

using namespace guitest;

namespace {

// A report window standing in for the statistics window: its grids as the builder made them.
class FakeReportFrm : public TTabForm {
    Q_OBJECT
public:
    // Takes the report by value and keeps its own copy, so the pointer that ExportTables hands out
    // stays valid for as long as this window lives. The window is shown at once, which the test
    // relies on before it checks the export action.
    FakeReportFrm(TMainFrm* main, TReport report) : TTabForm(main), report_(std::move(report)) {
        SetTitle(QStringLiteral("Статистика: Котельная"));
        resize(400, 200);
        ShowChild();
    }
    // The window answers as a statistics window. Once it is open with tables to give, the test
    // expects "Экспортировать в MS Excel" to be enabled.
    TChildKind ChildKind() const override { return TChildKind::Statistics; }
    const TReport* ExportTables() const override { return &report_; }

private:
    TReport report_;
};

// Reads the whole file byte for byte, so two reads of an unchanged file compare equal. A file that
// cannot be opened yields an empty string.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

class ExportTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<MeterHome> home_;
    std::unique_ptr<TMainFrm> main_;

private slots:
    // Each test gets a fresh meter home and main window, logged in as the supervisor, so that both
    // export actions can be reached.
    void init() {
        home_ = std::make_unique<MeterHome>();
        main_ = std::make_unique<TMainFrm>();
        main_->show();
        main_->SetLoggedIn(true, Supervisor(), QStringLiteral("Supervisor"));
        Idle();
    }

    // Logs out before the main window is destroyed, and drops the window before the home it was
    // built over.
    void cleanup() {
        if (main_) main_->SetLoggedIn(false);
        main_.reset();
        home_.reset();
    }

    void reportWindowIntoANewAndAnExistingWorkbook() {
        TReport report;
        TReportTable energy;
        energy.TabCaption = "Энергия";
        energy.Cells = {{"Дата", "Тариф 1"}, {"01.02.2026", "12,5"}};
        // The second table is a copy of the first, marked invisible. Since the workbook is later
        // expected to hold one sheet, a hidden table gets no sheet.
        TReportTable hidden = energy;
        hidden.TabCaption = "Скрытая";
        hidden.Visible = false;
        report.Tables = {energy, hidden};
        new FakeReportFrm(main_.get(), report);
        Idle();
        QVERIFY(main_->Action(TAction::acExportToExcel)->isEnabled());

        const std::string chosen = home_->home.File("отчет.xlsx");
        QString suggested, panelDuring;
        // Stands in for the save dialog. It records the suggested name and the status panel's text
        // at the moment of asking, then answers with a file in the test home.
        exportgui::AskSaveFileName = [&](QWidget*, const QString&, const QString& s) {
            suggested = s;
            panelDuring = main_->StatusPanel(2)->text();
            Screenshot(main_.get(), QStringLiteral("ExportToExcelMainFrm.png"));  // the status panel while asked
            return QString::fromStdString(chosen);
        };
        main_->Action(TAction::acExportToExcel)->trigger();
        // The suggested name is the window title with its colon turned into "_": "Статистика:
        // Котельная" becomes "Статистика_ Котельная", then ".xlsx" is added.
        QCOMPARE(suggested, QStringLiteral("Статистика_ Котельная.xlsx"));
        QCOMPARE(panelDuring, QString::fromUtf8(kExportStatusText));
        // After the export the status panel is empty again, so the export text shows only while
        // the user is being asked.
        QVERIFY(main_->StatusPanel(2)->text().isEmpty());
        {
            // The workbook is opened in its own block so that it is released before the same file
            // is exported again.
            const TWorkbook book = TWorkbook::Open(chosen);
            QCOMPARE(book.SheetCount(), 1);
            QCOMPARE(book.SheetName(1), std::string("Энергия"));
            // The grid text "12,5" comes back as the number 12.5, not as text.
            QCOMPARE(std::get<double>(book.Cell(1, 3, 2)), 12.5);
        }

        // Again into the same file: "_отчет.xlsx" is written, then asked about before it is replaced.
        main_->Action(TAction::acExportToExcel)->trigger();
        QVERIFY(QFileInfo::exists(QString::fromStdString(home_->home.File("_отчет.xlsx"))));
        BoxWatcher boxes;
        boxes.Answer = [](const QString&) { return QMessageBox::No; };
        // Read before the third export, so the comparison below proves that the No answer left the
        // file untouched, byte for byte.
        const std::string before = Slurp(home_->home.File("_отчет.xlsx"));
        main_->Action(TAction::acExportToExcel)->trigger();
        QCOMPARE(boxes.Boxes.size(), qsizetype(1));
        QVERIFY(boxes.Texts().front().contains(QStringLiteral("_отчет.xlsx")));
        QCOMPARE(Slurp(home_->home.File("_отчет.xlsx")), before);
    }

    void vetrelFileOfTheCurrentMeter() {
        home_->AddMeter(2, "Гараж", 2, 5150);
        // Stores one parameter value as the raw 8 bytes of a double in host byte order, dated
        // '2026-03-10'. The memcpy relies on a double being 8 bytes.
        const auto put = [&](int param, int index, double value) {
            TBlob b(8);
            std::memcpy(b.data(), &value, 8);
            home_->Db()
                .Prepare("INSERT INTO ParamValues2 (ParamID, ParamIndex, ChangeDateTime, DataValue) "
                         "VALUES (:P, :I, '2026-03-10', :V)")
                .BindInt(":P", param)
                .BindInt(":I", index)
                .BindBlob(":V", b)
                .Execute();
        };
        put(350, 0, 1000);
        // This row's value is a date and time. It reappears as "02.03.2026 12:00:00" on the file's
        // second line, while the first line carries the rows' own change date.
        put(529, 0, EncodeDate(2026, 3, 2) + EncodeTime(12, 0, 0));
        put(530, 0, 500);
        main_->Action(TAction::acCounters)->trigger();
        Idle();
        // Export to Vetrel works on the current meter, so meter 2 is located in the counters
        // window first. The file is later expected under the 5150 given to AddMeter.
        QVERIFY(main_->ActiveCountersFrm()->LocateCounter(2));
        Idle();

        BoxWatcher boxes;
        // "Открыть папку" on the closing message opens the folder that holds the file.
        boxes.Answer = [](const QString& text) {
            // Any other message gets NoButton; only the closing message is answered with Open.
            return text.startsWith(QStringLiteral("Выполнено")) ? QMessageBox::Open : QMessageBox::NoButton;
        };
        QString opened;
        // The document opener is swapped for one that only records the path, so nothing is
        // launched. It is put back after the export.
        const auto oldOpen = exportgui::OpenDocument;
        exportgui::OpenDocument = [&opened](const QString& path) { opened = path; };
        bool seen = false;
        WhenOpen<TExportToVetrelOptionsFrm>(
            [&](TExportToVetrelOptionsFrm* dlg) {
                QCOMPARE(dlg->windowTitle(), QStringLiteral("Настройки экспорта в Ветрел"));
                // The dialog opens with today at both ends of the range, tariff 0 and ratio 1.
                QCOMPARE(dlg->FromDate()->date(), QDate::currentDate());
                QCOMPARE(dlg->ToDate()->date(), QDate::currentDate());
                QCOMPARE(dlg->TariffSpin()->value(), 0);
                QCOMPARE(dlg->RatioSpin()->value(), 1);
                Screenshot(dlg, QStringLiteral("ExportToVetrelOptionsFrm.png"));
                dlg->FromDate()->setDate(QDate(2026, 3, 3));
                dlg->ToDate()->setDate(QDate(2026, 3, 2));
                dlg->findChild<QPushButton*>("OKBtn")->click();  // the range ends before it starts
                // Pressing OK on a range that ends before it starts leaves the dialog open, so the
                // values can be corrected in place.
                QVERIFY(dlg->isVisible());
                dlg->FromDate()->setDate(QDate(2026, 3, 1));
                dlg->TariffSpin()->setValue(1);
                dlg->RatioSpin()->setValue(3);
                dlg->findChild<QPushButton*>("OKBtn")->click();
            },
            &seen);
        QVERIFY(main_->Action(TAction::acExportToVetrel)->isEnabled());
        main_->Action(TAction::acExportToVetrel)->trigger();
        QVERIFY(seen);
        // Two messages in all: one that mentions "позже", then the closing "Выполнено" with the
        // file's native absolute path.
        QCOMPARE(boxes.Texts().size(), qsizetype(2));
        QVERIFY(boxes.Texts().front().contains(QStringLiteral("позже")));
        exportgui::OpenDocument = oldOpen;
        const QString written = QDir::toNativeSeparators(QFileInfo(QString::fromStdString(ProgramHome() + "5150.txt")).absoluteFilePath());
        QCOMPARE(boxes.Texts().back(), QStringLiteral("Выполнено\nФайл: ") + written);
        QCOMPARE(opened, QFileInfo(written).absolutePath());
        // Each line is tab separated and ends in a tab and CRLF. The 01.03–02.03 range, tariff 1
        // and ratio 3 chosen in the dialog must give exactly these two lines.
        QCOMPARE(Slurp(ProgramHome() + "5150.txt"),
                 std::string("2\t1\t3,000\t-1\t-1\t-1\t-1\t-1\t10.03.2026\t\r\n"
                             "0\t0\t0,500\t-1\t-1\t-1\t-1\t-1\t02.03.2026 12:00:00\t\r\n"));

        // Cancel writes nothing.
        std::filesystem::remove(ProgramHome() + "5150.txt");
        // Rejecting the dialog must leave no file. The file from the run above was removed first,
        // so its absence proves that nothing was written.
        WhenOpen<TExportToVetrelOptionsFrm>([](TExportToVetrelOptionsFrm* dlg) { dlg->reject(); });
        main_->Action(TAction::acExportToVetrel)->trigger();
        QVERIFY(!QFileInfo::exists(QString::fromStdString(ProgramHome() + "5150.txt")));
    }
};

QTEST_MAIN(ExportTest)
#include "ExportTest.moc"
