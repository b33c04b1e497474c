// The meter parameter editor driven as a user would: a tab per settings area with
// three columns, Ctrl+R opening the edit dialog, keys an integer refuses, the range
// message keeping the dialog open, the stored value shown in the grid and its
// history, "Удалить" of a holiday date, OK queueing the defaults (also of a parameter
// only looked at), a window per meter id for two meters of one name, and the printout
// and the workbook of the pages read back by independent readers.
#include "MeterTestSupport.h"

#include "editor/CounterParamDlg.h"
#include "export/ExportActions.h"
#include "reports/PrintViewDlg.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProgressDialog>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>

using namespace guitest;

namespace {
// Returns the first row whose column-0 text equals name, or -1 when none does; every row is
// expected to carry an item in column 0.
int RowOf(QTableWidget* grid, const QString& name) {
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, 0)->text() == name) return r;
    return -1;
}
// Returns the index of the first tab with exactly this caption, or -1; the tests use -1 both as a
// failure and, once, as proof that a page is absent.
int PageOf(QTabWidget* tabs, const QString& caption) {
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == caption) return i;
    return -1;
}
// Runs a reader of the files the program wrote; its standard output, or "" on failure.
QString RunReader(const QString& program, const QStringList& args) {
    // The reader gets up to 60 seconds. A timeout, a crash or a nonzero exit logs the command with
    // its error output and yields an empty string, so a caller's contains or compare check fails
    // instead of the test aborting here.
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << program << args << p.readAllStandardError();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}
// Uses the absolute interpreter path when that file exists; otherwise QProcess finds python3 by
// searching PATH.
QString Python() { return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3"); }
// Each meter has its own table, named ParamValues followed by the meter id, so meter 2 is read
// from ParamValues2. The count covers one parameter id and index, and -1 means the query returned
// no row.
long long StoredRows(MeterHome& home, int counter, int paramID, int index) {
    auto q = home.Db().Prepare("SELECT COUNT(*) FROM ParamValues" + std::to_string(counter) +
                               " WHERE ParamID = :ParamID AND ParamIndex = :ParamIndex");
    q.BindInt(":ParamID", paramID).BindInt(":ParamIndex", index);
    return q.Step() ? q.Int64(0) : -1;
}
}  // namespace

class CounterParamTest : public QObject {
    Q_OBJECT

private:
    // Test database with its meter records, rebuilt for every test and outliving the window that
    // shows it.
    std::unique_ptr<MeterHome> home_;
    std::unique_ptr<TMainFrm> main_;

    // Opens the meter list, selects the given row, then runs the parameter command, so the row
    // decides which meter's editor appears. Idle after each trigger lets the window appear before
    // the next lookup. Returns null when no list became active or the active child is not a
    // parameter editor.
    TCounterParamDlg* Open(int row = 0) {
        main_->Action(TAction::acCounters)->trigger();
        Idle();
        TCountersFrm* list = main_->ActiveCountersFrm();
        if (!list) return nullptr;
        list->DBGrid()->selectRow(row);
        main_->Action(TAction::acCounterParams)->trigger();
        Idle();
        return qobject_cast<TCounterParamDlg*>(main_->ActiveChild());
    }

private slots:
    // Runs before each test: a fresh home holding meter 1 only, a shown main window and a
    // supervisor login, so row 0 of the list is always meter 1 unless a test adds more meters.
    void init() {
        home_ = std::make_unique<MeterHome>();
        home_->AddMeter(1, "Норвел-9 №1", 36, 3636);
        main_ = std::make_unique<TMainFrm>();
        main_->show();
        main_->SetLoggedIn(true, Supervisor(), QStringLiteral("Supervisor"));
        Idle();
    }
    // Logs out before destroying the window, and resets the window before the home, so the window
    // goes away before the data it shows.
    void cleanup() {
        if (main_) main_->SetLoggedIn(false);
        main_.reset();
        home_.reset();
    }

