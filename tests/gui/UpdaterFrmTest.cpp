// The updater window against the local server, as a user works it: the check with
// an equal and a newer version, a failed check, a download stopped with
// "Остановить" and continued by the next window with the bar starting at the size
// already there, and the restart question answered No (the update stays pending)
// and Yes.
#include "GuiTestSupport.h"
#include "support/HttpTestServer.h"
#include "support/TempHome.h"

#include "shell/Configuration.h"
#include "shell/Globals.h"
#include "update/Signature.h"
#include "update/UpdaterFrm.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>

using namespace guitest;

// State kept in members is shared by every slot in declaration order: one temporary home, one
// local HTTP server whose routes the tests serve again with new replies, and the build bytes and
// signing key made once in initTestCase. Files a slot leaves in the home, such as the Updates
// folder, are still there for the slots after it.
class UpdaterFrmTest : public QObject {
    Q_OBJECT

private:
    TempHome home;
    // A path served again replaces its earlier reply, which is how each test sets its own
    // description and build.
    HttpTestServer server;
    // The build offered for download, grown to exactly 250000 bytes in initTestCase; Offer signs
    // these bytes.
    std::string body;
    // Filled by GenerateUpdateKeys and used only by Offer to sign descriptions.
    std::string privateKey;

    // The description as the release manager publishes it: signed for `body`, or not.
    void Offer(int version, bool sign = true) {
        // The same lines string is passed to SignBuild and then published, so the description the
        // window reads carries what was signed.
        std::string lines = "FileVersion=" + std::to_string(version) + "\n";
        if (sign) {
            std::string error;
            // The temporary stream is closed at the end of this statement, so the file is complete
            // before SignBuild reads it from its path.
            std::ofstream(home.File("build-to-sign"), std::ios::binary) << body;
            // A failing QVERIFY here returns only from Offer, not from the calling test.
            QVERIFY(update::SignBuild(privateKey, home.File("build-to-sign"), version, lines, error));
        }
        // The download address is FileHost followed by FileName, which the offer test sees in
        // Edit1 as the server's /builds/olmar.
        server.Serve("/Update.ini", {.Body = "[Version]\n" + lines + "FileHost=" + server.Url("/builds/") +
                                             "\nFileName=olmar\n",
                                     .ContentType = "text/plain"});
    }
    // The window has no parent, so tests hold it in a QPointer: closing the window deletes it, and
    // the pointer turning null is how tests wait for it to go.
    TUpdaterFrm* Open() {
        auto* frm = new TUpdaterFrm;
        // Version 22 makes Offer(22) an equal version and Offer(23) or Offer(24) a newer one.
        frm->SetProgramVersion(22);
        frm->SetUpdateAddress(QString::fromStdString(server.Url("/Update.ini")));
        frm->SetUpdateTarget(home.File("olmar"));
        frm->show();
        return frm;
    }

private slots:
    void initTestCase() {
        // Every later path, including the Updates folder and the pending-update record, resolves
        // under this temporary home.
        qputenv("OLMAR_HOME", QByteArray::fromStdString(home.Dir()));
        // One character is appended per pass, so the loop stops at exactly 250000 bytes, the size
        // the pending update later reports.
        body = "\x7f" "ELF";
        while (body.size() < 250000) body += static_cast<char>(body.size() * 13 % 251);
        // The install target must exist before any window is opened on it.
        std::ofstream(home.File("olmar"), std::ios::binary) << "old program";
        // The test's own key; a test build trusts the keys named in the environment.
        std::filesystem::create_directories(home.Path() / "keys");
        std::string pub, error;
        // The public key goes into the environment for the program; the private key stays here for
        // signing.
        QVERIFY(update::GenerateUpdateKeys(home.File("keys"), privateKey, pub, error));
        qputenv("OLMAR_UPDATE_TEST_KEYS", QByteArray::fromStdString(pub));
    }

