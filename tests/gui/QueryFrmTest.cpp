// The SQL query window: the run button follows the text, a 25-row result shows its
// position in the status bar, engine errors are shown, a changing statement runs once
// and shows the rows it changed; a large result is handed to the grid page by page.
#include "MeterTestSupport.h"

#include "editor/QueryFrm.h"

#include <QAction>
#include <QStatusBar>
#include <QTableView>
#include <QTextEdit>

using namespace guitest;

class QueryFrmTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<MeterHome> home_;
    std::unique_ptr<TMainFrm> main_;

private slots:
    void init() {
        home_ = std::make_unique<MeterHome>();
        main_ = std::make_unique<TMainFrm>();
        main_->show();
        main_->SetLoggedIn(true, TGateUser::Administrator(), QStringLiteral("SYSDBA"));
        Idle();
    }
    void cleanup() {
        if (main_) main_->SetLoggedIn(false);
        main_.reset();
        home_.reset();
    }

    void runsAndShowsThePosition() {
        main_->Action(TAction::acQuery)->trigger();
        Idle();
        auto* frm = qobject_cast<TQueryFrm*>(main_->ActiveChild());
        QVERIFY(frm);
        QCOMPARE(frm->Title(), QStringLiteral("SQL-запрос к базе данных"));
        QVERIFY(!frm->QueryBtn()->isEnabled());
        QTest::keyClicks(frm->RichEdit(), "S");
        QVERIFY(frm->QueryBtn()->isEnabled());
        frm->RichEdit()->clear();
        QVERIFY(!frm->QueryBtn()->isEnabled());

        frm->RichEdit()->setPlainText(QStringLiteral("SELECT ParamID, ParamName FROM Params ORDER BY ParamID LIMIT 25"));
        frm->QueryBtn()->trigger();
        QCOMPARE(frm->StatusBar()->currentMessage(), QStringLiteral("1-я запись из 25"));
        QTest::keyClick(frm->DBGrid(), Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(frm->StatusBar()->currentMessage(), QStringLiteral("25-я запись из 25"));
        Screenshot(frm, "QueryFrm.png");

        BoxWatcher boxes;
        frm->RichEdit()->setPlainText(QStringLiteral("SELECT * FROM NoSuchTable"));
        frm->QueryBtn()->trigger();
        QCOMPARE(boxes.Boxes.size(), qsizetype(1));
        QVERIFY(boxes.Texts()[0].contains(QStringLiteral("NoSuchTable")));
        QCOMPARE(frm->Model()->rowCount(), 0);

        // A changing statement runs once and the status bar tells the rows it changed
        // (it used to be run a second time for counting, or refused).
        home_->Db().Execute("CREATE TABLE Scratch (N INTEGER)");
        frm->RichEdit()->setPlainText(QStringLiteral("INSERT INTO Scratch (N) VALUES (1), (2), (3)"));
        frm->QueryBtn()->trigger();
        QCOMPARE(frm->StatusBar()->currentMessage(), QStringLiteral("Изменено записей: 3"));
        QCOMPARE(home_->Count("SELECT COUNT(*) FROM Scratch"), 3LL);
        frm->RichEdit()->setPlainText(QStringLiteral("UPDATE Scratch SET N = N * 10 WHERE N > 1"));
        frm->QueryBtn()->trigger();
        QCOMPARE(frm->StatusBar()->currentMessage(), QStringLiteral("Изменено записей: 2"));
        QCOMPARE(home_->Count("SELECT SUM(N) FROM Scratch"), 51LL);
        QCOMPARE(frm->Model()->rowCount(), 0);
        Screenshot(frm, "QueryFrmChanged.png");
        QCOMPARE(boxes.Boxes.size(), qsizetype(1));

        // Thousands of rows: one page is read, the rest as the grid scrolls.
        frm->RichEdit()->setPlainText(QStringLiteral("SELECT * FROM Params"));
        frm->QueryBtn()->trigger();
        const long long all = home_->Count("SELECT COUNT(*) FROM Params");
        QCOMPARE(frm->Model()->Cursor().RowCount(), all);
        QVERIFY(frm->Model()->rowCount() < all);
        QTest::keyClick(frm->DBGrid(), Qt::Key_End, Qt::ControlModifier);
        QVERIFY(frm->Model()->rowCount() > editor::TQueryCursor::kPageRows);
    }

    void onlyForTheBuiltInAdministrator() {
        main_->SetLoggedIn(false);
        main_->SetLoggedIn(true, Supervisor(), QStringLiteral("Supervisor"));
        Idle();
        QVERIFY(!main_->Action(TAction::acQuery)->isEnabled());
        main_->acQueryExecute();
        QVERIFY(!qobject_cast<TQueryFrm*>(main_->ActiveChild()));
    }
};

QTEST_MAIN(QueryFrmTest)
#include "QueryFrmTest.moc"