    void editsAnIntegerWithItsLimitsAndKeys() {
        TCounterParamDlg* frm = Open();
        QVERIFY(frm);
        QCOMPARE(frm->Title(), QStringLiteral("Норвел-9 №1 (зав. № 3636) - Параметры счетчика"));
        QTabWidget* tabs = frm->PageControl();
        const int page = PageOf(tabs, QStringLiteral("Параметры (1 группа)"));
        QVERIFY(page >= 0);
        QVERIFY(PageOf(tabs, QStringLiteral("График нагрузки")) < 0);  // profile areas have no page
        tabs->setCurrentIndex(page);
        QTableWidget* grid = frm->Grid(page);
        // The columns are name, type and value; the checks below read the value from column 2.
        QCOMPARE(grid->columnCount(), 3);
        QCOMPARE(grid->horizontalHeaderItem(1)->text(), QStringLiteral("Тип"));
        const int row = RowOf(grid, QStringLiteral("Число коррекций в день абонентом"));
        QVERIFY(row >= 0);
        QCOMPARE(grid->item(row, 1)->text(), QStringLiteral("Целый"));
        // Making column 0 of the row current is what Ctrl+R and the Edit button act on.
        grid->setCurrentCell(row, 0);
        // A second command brings the same window forward.
        main_->Action(TAction::acCounters)->trigger();
        Idle();
        main_->ActiveCountersFrm()->DBGrid()->selectRow(0);
        main_->Action(TAction::acCounterParams)->trigger();
        Idle();
        QCOMPARE(main_->ActiveChild(), frm);
        Idle();
        Screenshot(frm, "CounterParamDlg.png");

        // Collects the text of every message box shown while it lives, so the range warning raised
        // inside the edit dialog can be checked after the dialog closes.
        BoxWatcher boxes;
        bool seen = false;
        QString typed;
        bool stayedOpen = false;
        // The handler runs when the edit dialog appears after the Ctrl+R below, and seen records
        // that it ran; the captured values are checked only after the key press returns.
        WhenOpen<TEditParamDlg>(
            [&](TEditParamDlg* dlg) {
                QLineEdit* edit = dlg->Edit();
                edit->clear();
                // The integer field refuses the letter, which the later comparison of typed with
                // "12" confirms.
                TypeText(edit, QStringLiteral("12a"));
                typed = edit->text();
                edit->selectAll();
                TypeText(edit, QStringLiteral("300"));
                Screenshot(dlg, "EditParamDlg.png");
                // 300 lies outside 0..255, so OK shows the range message and keeps the dialog
                // visible; stayedOpen records this before the valid 200 is typed and accepted.
                QTest::mouseClick(dlg->OKBtn(), Qt::LeftButton);
                stayedOpen = dlg->isVisible();
                edit->selectAll();
                TypeText(edit, QStringLiteral("200"));
                QTest::mouseClick(dlg->OKBtn(), Qt::LeftButton);
            },
            &seen);
        QTest::keyClick(grid, Qt::Key_R, Qt::ControlModifier);
        QVERIFY(seen);
        QCOMPARE(typed, QStringLiteral("12"));
        QVERIFY(stayedOpen);
        QCOMPARE(boxes.Texts(), QStringList({"Значение параметра может быть в пределах от 0 до 255!"}));
        // The grid must show the accepted 200, not the refused 300.
        QCOMPARE(grid->item(row, 2)->text(), QStringLiteral("200"));

        // The history shows the stored value, and the editor starts from it.
        seen = false;
        QString start;
        int historyRows = 0;
        // This time the dialog is opened through the Edit button. The field must start from the
        // stored 200, and the history holds exactly one row for the single stored value.
        WhenOpen<TEditParamDlg>(
            [&](TEditParamDlg* dlg) {
                start = dlg->Edit()->text();
                historyRows = dlg->StringGrid()->rowCount();
                // Closing with reject stores nothing, so only the value from the first dialog
                // remains.
                dlg->reject();
            },
            &seen);
        QTest::mouseClick(frm->EditBtn(), Qt::LeftButton);
        QVERIFY(seen);
        QCOMPARE(start, QStringLiteral("200"));
        QCOMPARE(historyRows, 1);
    }

