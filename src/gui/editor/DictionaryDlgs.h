#pragma once
// The add/edit dialogs of the dictionary windows: a meter version, a meter area
// ("file") and a parameter. Each closes with OK only after its statement succeeded.
#include "editor/DictionaryAdmin.h"

#include <QDialog>
#include <cstdint>
#include <map>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

// What the dialogs share: the database, adding or editing, the key of the record,
// and the button row OK (default, off until the required fields are filled),
// Отмена, Справка. OK runs OKBtnClick.
class TDictionaryDlg : public QDialog {
    Q_OBJECT
public:
    virtual void OKBtnClick() = 0;
    QPushButton* OKBtn() const { return okBtn_; }

protected:
    TDictionaryDlg(QWidget* parent, TDatabase& db);
    // Puts the button row under `layout`; "Справка" opens the page of the dialog's class.
    void AddButtons(QVBoxLayout* layout);
    // Closes with OK once the statement succeeded (a new record keeps its key);
    // else says why and puts the cursor into `focus` (a field or a list).
    void Conclude(const editor::TDictResult& r, QWidget* focus);

    TDatabase& db_;
    bool editMode_ = false;
    std::int32_t id_ = 0;
    QPushButton* okBtn_ = nullptr;
};

class TAddVersionDlg : public TDictionaryDlg {
    Q_OBJECT
public:
    TAddVersionDlg(QWidget* parent, TDatabase& db);
    void SetEditMode(const TVersionRow& row);
    void OKBtnClick() override;
    std::int32_t VersionInternalID() const { return id_; }

    QLineEdit* IDEdit() const { return idEdit_; }
    QLineEdit* NameEdit() const { return nameEdit_; }
    QCheckBox* InvisibleBox() const { return invisible_; }

private:
    void UpdateOK();
    QLabel* idLabel_ = nullptr;
    QLineEdit* idEdit_ = nullptr;
    QLineEdit* nameEdit_ = nullptr;
    QCheckBox* invisible_ = nullptr;
};

class TAddFileDlg : public TDictionaryDlg {
    Q_OBJECT
public:
    TAddFileDlg(QWidget* parent, TDatabase& db);
    void SetEditMode(const TFileRow& row);
    void OKBtnClick() override;
    std::int32_t FileID() const { return id_; }

    QLineEdit* IDEdit() const { return idEdit_; }
    QLineEdit* NameEdit() const { return nameEdit_; }
    QLineEdit* InternalIDEdit() const { return internalEdit_; }
    QLineEdit* SizeEdit() const { return sizeEdit_; }
    QCheckBox* IndexBox() const { return indexBox_; }
    QCheckBox* ReadOnlyBox() const { return readOnlyBox_; }
    QCheckBox* StatBox() const { return statBox_; }

private:
    void UpdateOK();
    std::int32_t storedStat_ = 0;
    QLabel* idLabel_ = nullptr;
    QLineEdit* idEdit_ = nullptr;
    QLineEdit* nameEdit_ = nullptr;
    QLineEdit* internalEdit_ = nullptr;
    QLineEdit* sizeEdit_ = nullptr;
    QCheckBox* indexBox_ = nullptr;
    QCheckBox* readOnlyBox_ = nullptr;
    QCheckBox* statBox_ = nullptr;
};

class TAddParamDlg : public TDictionaryDlg {
    Q_OBJECT
public:
    // `builtInAdministrator`: anybody else edits only the default value.
    TAddParamDlg(QWidget* parent, TDatabase& db, bool builtInAdministrator);
    void SetEditMode(const TParamRow& row);
    void OKBtnClick() override;
    std::int32_t ParamID() const { return id_; }

    QLineEdit* IDEdit() const { return idEdit_; }
    QLineEdit* NameEdit() const { return nameEdit_; }
    QComboBox* TypeComboBox() const { return typeCombo_; }
    QComboBox* FileComboBox() const { return fileCombo_; }
    QLineEdit* OffsetEdit() const { return offsetEdit_; }
    QLineEdit* SizeEdit() const { return sizeEdit_; }
    QCheckBox* IndexBox() const { return indexBox_; }
    QLineEdit* MinEdit() const { return minEdit_; }
    QLineEdit* MaxEdit() const { return maxEdit_; }
    QLineEdit* MaskEdit() const { return maskEdit_; }
    QLineEdit* DefaultEdit() const { return defaultEdit_; }

private:
    void UpdateEnabled();
    std::optional<std::int32_t> SelectedType() const;
    std::optional<std::int32_t> SelectedFile() const;
    QWidget* FieldOf(editor::TDictField field) const;

    bool admin_;
    QLineEdit* idEdit_ = nullptr;
    QLineEdit* nameEdit_ = nullptr;
    QComboBox* typeCombo_ = nullptr;
    QComboBox* fileCombo_ = nullptr;
    QLineEdit* offsetEdit_ = nullptr;
    QLineEdit* sizeEdit_ = nullptr;
    QCheckBox* indexBox_ = nullptr;
    QLineEdit* indexEdit_ = nullptr;
    QLineEdit* minIndexEdit_ = nullptr;
    QLineEdit* maxIndexEdit_ = nullptr;
    QLineEdit* daysEdit_ = nullptr;
    QLineEdit* maskEdit_ = nullptr;
    QLineEdit* minEdit_ = nullptr;
    QLineEdit* maxEdit_ = nullptr;
    QCheckBox* readOnlyBox_ = nullptr;
    QLineEdit* defaultEdit_ = nullptr;
};
