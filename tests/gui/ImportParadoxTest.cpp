// "Импорт базы данных…": offered to the built-in administrator only; the window checks
// an old office's folder without writing, shows the core's report, and imports after
// the administrator confirms, with the job dialog in between.
#include "GuiTestSupport.h"

#include "../import/ParadoxFolder.h"
#include "admin/ImportParadoxDlg.h"
#include "db/DataBaseModule.h"
#include "shell/Globals.h"
#include "support/TempHome.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

using namespace guitest;

class ImportParadoxTest : public QObject {
    Q_OBJECT

    static QAction* ImportAction(TMainFrm& frm) {
        // Finds the action by object names: the menu "AdminMenu", then the action
        // "acImportParadox". Returns nullptr if either is absent.
        QMenu* admin = frm.menuBar()->findChild<QMenu*>(QStringLiteral("AdminMenu"));
        if (!admin) return nullptr;
        for (QAction* a : admin->actions())
            if (a->objectName() == "acImportParadox") return a;
        return nullptr;
    }

private slots:
    void offeredToTheBuiltInAdministratorOnly() {
        TempHome home;
        qputenv("OLMAR_HOME", QByteArray::fromStdString(home.Dir()));
        // The global flag is saved and restored, since everything else in the process reads it
        // too.
        const bool previous = AdministratorMode;
        AdministratorMode = false;
        {
            // Each main window is built after the flag is set and destroyed at the end of its
            // block, so each sees only the value set just before it.
            TMainFrm frm;
            QVERIFY(!ImportAction(frm));
        }
        AdministratorMode = true;
        {
            TMainFrm frm;
            QAction* action = ImportAction(frm);
            QVERIFY(action);
            QCOMPARE(action->text(), QStringLiteral("Импорт базы данных…"));
        }
        AdministratorMode = previous;
    }

    void checksThenImportsAfterTheConfirmation() {
        // The old office's folder that the import reads.
        const TOfficeFolder& folder = TOfficeFolder::Get();
        TempHome home;
        TDataBaseModule module(home.File("Database"));
        // A fresh database with its tables created, for the import to write into.
        QVERIFY(module.CheckTables());
        TImportParadoxDlg dlg(nullptr, module.Db());
        dlg.show();
        Idle();
        QVERIFY(!dlg.ImportBtn()->isEnabled());

        // The check: a report per table, nothing written, import offered.
        dlg.FolderEdit()->setText(QString::fromStdString(folder.Path));
        QTest::mouseClick(dlg.CheckBtn(), Qt::LeftButton);
        Idle();
        QVERIFY(dlg.LastReport().DryRun);
        // The grid holds one row for each row ImportReportCells gives for the last report, and the
        // first row is the UserGroups table.
        QCOMPARE(dlg.ReportGrid()->rowCount(), static_cast<int>(ImportReportCells(dlg.LastReport()).size()));
        QCOMPARE(dlg.ReportGrid()->item(0, 0)->text(), QStringLiteral("UserGroups"));
        QVERIFY2(dlg.SummaryLabel()->text().startsWith(QStringLiteral("Проверка (ничего не записано)")),
                 qPrintable(dlg.SummaryLabel()->text()));
        QVERIFY(dlg.ImportBtn()->isEnabled());
        // Users still holds a single row after the check, which shows that the check wrote
        // nothing.
        TStatement users = module.Db().Prepare("SELECT COUNT(*) FROM Users");
        QVERIFY(users.Step());
        QCOMPARE(users.Int(0), 1);
        Screenshot(&dlg, "ImportParadoxDlg.png");

        // Another folder must be checked first.
        dlg.FolderEdit()->setText(QStringLiteral("/elsewhere"));
        // Editing the folder disables import, and putting back the checked path enables it again
        // without a new check.
        QVERIFY(!dlg.ImportBtn()->isEnabled());
        dlg.FolderEdit()->setText(QString::fromStdString(folder.Path));
        QVERIFY(dlg.ImportBtn()->isEnabled());

        // Declining the question imports nothing; Yes imports.
        {
            BoxWatcher boxes;
            // Answering No to the confirmation leaves the last report a dry run.
            boxes.Answer = [](const QString&) { return QMessageBox::No; };
            QTest::mouseClick(dlg.ImportBtn(), Qt::LeftButton);
            Idle();
            QVERIFY(dlg.LastReport().DryRun);
        }
        BoxWatcher boxes;
        // With no Answer set, the question is not declined, so this click runs the real import.
        QTest::mouseClick(dlg.ImportBtn(), Qt::LeftButton);
        Idle();
        QVERIFY(!dlg.LastReport().DryRun);
        QCOMPARE(dlg.LastReport().Imported() > 0, true);
        QVERIFY2(boxes.Texts().join("|").contains(QStringLiteral("Импорт завершен")), qPrintable(boxes.Texts().join("|")));
        TStatement values = module.Db().Prepare("SELECT COUNT(*) FROM ParamValues5");
        QVERIFY(values.Step());
        // The imported folder must give exactly 10000 rows in ParamValues5.
        QCOMPARE(values.Int(0), 10000);
        // After an import the button is disabled again, so importing again needs a new check
        // first.
        QVERIFY(!dlg.ImportBtn()->isEnabled());
        Screenshot(&dlg, "ImportParadoxDlgDone.png");
    }
};

QTEST_MAIN(ImportParadoxTest)
#include "ImportParadoxTest.moc"
