// The program's help: every window with a "Справка" button opens its own page of the
// manual (the file exists, the help window shows its title, the page names the
// window), F1 opens the active window's page or the index, the help window opened
// from a modal dialog stays usable and outlives the dialog, the manual's links all
// lead somewhere inside it, and a missing manual is said plainly.
#include "MeterTestSupport.h"

#include "admin/AccessRightDlg.h"
#include "admin/AddCounterDlg.h"
#include "admin/AddUserDlg.h"
#include "admin/CounterTaskDlg.h"
#include "editor/CounterParamDlg.h"
#include "editor/DictionaryDlgs.h"
#include "editor/SetupDlg.h"
#include "link/CounterSeance.h"
#include "programmer/ProgrammerWindows.h"
#include "reports/MeasureDlgs.h"
#include "shell/Configuration.h"
#include "shell/HelpWindow.h"
#include "shell/ProgramHome.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBrowser>
#include <QTableWidget>
#include <QTabWidget>
#include <QToolButton>

using namespace guitest;

namespace {

// The page file read apart from the help window: its text and its <title>.
QString PageText(const QString& page) {
    // Reads the page from the manual folder, apart from the help window. An unreadable page gives
    // an empty string, which also makes FileTitle empty.
    QFile f(HelpFolderPath() + page);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}
QString FileTitle(const QString& page) {
    // Takes the text of the first <title> element, trimmed. It is empty if there is none, and
    // callers treat that as a missing title.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("<title>([^<]*)</title>")).match(PageText(page));
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

THelpWindow* ShownHelp() {
    // Searches all widgets, not only top-level ones, and returns the first visible help window,
    // whatever its parent, or nullptr.
    for (QWidget* w : QApplication::allWidgets())
        if (auto* h = qobject_cast<THelpWindow*>(w); h && h->isVisible()) return h;
    return nullptr;
}

QPushButton* HelpButton(QWidget* window) {
    // The button text carries the "&" of its keyboard mnemonic. A hidden button with that text is
    // skipped.
    for (QPushButton* b : window->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("&Справка") && b->isVisible()) return b;
    return nullptr;
}

void CloseHelp() {
    // Closes at most one help window: the first visible one found.
    if (THelpWindow* h = ShownHelp()) h->close();
}

}  // namespace

class HelpTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<MeterHome> home_;
    std::unique_ptr<TConfiguration> config_;
    std::unique_ptr<TMainFrm> main_;

    // Presses "Справка" of `window` and checks the help window shows `page` of it.
    void PressHelpOf(QWidget* window, const QString& page, const QString& caption) {
        // A QVERIFY or QCOMPARE here returns only from this helper, so the caller must check
        // QTest::currentTestFailed afterwards.
        QVERIFY2(window, qPrintable(page));
        QPushButton* help = HelpButton(window);
        QVERIFY2(help, qPrintable(QStringLiteral("no «Справка» in ") + window->metaObject()->className()));
        // Any help window left open is closed first, so the one found after the click is the one
        // this click opened.
        CloseHelp();
        QTest::mouseClick(help, Qt::LeftButton);
        Idle();
        THelpWindow* shown = ShownHelp();
        QVERIFY2(shown, qPrintable(page));
        QCOMPARE(shown->Page(), page);
        // HelpPageOf must agree with the page actually shown, so the window's mapping and its
        // button lead to the same file.
        QCOMPARE(HelpPageOf(window), page);
        QVERIFY(QFile::exists(HelpFolderPath() + page));
        const QString title = FileTitle(page);
        QVERIFY(!title.isEmpty());
        QCOMPARE(shown->PageTitle(), title);
        // The help window's caption is "Справка – " followed by the page's own <title>.
        QCOMPARE(shown->windowTitle(), QStringLiteral("Справка – ") + title);
        // The page speaks of the window the user came from, by the caption it shows.
        QVERIFY2(PageText(page).contains(caption), qPrintable(page + QStringLiteral(": ") + caption));
    }

private slots:
    void init() {
        home_ = std::make_unique<MeterHome>();
        home_->AddMeter(1, "Норвел-9 №1", 36, 3636);
        // The configuration file lives in the test home. It is published through the global
        // Configuration before the main window is built, and cleanup clears the global before the
        // object goes.
        config_ = std::make_unique<TConfiguration>(home_->home.File("Olmar32.ini"));
        Configuration = config_.get();
        main_ = std::make_unique<TMainFrm>();
        main_->show();
        main_->SetLoggedIn(true, Supervisor(), QStringLiteral("Supervisor"));
        Idle();
    }
    void cleanup() {
        // Help is closed before the main window it may belong to is destroyed.
        CloseHelp();
        if (main_) main_->SetLoggedIn(false);
        main_.reset();
        Configuration = nullptr;
        config_.reset();
        home_.reset();
    }