    // Never disabled, also before a login; each use opens an independent window.
    void mainWindowOpensAWindowPerUse() {
        TConfiguration config(home.File("Olmar32.ini"));
        config.MajorVersion = 22;
        config.UpdatePath = server.Url("/Update.ini");
        // The global points at a local object, so it is reset to null before config is destroyed
        // at the end of the slot.
        Configuration = &config;
        TMainFrm main;
        main.show();
        Idle();
        QAction* action = main.Action(TAction::acCheckUpdates);
        QVERIFY(action->isEnabled());
        action->trigger();
        // Two triggers must give two separate windows, both found as children of the main window.
        action->trigger();
        const auto windows = main.findChildren<TUpdaterFrm*>();
        QCOMPARE(windows.size(), 2);
        for (TUpdaterFrm* frm : windows) {
            QVERIFY(frm->isVisible() && !frm->isModal());
            QCOMPARE(frm->ProgramVersion, 22);
            QCOMPARE(frm->Edit1->text().toStdString(), server.Url("/Update.ini"));
        }
        QVERIFY(main.isEnabled());
        for (TUpdaterFrm* frm : windows) frm->close();
        // Deletion on close happens in the event loop, so QTRY_VERIFY keeps spinning it until no
        // child window is left.
        QTRY_VERIFY(main.findChildren<TUpdaterFrm*>().isEmpty());
        Configuration = nullptr;
    }

    void equalVersionSaysSoAndCloses() {
        Offer(22);
        QPointer<TUpdaterFrm> frm = Open();
        QVERIFY(frm->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!frm->isModal());
        // Before a check only the check button works; the download button and the address field
        // stay hidden and the stop button disabled.
        QVERIFY(frm->Button3->isVisible() && frm->Button3->isEnabled());
        QVERIFY(!frm->Button1->isVisible());
        QVERIFY(!frm->Button2->isEnabled());
        QVERIFY(!frm->Edit1->isVisible());
        Screenshot(frm, "UpdaterFrm-ready.png");
        BoxWatcher boxes;
        QTest::mouseClick(frm->Button3, Qt::LeftButton);
        QTRY_VERIFY(frm.isNull());
        QCOMPARE(boxes.Boxes.size(), 1);
        QCOMPARE(boxes.Boxes[0].Text, QStringLiteral("Вы используете новую версию программы"));
        QCOMPARE(boxes.Boxes[0].Title, QStringLiteral("Обновление программы"));
    }

    void failedCheckIsReportedAndTheWindowStays() {
        // An HTML error page with status 503 must yield a critical box naming the status while the
        // check stays available.
        server.Serve("/Update.ini", {.Body = "<html>503</html>", .ContentType = "text/html", .Status = 503});
        QPointer<TUpdaterFrm> frm = Open();
        BoxWatcher boxes;
        QTest::mouseClick(frm->Button3, Qt::LeftButton);
        QCOMPARE(boxes.Boxes.size(), 1);
        QVERIFY(boxes.Boxes[0].Text.contains(QStringLiteral("HTTP 503")));
        QCOMPARE(boxes.Boxes[0].Icon, QMessageBox::Critical);
        QVERIFY(!frm.isNull());
        QVERIFY(frm->Button3->isEnabled() && !frm->Button2->isEnabled());
        Screenshot(frm, "UpdaterFrm-failed.png");
        frm->close();
        QTRY_VERIFY(frm.isNull());
    }