    void holidayDeleteAndDefaultsOnOK() {
        TCounterParamDlg* frm = Open();
        QVERIFY(frm);
        QTabWidget* tabs = frm->PageControl();
        const int page = PageOf(tabs, QStringLiteral("Праздники"));
        QVERIFY(page >= 0);
        tabs->setCurrentIndex(page);
        QTableWidget* grid = frm->Grid(page);
        // Row 2 is the third holiday entry, which is why its name ends in 3.
        QCOMPARE(grid->item(2, 0)->text(), QStringLiteral("Праздник (День и месяц) 3"));
        grid->setCurrentCell(2, 0);
        bool seen = false, deleteShown = false;
        WhenOpen<TEditParamDlg>(
            [&](TEditParamDlg* dlg) {
                // A date parameter shows the date editor and the delete button and hides the text
                // field; all three conditions must hold at once.
                deleteShown = dlg->DeleteBtn()->isVisible() && !dlg->Edit()->isVisible() && dlg->DateTimeEdit()->isVisible();
                dlg->DateTimeEdit()->setDate(QDate(2024, 3, 8));
                Screenshot(dlg, "EditParamDlgHoliday.png");
                QTest::mouseClick(dlg->OKBtn(), Qt::LeftButton);
            },
            &seen);
        QTest::mouseClick(frm->EditBtn(), Qt::LeftButton);
        QVERIFY(seen && deleteShown);
        // The grid shows only the day and month, so the year given to the date editor does not
        // appear.
        QCOMPARE(grid->item(2, 2)->text(), QStringLiteral("8 марта"));
        // This handler has no seen flag; the empty value cell afterwards is the only sign that the
        // delete ran.
        WhenOpen<TEditParamDlg>([&](TEditParamDlg* dlg) { QTest::mouseClick(dlg->DeleteBtn(), Qt::LeftButton); });
        QTest::mouseClick(frm->EditBtn(), Qt::LeftButton);
        QCOMPARE(grid->item(2, 2)->text(), QString());

        // OK: one default per writable parameter that has no stored value yet.
        int writable = 0;
        // Counts the parameters on every page that are neither read-only nor marked. With before
        // at 1 and, say, 40 such parameters, the table must hold 41 rows after OK.
        for (const auto& p : frm->Editor().Pages)
            for (const auto& param : p.File->Params) writable += !param.IsReadOnly && !param.Marked;
        const long long before = home_->Count("SELECT COUNT(*) FROM ParamValues1");
        QCOMPARE(before, 1LL);
        QTest::mouseClick(frm->OKBtn(), Qt::LeftButton);
        // The writes are queued to WriteThread, so the count waits until that queue is empty to
        // avoid racing the writes.
        QVERIFY(WriteThread->WaitUntilEmpty());
        Idle();
        QCOMPARE(home_->Count("SELECT COUNT(*) FROM ParamValues1"), before + writable);
        // OK also closes the editor, so the active child is either nothing or a window of another
        // type.
        QVERIFY(!main_->ActiveChild() || !qobject_cast<TCounterParamDlg*>(main_->ActiveChild()));
    }

    // A tariff schedule with a gap: the box names the page, season and zone pair, the
    // question answered No keeps the window, Yes saves and closes it.
    void timeZoneCheckAsksBeforeSaving() {
        home_->AddMeter(2, "Норвел-9 №2", 30, 3030);
        {
            // Before any window opens, the editor API stores one tariff-zone start for meter 2.
            // Each call returns a falsy value on success, which the negated checks require, and
            // the meter starts with a zone table that has a gap.
            editor::TCounterParamEditor ed;
            ed.SetCounter(home_->Db(), TCounterStat(2, "Норвел-9 №2", 3030, 229, 30));
            const auto at = ed.Find(1227, 0);
            QVERIFY(at);
            TCounterParam& start = *ed.ParamAt(at->first, at->second);
            QVERIFY(!editor::SetEditedValue(start, "8:00"));
            QVERIFY(!editor::StoreEditedValue(home_->module->FilePath(), 2, start));
        }
        // The second meter added in this test is row 1 of the list.
        TCounterParamDlg* frm = Open(1);
        QVERIFY(frm);
        QCOMPARE(frm->Title(), QStringLiteral("Норвел-9 №2 (зав. № 3030) - Параметры счетчика"));
        frm->PageControl()->setCurrentIndex(0);
        BoxWatcher boxes;
        // Any box whose text ends in '?' is treated as the question and answered No; every other
        // box gets Ok.
        boxes.Answer = [](const QString& text) {
            return text.endsWith(QLatin1Char('?')) ? QMessageBox::No : QMessageBox::Ok;
        };
        QTest::mouseClick(frm->OKBtn(), Qt::LeftButton);
        Idle();
        // The detail box comes first and the question second; the title of the first box is
        // checked on its own.
        QCOMPARE(boxes.Texts(), QStringList({"Закладка: Временные зоны рабочих дней\nСезон: 1 временная зона: 0/1",
                                             "Ошибка при вводе временных зон. Все равно продолжить сохранение?"}));
        QCOMPARE(boxes.Boxes[0].Title, QStringLiteral("Ошибка ввода временных зон"));
        QCOMPARE(main_->ActiveChild(), frm);
        // After No, the editor switches to the page with the faulty zones, and the table still
        // holds only the value written before the window opened.
        QCOMPARE(frm->PageControl()->tabText(frm->PageControl()->currentIndex()), QStringLiteral("Временные зоны рабочих дней"));
        QCOMPARE(home_->Count("SELECT COUNT(*) FROM ParamValues2"), 1LL);

        boxes.Answer = [](const QString& text) {
            return text.endsWith(QLatin1Char('?')) ? QMessageBox::Yes : QMessageBox::Ok;
        };
        QTest::mouseClick(frm->OKBtn(), Qt::LeftButton);
        QVERIFY(WriteThread->WaitUntilEmpty());
        Idle();
        // With Yes the save continues and queues the defaults as well, so the table grows well
        // beyond its single row; 100 is a lower bound, not an exact count.
        QVERIFY(home_->Count("SELECT COUNT(*) FROM ParamValues2") > 100);
        QVERIFY(!qobject_cast<TCounterParamDlg*>(main_->ActiveChild()));
    }