    void everyHelpButtonOpensItsWindowsPage() {
        TDatabase& db = home_->Db();
        const TCounterSeance seance;
        struct Case {
            std::function<QDialog*()> Make;
            QString Page;
            QString Caption;  // what the window shows as its caption
        };
        // Each case builds a dialog, names its page and may give the caption the page must
        // mention. Every case here leaves Caption empty, so the dialog's window title is used.
        // Both measurement dialogs share "measurements.html".
        const std::vector<Case> cases = {
            {[&] { return new TSetupDlg(main_.get(), *config_); }, "setup.html", {}},
            {[&] { return new TAddCounterDlg(main_.get(), db); }, "add-counter.html", {}},
            {[&] { return new TCounterTaskDlg(main_.get(), db, Supervisor()); }, "counter-task.html", {}},
            {[&] { return new TAddUserDlg(main_.get(), db, 1); }, "add-user.html", {}},
            {[&] { return new TAccessRightDlg(main_.get(), db); }, "access-rights.html", {}},
            {[&] { return new TAddVersionDlg(main_.get(), db); }, "versions.html", {}},
            {[&] { return new TAddFileDlg(main_.get(), db); }, "files.html", {}},
            {[&] { return new TAddParamDlg(main_.get(), db, true); }, "add-param.html", {}},
            {[&] { return new TAddProgramerDlg(main_.get(), db); }, "add-programmer.html", {}},
            {[&] { return new TProgramerTaskDlg(main_.get(), db); }, "programmer-task.html", {}},
            {[&] { return new TGetPowerDlg(main_.get(), seance, 0, true, 1, 1); }, "measurements.html", {}},
            {[&] { return new TVectorDiagrammDlg(main_.get(), 36, seance.MeasurementRecord, "ТП-14"); },
             "measurements.html", {}},
        };
        for (const Case& c : cases) {
            // The dialog is owned here and destroyed at the end of each pass, before the next case
            // opens its own.
            std::unique_ptr<QDialog> dlg(c.Make());
            dlg->show();
            Idle();
            PressHelpOf(dlg.get(), c.Page, c.Caption.isEmpty() ? dlg->windowTitle() : c.Caption);
            // Stops at the first failing case, since a failure inside PressHelpOf does not end
            // this method by itself.
            if (QTest::currentTestFailed()) return;
            // Only the setup page's help window is captured as a screenshot.
            if (c.Page == QStringLiteral("setup.html")) Screenshot(ShownHelp(), "HelpWindow.png");
        }

        // The meter's parameter window and its edit dialog, opened as a user does.
        main_->Action(TAction::acCounters)->trigger();
        Idle();
        // Row 0 is the meter added in init. The parameter window then opens for the selected
        // meter.
        main_->ActiveCountersFrm()->DBGrid()->selectRow(0);
        main_->Action(TAction::acCounterParams)->trigger();
        Idle();
        auto* params = qobject_cast<TCounterParamDlg*>(main_->ActiveChild());
        QVERIFY(params);
        PressHelpOf(params, QStringLiteral("counter-params.html"), QStringLiteral("Параметры счетчика"));
        bool seen = false;
        WhenOpen<TEditParamDlg>(
            [&](TEditParamDlg* dlg) {
                PressHelpOf(dlg, QStringLiteral("edit-param.html"), QStringLiteral("История значений"));
                // The help window opened from the modal dialog belongs to it, so the
                // dialog does not block it; closing the dialog leaves it open.
                QCOMPARE(ShownHelp()->parentWidget(), static_cast<QWidget*>(dlg));
                dlg->reject();
            },
            &seen);
        // A cell on the current tab is made current, so Edit has a value to open.
        params->Grid(params->PageControl()->currentIndex())->setCurrentCell(0, 0);
        // The handler given to WhenOpen runs while the edit dialog is open, checks its help and
        // then rejects it.
        QTest::mouseClick(params->EditBtn(), Qt::LeftButton);
        QVERIFY(seen);
        Idle();
        THelpWindow* help = ShownHelp();
        QVERIFY(help);
        QCOMPARE(help->Page(), QStringLiteral("edit-param.html"));
        // After the dialog has gone, the help window it owned is still shown, now with the main
        // window as its parent.
        QCOMPARE(help->parentWidget(), static_cast<QWidget*>(main_.get()));
    }