    // Installed from a package (share/olmar/templates beside bin/): a newer version is
    // announced with the word that the package brings it, and no download is offered.
    void packageInstallOffersNoDownload() {
        Offer(23);
        std::filesystem::create_directories(home.Path() / "pkg/bin");
        // A bin folder with share/olmar/templates beside it marks the target as a package install,
        // set on the window before the check.
        std::filesystem::create_directories(home.Path() / "pkg/share/olmar/templates");
        std::ofstream(home.File("pkg/bin/olmar")) << "packaged program";
        QPointer<TUpdaterFrm> frm = Open();
        frm->SetUpdateTarget(home.File("pkg/bin/olmar"));
        BoxWatcher boxes;
        QTest::mouseClick(frm->Button3, Qt::LeftButton);
        QCOMPARE(boxes.Boxes.size(), 1);
        QVERIFY(boxes.Boxes[0].Text.startsWith(QStringLiteral("Доступна новая версия программы")));
        QVERIFY(boxes.Boxes[0].Text.contains(QStringLiteral("установлена из пакета")));
        QVERIFY(!frm->Button1->isVisible());
        QVERIFY(frm->StatusLabel->text().contains(QStringLiteral("установлена из пакета")));
        QVERIFY(frm->StatusLabel->text().contains(QStringLiteral("Доступна версия 23")));
        Screenshot(frm, "UpdaterFrm-package.png");
        frm->close();
        QTRY_VERIFY(frm.isNull());
        QVERIFY(!std::filesystem::exists(home.File("Updates/Olmar32.exe")));
        std::filesystem::remove_all(home.Path() / "pkg");
    }

    // An unsigned description may tell of a new version, but nothing is fetched.
    void unsignedOfferIsToldButNotDownloaded() {
        Offer(23, false);
        // The count before the check shows that afterwards only one request, the description, was
        // made.
        const size_t before = server.Requests().size();
        QPointer<TUpdaterFrm> frm = Open();
        BoxWatcher boxes;
        QTest::mouseClick(frm->Button3, Qt::LeftButton);
        QCOMPARE(boxes.Boxes.size(), 1);
        QVERIFY(boxes.Boxes[0].Text.startsWith(QStringLiteral("Доступна новая версия программы")));
        QVERIFY(boxes.Boxes[0].Text.contains(QString::fromUtf8(update::kUnsignedOfferText)));
        QVERIFY(!frm->Button1->isVisible());
        QVERIFY(frm->StatusLabel->text().contains(QStringLiteral("не подписано")));
        Screenshot(frm, "UpdaterFrm-unsigned.png");
        frm->close();
        QTRY_VERIFY(frm.isNull());
        QCOMPARE(server.Requests().size(), before + 1);  // the description only
        QVERIFY(!std::filesystem::exists(home.File("Updates/Olmar32.exe")));
    }