    // Two meters with one name: each gets its own window, told apart by the factory
    // number in the caption, and an edit in the second lands in the second meter's
    // table (the second used to bring the first meter's window forward instead).
    void twoMetersOfOneNameHaveTheirOwnWindows() {
        // This meter has the same name as meter 1 but id 2 and factory number 4747; the caption
        // check below relies on that number.
        home_->AddMeter(2, "Норвел-9 №1", 36, 4747);
        TCounterParamDlg* first = Open(0);
        QVERIFY(first);
        TCounterParamDlg* second = Open(1);
        QVERIFY(second);
        QVERIFY(second != first);
        QCOMPARE(first->CounterID(), 1);
        QCOMPARE(second->CounterID(), 2);
        QCOMPARE(second->Title(), QStringLiteral("Норвел-9 №1 (зав. № 4747) - Параметры счетчика"));
        // Opening each row again returns that meter's existing window, so windows are matched by
        // meter id rather than by name.
        QCOMPARE(Open(0), first);  // the first meter's window comes forward again
        QCOMPARE(Open(1), second);
        Screenshot(main_.get(), "CounterParamTwoMeters.png");

        const int page = PageOf(second->PageControl(), QStringLiteral("Параметры (1 группа)"));
        second->PageControl()->setCurrentIndex(page);
        QTableWidget* grid = second->Grid(page);
        grid->setCurrentCell(RowOf(grid, QStringLiteral("Число коррекций в день абонентом")), 0);
        bool seen = false;
        WhenOpen<TEditParamDlg>(
            [&](TEditParamDlg* dlg) {
                dlg->Edit()->selectAll();
                TypeText(dlg->Edit(), QStringLiteral("17"));
                QTest::mouseClick(dlg->OKBtn(), Qt::LeftButton);
            },
            &seen);
        QTest::mouseClick(second->EditBtn(), Qt::LeftButton);
        QVERIFY(seen);
        // The stored value must appear for meter 2 only, leaving meter 1's table without a row for
        // this parameter and index.
        QCOMPARE(StoredRows(*home_, 2, 1602, 0), 1LL);
        QCOMPARE(StoredRows(*home_, 1, 1602, 0), 0LL);
    }

