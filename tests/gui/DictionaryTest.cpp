// The dictionary windows driven as a user would: a new version gets the next internal
// id and, hidden, is not offered to new meters; a load-profile area keeps its
// StatReset 2 through the file dialog; a right-8 user edits only a default value and
// may not add or delete; defaults refused by type and by what the field holds; long
// names and masks kept through an edit.
#include "MeterTestSupport.h"

#include "editor/DictionaryDlgs.h"
#include "editor/DictionaryFrms.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

using namespace guitest;
using namespace editor;

namespace {
// Returns the first row whose column 0 text equals key, or -1 if there is none.
int RowWithKey(QTableWidget* grid, const QString& key) {
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, 0)->text() == key) return r;
    return -1;
}
}  // namespace

class DictionaryTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<MeterHome> home_;
    std::unique_ptr<TMainFrm> main_;

    // Triggers the action, lets events run, and casts the active child to F. The result is null
    // when the child in front is of another type.
    template <class F>
    F* Open(TAction action) {
        main_->Action(action)->trigger();
        Idle();
        return qobject_cast<F*>(main_->ActiveChild());
    }

private slots:
    void init() {
        home_ = std::make_unique<MeterHome>();
        main_ = std::make_unique<TMainFrm>();
        main_->show();
        // Each test starts logged in as Administrator. rightEightEditsOnlyTheDefault logs out and
        // back in as a narrower user.
        main_->SetLoggedIn(true, TGateUser::Administrator(), QStringLiteral("SYSDBA"));
        Idle();
    }
    void cleanup() {
        if (main_) main_->SetLoggedIn(false);
        main_.reset();
        home_.reset();
    }

    void versionsAddHiddenWithTheNextInternalId() {
        auto* frm = Open<TVersionsFrm>(TAction::acVersions);
        QVERIFY(frm);
        QCOMPARE(frm->Title(), QStringLiteral("Версии счетчиков"));
        QCOMPARE(frm->DBGrid()->horizontalHeaderItem(0)->text(), QStringLiteral("Номер версии"));
        QVERIFY(frm->EditBtn()->isEnabled() && frm->DelBtn()->isEnabled());
        // The versions listed before the add. The new one is looked up at one past the internal id
        // of the last version listed here.
        const auto before = ListVersions(home_->Db());
        bool seen = false, okBefore = true;
        QString typed;
        WhenOpen<TAddVersionDlg>(
            [&](TAddVersionDlg* dlg) {
                // "3x0" reads back as "30" with the letter dropped. OK is sampled before a name is
                // typed and must still be off.
                TypeText(dlg->IDEdit(), QStringLiteral("3x0"));
                typed = dlg->IDEdit()->text();
                okBefore = dlg->OKBtn()->isEnabled();
                TypeText(dlg->NameEdit(), QStringLiteral("Норвел-9 опытный"));
                // Marked hidden, so the loop below must not find it among the versions offered to
                // new meters.
                dlg->InvisibleBox()->setChecked(true);
                Screenshot(dlg, "AddVersionDlg.png");
                QTest::mouseClick(dlg->OKBtn(), Qt::LeftButton);
            },
            &seen);
        frm->AddBtn()->trigger();
        QVERIFY(seen);
        QCOMPARE(typed, QStringLiteral("30"));  // the letter was dropped
        QVERIFY(!okBefore);                     // OK waits for the name
        const auto row = FindVersionRow(home_->Db(), before.back().VersionInternalID + 1);
        QVERIFY(row);
        QCOMPARE(QString::fromStdString(row->VersionName), QStringLiteral("Норвел-9 опытный"));
        QVERIFY(row->IsInvisible);
        for (const auto& v : VersionsForNewCounter(home_->Db())) QVERIFY(v.VersionInternalID != row->VersionInternalID);
        // After the add, the grid's current row is the new version, with its name in column 1.
        QCOMPARE(frm->DBGrid()->item(frm->DBGrid()->currentRow(), 1)->text(), QStringLiteral("Норвел-9 опытный"));
        Screenshot(frm, "VersionsFrm.png");
    }

    void filesKeepStatResetTwoAndOpenTheirParameters() {
        auto* frm = Open<TFilesFrm>(TAction::acFiles);
        QVERIFY(frm);
        // File 146's row must show "2" in column 6.
        const int row = RowWithKey(frm->DBGrid(), QStringLiteral("146"));  // a load-profile ring
        QVERIFY(row >= 0);
        QCOMPARE(frm->DBGrid()->item(row, 6)->text(), QStringLiteral("2"));
        frm->DBGrid()->selectRow(row);
        bool seen = false, ticked = false;
        WhenOpen<TAddFileDlg>(
            [&](TAddFileDlg* dlg) {
                // Editing shows the statistics box ticked and the id locked. The test changes only
                // the name.
                ticked = dlg->StatBox()->isChecked() && !dlg->IDEdit()->isEnabled();
                dlg->NameEdit()->setText(QStringLiteral("График нагрузки (кольцо)"));
                Screenshot(dlg, "AddFileDlg.png");
                QTest::mouseClick(dlg->OKBtn(), Qt::LeftButton);
            },
            &seen);
        frm->EditBtn()->trigger();
        QVERIFY(seen && ticked);
        // StatReset is still 2 after saving through a dialog that shows only a tick, and the new
        // name is stored.
        QCOMPARE(FindFileRow(home_->Db(), 146)->StatReset, 2);
        QCOMPARE(FindFileRow(home_->Db(), 146)->FileName, std::string("График нагрузки (кольцо)"));
        Screenshot(frm, "FilesFrm.png");

        // Opens the defaults of the selected file. The title carries the file's new name, and so
        // does column 3 of every row.
        frm->ParamsBtn()->trigger();
        Idle();
        auto* params = qobject_cast<TDefaultParamFrm*>(main_->ActiveChild());
        QVERIFY(params);
        QCOMPARE(params->Title(), QStringLiteral("Параметры по умолчанию файла График нагрузки (кольцо)"));
        for (int r = 0; r < params->DBGrid()->rowCount(); ++r)
            QCOMPARE(params->DBGrid()->item(r, 3)->text(), QStringLiteral("График нагрузки (кольцо)"));
    }

    void rightEightEditsOnlyTheDefault() {
        main_->SetLoggedIn(false);
        // Logs in again with a user whose rights list is {8, 9, 10, 11, 12}. The files dictionary
        // is off for this user, while the defaults window can be opened for editing only.
        main_->SetLoggedIn(true, TGateUser::WithRights(7, 3, {8, 9, 10, 11, 12}), QStringLiteral("Инженер"));
        Idle();
        QVERIFY(!main_->Action(TAction::acFiles)->isEnabled());
        auto* frm = Open<TDefaultParamFrm>(TAction::acDefaultParams);
        QVERIFY(frm);
        QVERIFY(!frm->AddBtn()->isEnabled());
        QVERIFY(!frm->DelBtn()->isEnabled());
        QVERIFY(frm->EditBtn()->isEnabled());
        // A copy of parameter 609's row before the edit, kept to show that only its default
        // changes.
        const auto original = *FindParamRow(home_->Db(), 609);  // a boolean
        frm->DBGrid()->selectRow(RowWithKey(frm->DBGrid(), QStringLiteral("609")));
        BoxWatcher boxes;
        bool seen = false, onlyDefault = false, stayed = false;
        WhenOpen<TAddParamDlg>(
            [&](TAddParamDlg* dlg) {
                // Only the default field is enabled: name, type and mask are locked for this user.
                onlyDefault = !dlg->NameEdit()->isEnabled() && !dlg->TypeComboBox()->isEnabled() &&
                              !dlg->MaskEdit()->isEnabled() && dlg->DefaultEdit()->isEnabled();
                // "2" is refused for this boolean with a box and the dialog stays open. "1" is
                // then accepted.
                dlg->DefaultEdit()->setText(QStringLiteral("2"));
                QTest::mouseClick(dlg->OKBtn(), Qt::LeftButton);
                stayed = dlg->isVisible();
                dlg->DefaultEdit()->setText(QStringLiteral("1"));
                Screenshot(dlg, "AddParamDlg.png");
                QTest::mouseClick(dlg->OKBtn(), Qt::LeftButton);
            },
            &seen);
        frm->EditBtn()->trigger();
        QVERIFY(seen && onlyDefault && stayed);
        QCOMPARE(boxes.Texts(), QStringList({"Значение по умолчанию может быть \"0\" или \"1\"!"}));
        // Only the default changed: name, mask, offset and minimum all match the copy taken
        // before.
        const auto after = *FindParamRow(home_->Db(), 609);
        QCOMPARE(after.DefaultValue, std::string("1"));
        QCOMPARE(after.ParamName, original.ParamName);
        QCOMPARE(after.Mask, original.Mask);
        QCOMPARE(after.FileOffset, original.FileOffset);
        QCOMPARE(after.MinValue, original.MinValue);
        Screenshot(frm, "DefaultParamFrm.png");
    }

    // An area's seeded name longer than a new one may be is shown whole and kept.
    void fileEditKeepsALongSeededName() {
        auto* frm = Open<TFilesFrm>(TAction::acFiles);
        QVERIFY(frm);
        const std::string before = FindFileRow(home_->Db(), 213)->FileName;
        // File 213's seeded name is longer than 50 characters.
        QVERIFY(QString::fromStdString(before).size() > 50);
        frm->DBGrid()->selectRow(RowWithKey(frm->DBGrid(), QStringLiteral("213")));
        bool seen = false;
        QString shown;
        WhenOpen<TAddFileDlg>(
            [&](TAddFileDlg* dlg) {
                shown = dlg->NameEdit()->text();
                Screenshot(dlg, "AddFileDlgLongName.png");
                QTest::mouseClick(dlg->OKBtn(), Qt::LeftButton);
            },
            &seen);
        frm->EditBtn()->trigger();
        QVERIFY(seen);
        // The whole name is shown in the dialog and saved back unchanged.
        QCOMPARE(shown, QString::fromStdString(before));
        QCOMPARE(FindFileRow(home_->Db(), 213)->FileName, before);
    }

    // A default that no 1-byte field holds is refused with the range, the cursor goes
    // back into the field, and the value that fits is taken.
    void addRefusesWhatNoMeterCanHold() {
        auto* frm = Open<TDefaultParamFrm>(TAction::acDefaultParams);
        QVERIFY(frm);
        BoxWatcher boxes;
        // Each refusal box is captured while it is still visible, then answered OK.
        boxes.Answer = [](const QString&) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
                    Screenshot(box, "AddParamDlgRefusal.png");
            return QMessageBox::Ok;
        };
        bool seen = false, stayed = false, focused = false;
        WhenOpen<TAddParamDlg>(
            [&](TAddParamDlg* dlg) {
                // New parameter 9000: type data 1, file 141, offset 0, size 1 byte and default
                // 300. Since 300 exceeds the 0..255 range of one byte, it is refused.
                TypeText(dlg->IDEdit(), QStringLiteral("9000"));
                TypeText(dlg->NameEdit(), QStringLiteral("Число попыток"));
                dlg->TypeComboBox()->setCurrentIndex(dlg->TypeComboBox()->findData(1));
                dlg->FileComboBox()->setCurrentIndex(dlg->FileComboBox()->findData(141));
                TypeText(dlg->OffsetEdit(), QStringLiteral("0"));
                TypeText(dlg->SizeEdit(), QStringLiteral("1"));
                TypeText(dlg->DefaultEdit(), QStringLiteral("300"));
                Screenshot(dlg, "AddParamDlgNew.png");
                QTest::mouseClick(dlg->OKBtn(), Qt::LeftButton);
                stayed = dlg->isVisible();
                // After the refusal, focus is back in the default field with "300" selected. 255,
                // the top of the range, is then stored.
                focused = dlg->focusWidget() == dlg->DefaultEdit() &&
                          dlg->DefaultEdit()->selectedText() == QStringLiteral("300");
                dlg->DefaultEdit()->setText(QStringLiteral("255"));
                QTest::mouseClick(dlg->OKBtn(), Qt::LeftButton);
            },
            &seen);
        frm->AddBtn()->trigger();
        QVERIFY(seen);
        QVERIFY(stayed);
        QVERIFY(focused);
        QCOMPARE(boxes.Texts(),
                 QStringList({"Значение по умолчанию не помещается в поле размером 1 байт: допустимо от 0 до 255!"}));
        const auto row = FindParamRow(home_->Db(), 9000);
        QVERIFY(row);
        QCOMPARE(row->DefaultValue, std::string("255"));
    }

    // The administrator's dialog shows a seeded name of 57 characters whole and the mask
    // of a tariff nibble; saving it unchanged keeps both.
    void editKeepsLongNamesAndMasks() {
        auto* frm = Open<TDefaultParamFrm>(TAction::acDefaultParams);
        QVERIFY(frm);
        // 619 has a long seeded name and 633 a mask, and each is saved unchanged through the
        // dialog.
        for (const int id : {619, 633}) {
            const auto before = *FindParamRow(home_->Db(), id);
            frm->DBGrid()->selectRow(RowWithKey(frm->DBGrid(), QString::number(id)));
            bool seen = false;
            QString name, mask;
            bool maskEnabled = false;
            WhenOpen<TAddParamDlg>(
                [&](TAddParamDlg* dlg) {
                    name = dlg->NameEdit()->text();
                    mask = dlg->MaskEdit()->text();
                    maskEnabled = dlg->MaskEdit()->isEnabled();
                    if (id == 633) Screenshot(dlg, "AddParamDlgMask.png");
                    if (id == 619) Screenshot(dlg, "AddParamDlgLongName.png");
                    QTest::mouseClick(dlg->OKBtn(), Qt::LeftButton);
                },
                &seen);
            frm->EditBtn()->trigger();
            QVERIFY(seen);
            QCOMPARE(name, QString::fromStdString(before.ParamName));
            const auto after = *FindParamRow(home_->Db(), id);
            QCOMPARE(after.ParamName, before.ParamName);
            // value_or(0) lets a parameter without a mask compare equal on both sides.
            QCOMPARE(after.Mask.value_or(0), before.Mask.value_or(0));
            if (id == 633) {
                // For 633 the mask field is enabled and shows "0F".
                QVERIFY(maskEnabled);
                QCOMPARE(mask, QStringLiteral("0F"));
            }
        }
    }
};

QTEST_MAIN(DictionaryTest)
#include "DictionaryTest.moc"
