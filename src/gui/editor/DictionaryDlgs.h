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

class TAddVersionDlg : public QDialog {
    Q_OBJECT
public:
    TAddVersionDlg(QWidget* parent, TDatabase& db);
    void SetEditMode(const TVersionRow& row);
    void OKBtnClick();
    std::int32_t VersionInternalID() const { return id_; }

    QLineEdit* IDEdit() const { return idEdit_; }
    QLineEdit* NameEdit() const { return nameEdit_; }
    QCheckBox* InvisibleBox() const { return invisible_; }
    QPushButton* OKBtn() const { return okBtn_; }

private:
    void UpdateOK();
    TDatabase& db_;
    bool editMode_ = false;
    std::int32_t id_ = 0;
    QLabel* idLabel_ = nullptr;
    QLineEdit* idEdit_ = nullptr;
    QLineEdit* nameEdit_ = nullptr;
    QCheckBox* invisible_ = nullptr;
    QPushButton* okBtn_ = nullptr;
};

class TAddFileDlg : public QDialog {
    Q_OBJECT
public:
    TAddFileDlg(QWidget* parent, TDatabase& db);
    void SetEditMode(const TFileRow& row);
    void OKBtnClick();
    std::int32_t FileID() const { return id_; }

    QLineEdit* IDEdit() const { return idEdit_; }
    QLineEdit* NameEdit() const { return nameEdit_; }
    QLineEdit* InternalIDEdit() const { return internalEdit_; }
    QLineEdit* SizeEdit() const { return sizeEdit_; }
    QCheckBox* IndexBox() const { return indexBox_; }
    QCheckBox* ReadOnlyBox() const { return readOnlyBox_; }
    QCheckBox* StatBox() const { return statBox_; }
    QPushButton* OKBtn() const { return okBtn_; }

private:
    void UpdateOK();
    TDatabase& db_;
    bool editMode_ = false;
    std::int32_t id_ = 0;
    std::int32_t storedStat_ = 0;
    QLabel* idLabel_ = nullptr;
    QLineEdit* idEdit_ = nullptr;
    QLineEdit* nameEdit_ = nullptr;
    QLineEdit* internalEdit_ = nullptr;
    QLineEdit* sizeEdit_ = nullptr;
    QCheckBox* indexBox_ = nullptr;
    QCheckBox* readOnlyBox_ = nullptr;
    QCheckBox* statBox_ = nullptr;
    QPushButton* okBtn_ = nullptr;
};

class TAddParamDlg : public QDialog {
    Q_OBJECT
public:
    // `builtInAdministrator`: anybody else edits only the default value.
    TAddParamDlg(QWidget* parent, TDatabase& db, bool builtInAdministrator);
    void SetEditMode(const TParamRow& row);
    void OKBtnClick();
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
    QPushButton* OKBtn() const { return okBtn_; }

private:
    void UpdateEnabled();
    std::optional<std::int32_t> SelectedType() const;
    std::optional<std::int32_t> SelectedFile() const;
    QLineEdit* FieldOf(editor::TDictField field) const;

    TDatabase& db_;
    bool admin_;
    bool editMode_ = false;
    std::int32_t id_ = 0;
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
    QPushButton* okBtn_ = nullptr;
};