    // Looking at a parameter the dialog only shows (its area marked read-only in the
    // dictionary) and closing the dialog with OK stores nothing, and the window's OK
    // still queues its default (it used to count as edited and was left out).
    void viewingAParameterKeepsItsDefault() {
        // Marks the whole dictionary area of parameter 1602 read-only. The editor then reports the
        // position as read-only while the parameter's own flags stay clear, which is the
        // combination asserted below.
        home_->Db().Execute("UPDATE Files SET ReadOnly = '1' WHERE FileID = (SELECT FileID FROM Params WHERE ParamID = 1602)");
        TCounterParamDlg* frm = Open();
        QVERIFY(frm);
        auto& ed = frm->Editor();
        const auto found = ed.Find(1602, 0);
        QVERIFY(found);
        // The page and row are kept as plain ints for the tab and grid calls.
        const std::pair<int, int> at{static_cast<int>(found->first), static_cast<int>(found->second)};
        const TCounterParam& param = *ed.ParamAt(found->first, found->second);
        QVERIFY(ed.IsReadOnlyAt(found->first, found->second) && !param.IsReadOnly && !param.Marked);
        frm->PageControl()->setCurrentIndex(at.first);
        frm->Grid(at.first)->setCurrentCell(at.second, 0);
        bool seen = false, locked = false;
        WhenOpen<TEditParamDlg>(
            [&](TEditParamDlg* dlg) {
                // An input counts as locked when it is hidden or disabled; all three inputs must
                // be locked so that no control can take a new value.
                locked = (dlg->Edit()->isHidden() || !dlg->Edit()->isEnabled()) &&
                         (dlg->ComboBox()->isHidden() || !dlg->ComboBox()->isEnabled()) &&
                         (dlg->DateTimeEdit()->isHidden() || !dlg->DateTimeEdit()->isEnabled());
                Screenshot(dlg, QStringLiteral("EditParamDlgView.png"));
                QTest::mouseClick(dlg->OKBtn(), Qt::LeftButton);
            },
            &seen);
        QTest::mouseClick(frm->EditBtn(), Qt::LeftButton);
        QVERIFY(seen && locked);
        // Accepting a dialog that only showed the parameter must not mark it, and nothing is
        // stored before the window's own OK.
        QVERIFY(!param.Marked);
        const int id = param.ParamID, index = param.ParamIndex;
        QCOMPARE(StoredRows(*home_, 1, id, index), 0LL);
        QTest::mouseClick(frm->OKBtn(), Qt::LeftButton);
        QVERIFY(WriteThread->WaitUntilEmpty());
        Idle();
        // The window's OK then queues the default for the viewed parameter, so exactly one row
        // appears.
        QCOMPARE(StoredRows(*home_, 1, id, index), 1LL);
    }