    void f1OpensTheActiveWindowsPageElseTheIndex() {
        // The main window must be active for its F1 shortcut to fire. With no child window open,
        // F1 leads to the index.
        main_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main_.get()));
        QTest::keyClick(main_.get(), Qt::Key_F1);
        Idle();
        QVERIFY(ShownHelp());
        QCOMPARE(ShownHelp()->Page(), QStringLiteral("index.html"));
        QCOMPARE(ShownHelp()->PageTitle(), FileTitle(QStringLiteral("index.html")));
        Idle();
        Screenshot(ShownHelp(), "HelpWindowIndex.png");
        CloseHelp();

        main_->Action(TAction::acCounters)->trigger();
        Idle();
        main_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(main_.get()));
        // F1 pressed in the counters grid opens the counters window's page.
        QTest::keyClick(main_->ActiveCountersFrm()->DBGrid(), Qt::Key_F1);
        Idle();
        QVERIFY(ShownHelp());
        QCOMPARE(ShownHelp()->Page(), QStringLiteral("counters.html"));
        CloseHelp();

        // In a dialog, where the main window's shortcut does not reach.
        TAccessRightDlg dlg(main_.get(), home_->Db());
        dlg.show();
        dlg.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        // The dialog answers F1 itself with its own page, the same one its Справка button opens.
        QTest::keyClick(&dlg, Qt::Key_F1);
        Idle();
        QVERIFY(ShownHelp());
        QCOMPARE(ShownHelp()->Page(), QStringLiteral("access-rights.html"));
    }

    void contentsBackAndForward() {
        // OpenHelpAt opens the help window straight at a named page.
        THelpWindow* help = OpenHelpAt(main_.get(), QStringLiteral("index.html"));
        QVERIFY(help);
        // The contents list has one entry per contents page, and a fresh window has no history to
        // go back to.
        QCOMPARE(help->Contents()->count(), HelpContentsPages().size());
        QVERIFY(!help->BackBtn()->isEnabled());
        // A link of the index, followed as a click would.
        help->Browser()->setSource(help->Browser()->source().resolved(QUrl(QStringLiteral("counters.html"))));
        QCOMPARE(help->Page(), QStringLiteral("counters.html"));
        // Following a link adds to the history, so Back becomes enabled.
        QVERIFY(help->BackBtn()->isEnabled());
        // The contents entry of the setup page.
        const int row = static_cast<int>(HelpContentsPages().indexOf(QStringLiteral("setup.html")));
        QVERIFY(row >= 0);
        // The item is scrolled into view first, so its rectangle lies inside the viewport and the
        // click lands on it.
        help->Contents()->scrollToItem(help->Contents()->item(row));
        QTest::mouseClick(help->Contents()->viewport(), Qt::LeftButton, {},
                          help->Contents()->visualItemRect(help->Contents()->item(row)).center());
        QCOMPARE(help->Page(), QStringLiteral("setup.html"));
        QCOMPARE(help->Contents()->currentRow(), row);
        QTest::mouseClick(help->BackBtn(), Qt::LeftButton);
        QCOMPARE(help->Page(), QStringLiteral("counters.html"));
        // The caption and the contents follow the page gone back to.
        QCOMPARE(help->windowTitle(), QStringLiteral("Справка – ") + FileTitle(QStringLiteral("counters.html")));
        QCOMPARE(help->Contents()->currentItem()->data(Qt::UserRole).toString(), QStringLiteral("counters.html"));
        // The history is index → counters → setup. Back already reached counters; Back again
        // reaches index, and Forward returns to counters.
        QTest::mouseClick(help->BackBtn(), Qt::LeftButton);
        QCOMPARE(help->Page(), QStringLiteral("index.html"));
        QTest::mouseClick(help->ForwardBtn(), Qt::LeftButton);
        QCOMPARE(help->Page(), QStringLiteral("counters.html"));
        Idle();
        Screenshot(help, "HelpWindowCounters.png");
    }

    // Every page the program names exists with a title, every page is in the
    // contents, and every link leads to a page (and anchor) of the manual: nothing
    // outside it, nothing fetched from the network.
    void theManualIsWholeAndSelfContained() {
        const QString folder = HelpFolderPath();
        QVERIFY2(!folder.isEmpty(), "no manual beside the test program");
        // The pages the program names come from two sources: the contents list, and the page of
        // each class that has help.
        QStringList named = HelpContentsPages();
        for (const QString& cls : HelpWindowClasses()) named << HelpPageOfClass(cls);
        for (const QString& page : named) {
            QVERIFY2(QFile::exists(folder + page), qPrintable(page));
            QVERIFY2(!FileTitle(page).isEmpty(), qPrintable(page));
        }
        const QStringList files = QDir(folder).entryList({QStringLiteral("*.html")}, QDir::Files);
        // The reverse check: every .html file in the folder must also appear in the contents, so
        // no page is left unreachable.
        for (const QString& f : files) QVERIFY2(HelpContentsPages().contains(f), qPrintable(f + " is not in the contents"));

        // The ref pattern captures the value of every href and src attribute, and the id pattern
        // captures each anchor a page defines.
        const QRegularExpression ref(QStringLiteral("(?:href|src)=\"([^\"]*)\""));
        const QRegularExpression id(QStringLiteral("id=\"([^\"]*)\""));
        for (const QString& f : files) {
            const QString text = PageText(f);
            // Every page must declare UTF-8 and link the shared style sheet.
            QVERIFY2(text.contains(QStringLiteral("<meta charset=\"utf-8\">")), qPrintable(f));
            QVERIFY2(text.contains(QStringLiteral("href=\"style.css\"")), qPrintable(f));
            for (auto it = ref.globalMatch(text); it.hasNext();) {
                const QString target = it.next().captured(1);
                QVERIFY2(!target.contains(QStringLiteral("://")) && !target.startsWith(QStringLiteral("//")),
                         qPrintable(f + ": " + target));
                // "counters.html#x" splits into the file counters.html and the anchor x. "#top"
                // has an empty file part, so it points into the page itself.
                const QString file = target.section(QLatin1Char('#'), 0, 0);
                const QString anchor = target.section(QLatin1Char('#'), 1);
                const QString in = file.isEmpty() ? f : file;
                QVERIFY2(QFile::exists(folder + in), qPrintable(f + ": " + target));
                if (anchor.isEmpty()) continue;
                QStringList ids;
                // The anchor must be an id of the target page. The ids are gathered afresh for
                // each link.
                for (auto m = id.globalMatch(PageText(in)); m.hasNext();) ids << m.next().captured(1);
                QVERIFY2(ids.contains(anchor), qPrintable(f + ": " + target));
            }
        }
    }

    void aMissingManualIsSaidPlainly() {
        const QString folder = HelpFolderPath();
        QVERIFY(!folder.isEmpty());
        // cleanPath drops the trailing separator that page names are appended after, so ".aside"
        // names a sibling folder rather than a path inside the manual.
        const QString aside = QDir::cleanPath(folder) + QStringLiteral(".aside");
        QVERIFY(QDir().rename(QDir::cleanPath(folder), aside));
        BoxWatcher boxes;
        THelpWindow* help = OpenHelp(main_.get());
        Idle(80);
        // The manual is put back before any result is checked, so a failed check cannot leave it
        // missing for the tests that follow.
        QVERIFY(QDir().rename(aside, QDir::cleanPath(folder)));
        // With no manual, OpenHelp gives no window, only one critical message.
        QVERIFY(!help);
        QCOMPARE(boxes.Boxes.size(), qsizetype(1));
        QVERIFY2(boxes.Boxes[0].Text.startsWith(QStringLiteral("Справка программы не найдена")),
                 qPrintable(boxes.Boxes[0].Text));
        QCOMPARE(boxes.Boxes[0].Icon, QMessageBox::Critical);
    }
};

QTEST_MAIN(HelpTest)
#include "HelpTest.moc"