    void stoppedDownloadResumesWithTheBarAtTheFileSize() {
        Offer(23);
        // HoldAfter makes the server pause after 100000 bytes, so the stop lands at a known file
        // size.
        server.Serve("/builds/olmar", {.Body = body, .HoldAfter = 100000});
        QPointer<TUpdaterFrm> frm = Open();
        BoxWatcher boxes;
        QTest::mouseClick(frm->Button3, Qt::LeftButton);
        QCOMPARE(boxes.Texts(), QStringList{QStringLiteral("Доступна новая версия программы")});
        QVERIFY(frm->Button1->isVisible() && frm->Button1->isEnabled());
        QVERIFY(!frm->Button3->isVisible());
        QCOMPARE(frm->Edit1->text().toStdString(), server.Url("/builds/") + "olmar");
        Screenshot(frm, "UpdaterFrm-offer.png");

        // Esc, which presses "Остановить", once the held part has arrived; the
        // download runs inside the click.
        bool stopped = false;
        // The download runs inside the click, so this timer, firing every 20 ms from that inner
        // loop, presses Esc once the bar reaches 100000; the flag keeps it to one press.
        QTimer stopper;
        connect(&stopper, &QTimer::timeout, this, [&] {
            if (stopped || frm.isNull() || frm->ProgressBar1->value() < 100000) return;
            QVERIFY(!frm->Button1->isEnabled() && frm->Button2->isEnabled());
            Screenshot(frm, "UpdaterFrm-downloading.png");
            stopped = true;
            QTest::keyClick(frm, Qt::Key_Escape);
        });
        stopper.start(20);
        QTest::mouseClick(frm->Button1, Qt::LeftButton);
        stopper.stop();
        QVERIFY(stopped);
        QTRY_VERIFY(frm.isNull());
        const std::string partial = home.Dir() + "Updates/" + update::kProgramFileName;
        // Only the held part is on disk, and an unfinished file leaves no pending update.
        QCOMPARE(std::filesystem::file_size(partial), 100000u);
        update::TPendingUpdate pending;
        QVERIFY(!update::ReadPendingUpdate(update::UpdateFolder(home.Dir()), pending));

        // The next window continues; No to the restart keeps the update pending.
        server.Serve("/builds/olmar", {.Body = body});
        frm = Open();
        // Only the restart question is answered No.
        boxes.Answer = [](const QString& text) {
            return text.contains(QStringLiteral("Перезапустить")) ? QMessageBox::No : QMessageBox::NoButton;
        };
        bool restarted = false;
        // The hook replaces a real restart and records whether one was asked for.
        frm->OnRestart = [&] { restarted = true; };
        QTest::mouseClick(frm->Button3, Qt::LeftButton);
        QList<int> values;
        // Connected after the check, so only download-phase values are recorded; the first must be
        // the size already on disk.
        connect(frm->ProgressBar1, &QProgressBar::valueChanged, this, [&](int v) { values << v; });
        QTest::mouseClick(frm->Button1, Qt::LeftButton);
        QTRY_VERIFY(frm.isNull());
        QVERIFY(!values.isEmpty());
        QCOMPARE(values.first(), 100000);
        QCOMPARE(server.Requests().back().Range, std::string("bytes=100000-"));
        QCOMPARE(boxes.Boxes.last().Text, QString::fromUtf8(update::kRestartQuestion));
        QCOMPARE(boxes.Boxes.last().Icon, QMessageBox::Question);
        QVERIFY(!restarted);
        QVERIFY(update::ReadPendingUpdate(update::UpdateFolder(home.Dir()), pending));
        QCOMPARE(pending.Size, 250000);

        // Yes restarts; the build already downloaded is not fetched again.
        const auto requests = server.Requests().size();
        frm = Open();
        boxes.Answer = [](const QString& text) {
            return text.contains(QStringLiteral("Перезапустить")) ? QMessageBox::Yes : QMessageBox::NoButton;
        };
        frm->OnRestart = [&] { restarted = true; };
        QTest::mouseClick(frm->Button3, Qt::LeftButton);
        QTest::mouseClick(frm->Button1, Qt::LeftButton);
        QTRY_VERIFY(frm.isNull());
        QVERIFY(restarted);
        QCOMPARE(server.Requests().size(), requests + 1);  // the description only
    }

    // The close box during a transfer stops it; the window goes once the transfer has
    // ended, with no error, and the part downloaded stays for the next time.
    void closingDuringADownloadStopsIt() {
        Offer(24);
        // The server pauses at 50000 bytes, the point where the timer closes the window
        // mid-transfer.
        server.Serve("/builds/olmar", {.Body = body + "v24", .HoldAfter = 50000});
        QPointer<TUpdaterFrm> frm = Open();
        BoxWatcher boxes;
        QTest::mouseClick(frm->Button3, Qt::LeftButton);
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            if (!frm.isNull() && frm->ProgressBar1->value() >= 50000) frm->close();
        });
        closer.start(20);
        QTest::mouseClick(frm->Button1, Qt::LeftButton);
        closer.stop();
        QTRY_VERIFY(frm.isNull());
        // Only the offer box appears: closing during a transfer shows no error, and the 50000
        // bytes stay in Updates.
        QCOMPARE(boxes.Texts(), QStringList{QStringLiteral("Доступна новая версия программы")});
        QCOMPARE(std::filesystem::file_size(home.Dir() + "Updates/" + update::kProgramFileName), 50000u);
    }
};

// QTEST_MAIN creates the application and runs initTestCase, then each test slot in the order
// declared.
QTEST_MAIN(UpdaterFrmTest)
#include "UpdaterFrmTest.moc"