    // "&Печать" on the editor: the pages are built, previewed and printed to a PDF whose
    // text pdftotext reads back; "Экспортировать в MS Excel" writes one sheet per tab,
    // read back with openpyxl (both commands used to do nothing).
    void printsAndExportsThePages() {
        TCounterParamDlg* frm = Open();
        QVERIFY(frm);
        // Print output goes to a file under the test home so that it can be read back.
        const QString pdf = QString::fromStdString(home_->home.File("params.pdf"));
        PrintManager().PdfPath = pdf;
        bool seen = false;
        int pages = 0;
        WhenOpen<TPrintViewDlg>(
            [&](TPrintViewDlg* dlg) {
                // The page count is taken from the print document while the preview is open, and
                // the label must name the first of that many pages.
                pages = static_cast<int>(PrintManager().Document.Pages.size());
                QCOMPARE(dlg->PageLabel()->text(), QStringLiteral("1-я страница из %1").arg(pages));
                Screenshot(dlg, QStringLiteral("CounterParamPrintView.png"));
                dlg->PrintButton()->click();
            },
            &seen);
        QVERIFY(main_->Action(TAction::acPrint)->isEnabled());
        QString progressTitle;
        // Called when the progress dialog appears, which lets the test read its title and capture
        // it before the preview.
        TCounterParamDlg::PrintProgressShown = [&](QProgressDialog* progress) {
            progressTitle = progress->windowTitle();
            Screenshot(progress, QStringLiteral("CounterParamPrintProgress.png"));
        };
        main_->Action(TAction::acPrint)->trigger();
        QVERIFY(seen);
        QCOMPARE(progressTitle, QStringLiteral("Генерация страниц печати"));
        QVERIFY(pages > 1);
        QVERIFY(QFile::exists(pdf));
        const QString text = RunReader(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QVERIFY(text.contains(QStringLiteral("Параметры счетчика ID 1 Заводской номер 3636 -- ") + frm->PageControl()->tabText(0)));
        QVERIFY(text.contains(QStringLiteral("Число коррекций в день абонентом")));
        // pdftotext ends every page with a form feed, so the number of form feeds must equal the
        // number of pages printed.
        QCOMPARE(text.count(QLatin1Char('\f')), pages);
        const QString shots = qEnvironmentVariable("OLMAR_SCREENSHOTS");
        // Page images are written only when the environment variable names a folder, and the
        // result of that command is not checked.
        if (!shots.isEmpty()) {
            QDir().mkpath(shots);
            RunReader(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"), pdf,
                                                   shots + QStringLiteral("/CounterParamPrint")});
        }

        // Cancel while the pages are made: no preview, nothing printed.
        TCounterParamDlg::PrintProgressShown = [](QProgressDialog* progress) { progress->cancel(); };
        seen = false;
        // WhenOpen waits 500 ms here, and the 600 ms Idle outlasts it, so a preview that opened
        // late would still set seen.
        WhenOpen<TPrintViewDlg>([](TPrintViewDlg* dlg) { dlg->reject(); }, &seen, 500);
        // A print cancelled during page generation returns false.
        QVERIFY(!frm->PrintReport());
        Idle(600);
        QVERIFY(!seen);
        // The hook is cleared so that later printing runs without the cancelling handler.
        TCounterParamDlg::PrintProgressShown = nullptr;

        const QString book = QString::fromStdString(home_->home.File("params.xlsx"));
        QString suggested;
        // Saves the real file-name prompt and swaps in one that records the suggested name and
        // returns the test path. The prompt is restored right after the trigger.
        const auto ask = exportgui::AskSaveFileName;
        exportgui::AskSaveFileName = [&](QWidget*, const QString&, const QString& name) {
            suggested = name;
            return book;
        };
        main_->Action(TAction::acExportToExcel)->trigger();
        exportgui::AskSaveFileName = ask;
        QVERIFY(suggested.startsWith(QStringLiteral("Норвел-9 №1 (зав. № 3636) - Параметры счетчика")));
        // For each sheet the script prints its title, its max_row and the cells of row 2. From row
        // 3 on, it also prints a ROW line for the named parameter.
        const QString read = RunReader(Python(), {QStringLiteral("-c"), QStringLiteral(
            "import sys, openpyxl\n"
            "wb = openpyxl.load_workbook(sys.argv[1])\n"
            "for ws in wb.worksheets:\n"
            "    print(ws.title + '|' + str(ws.max_row) + '|' + '|'.join(str(c.value) for c in ws[2]))\n"
            "    for row in ws.iter_rows(min_row=3, values_only=True):\n"
            "        if row[0] == 'Число коррекций в день абонентом': print('ROW|' + '|'.join(str(v) for v in row))\n"), book});
        const QStringList lines = read.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QStringList sheets;
        // Lines that do not start with ROW| describe sheets, one per worksheet.
        for (const QString& l : lines)
            if (!l.startsWith(QStringLiteral("ROW|"))) sheets << l;
        const int tabs = frm->PageControl()->count();
        QCOMPARE(sheets.size(), qsizetype(tabs));
        // The first tab is the last sheet; each sheet holds its tab's rows under the headings.
        for (int t = 0; t < tabs; ++t) {
            const QStringList parts = sheets[tabs - 1 - t].split(QLatin1Char('|'));
            // Titles are compared with the tab caption cut to 29 characters. max_row is the grid's
            // row count plus 2, for row 1 and the heading row, so a grid of 10 rows gives 12.
            QCOMPARE(parts[0], frm->PageControl()->tabText(t).left(29));
            QCOMPARE(parts[1].toInt(), frm->Grid(t)->rowCount() + 2);
            QCOMPARE(parts.mid(2), QStringList({"Параметр", "Тип", "Значение"}));
        }
        const int page = PageOf(frm->PageControl(), QStringLiteral("Параметры (1 группа)"));
        QTableWidget* grid = frm->Grid(page);
        const QString shown = grid->item(RowOf(grid, QStringLiteral("Число коррекций в день абонентом")), 2)->text();
        // Takes the first ROW line, whose four fields are the marker, the name, the type and the
        // value.
        const QStringList row = lines.filter(QStringLiteral("ROW|")).value(0).split(QLatin1Char('|'));
        QCOMPARE(row.size(), qsizetype(4));
        QCOMPARE(row[2], QStringLiteral("Целый"));
        // Comparing as doubles lets a numeric cell read back as 17 or as 17.0 match the grid text.
        QCOMPARE(row[3].toDouble(), shown.toDouble());  // a number cell
    }
};

// Builds the application and runs each private slot as a test, with init before it and cleanup
// after it.
QTEST_MAIN(CounterParamTest)
#include "CounterParamTest.moc"
