/*
 * Declares four windows over the programmer register. TProgramersFrm is a tab whose grid shows
 * rows_ and which carries the four actions Add, Edit, Del and Register. TAddProgramerDlg edits an
 * id, a name and a Z number against a TDatabase. TProgramerRegisterFrm is a tab with a grid for
 * one programmer id. TProgramerTaskDlg keeps a list of task items, each with an on/off mark. Each
 * window hands out raw pointers to its widgets through accessors.
 */
#pragma once
// The handheld programmer windows: the device list with its buttons, the add/edit
// dialog, the journal of a device's jobs and the task dialog that assigns meters.
// They only show what the programmer register (programmer/ProgrammerRegistry.h) says.
#include "programmer/ProgrammerRegistry.h"
#include "shell/TabForm.h"

#include <QDialog>
#include <cstdint>
#include <optional>
#include <vector>

// Forward declarations are enough here because the classes below hold only pointers to these
// widgets, which keeps the Qt widget headers out of every file that includes this one.
class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;
class QToolBar;
class QTreeWidget;

class TProgramersFrm : public TTabForm {
    Q_OBJECT
public:
    explicit TProgramersFrm(TMainFrm* mainFrm);

    static QString Title() { return QStringLiteral("Устройства смены параметров (Оптопорты)"); }
    TChildKind ChildKind() const override { return TChildKind::Programmers; }
    // Answers from rows_ alone, so it reflects the list as stored there, not what the grid
    // currently displays.
    bool HasRows() const override { return !rows_.empty(); }
    // Returns a copy wrapped in optional, which is empty when there is no current programmer.
    std::optional<TProgrammerRow> CurrentProgrammer() const;
    bool Refresh(std::int32_t locateID = 0);
    void UpdateButtons();

    QTableWidget* DBGrid() const { return grid_; }
    QAction* AddBtn() const { return addBtn_; }
    QAction* EditBtn() const { return editBtn_; }
    QAction* DelBtn() const { return delBtn_; }
    QAction* RegisterBtn() const { return registerBtn_; }

    void AddBtnClick();
    void EditBtnClick();
    void DelBtnClick();
    void RegisterBtnClick();

private:
    std::vector<TProgrammerRow> rows_;
    QTableWidget* grid_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QAction* addBtn_ = nullptr;
    QAction* editBtn_ = nullptr;
    QAction* delBtn_ = nullptr;
    QAction* registerBtn_ = nullptr;
};

class TAddProgramerDlg : public QDialog {
    Q_OBJECT
public:
    TAddProgramerDlg(QWidget* parent, TDatabase& db);
    // Edit mode for `row`: the id cannot be changed, the update is keyed by it.
    void SetEditMode(const TProgrammerRow& row);

    QLineEdit* IDEdit() const { return idEdit_; }
    QLineEdit* NameEdit() const { return nameEdit_; }
    QLineEdit* ZNumberEdit() const { return zEdit_; }
    QPushButton* OKBtn() const { return okBtn_; }
    // Returns id_, which starts at 0 until the dialog sets it.
    std::int32_t ProgrammerID() const { return id_; }

    void IDEditChange();
    void OKBtnClick();

private:
    // A reference, so the TDatabase passed to the constructor must outlive the dialog.
    TDatabase& db_;
    // Starts false, so a freshly built dialog is not in edit mode until SetEditMode is called.
    bool edit_ = false;
    std::int32_t id_ = 0;
    QLineEdit* idEdit_ = nullptr;
    QLineEdit* nameEdit_ = nullptr;
    QLineEdit* zEdit_ = nullptr;
    QLabel* idLabel_ = nullptr;
    QPushButton* okBtn_ = nullptr;
};

class TProgramerRegisterFrm : public TTabForm {
    Q_OBJECT
public:
    explicit TProgramerRegisterFrm(TMainFrm* mainFrm);
    void SetProgrammer(std::int32_t programmerID);
    std::int32_t ProgrammerID() const { return programmerID_; }
    bool HasRows() const override;
    QTableWidget* DBGrid() const { return grid_; }

private:
    // Starts at 0 until SetProgrammer stores an id; ProgrammerID reports it as stored.
    std::int32_t programmerID_ = 0;
    QTableWidget* grid_ = nullptr;
};

class TProgramerTaskDlg : public QDialog {
    Q_OBJECT
public:
    TProgramerTaskDlg(QWidget* parent, TDatabase& db);
    void SetProgrammer(std::int32_t programmerID);

    QTreeWidget* CountersListView() const { return counters_; }
    QTreeWidget* FilesListView() const { return files_; }
    QPushButton* OnBtn() const { return onBtn_; }
    QPushButton* OffBtn() const { return offBtn_; }
    QPushButton* OKBtn() const { return okBtn_; }
    // Marks as shown (true = assigned), in list order.
    std::vector<bool> Marks() const;

    void CountersListViewClick();
    // On and Off share one path: both mark the selection through MarkSelected and differ only in
    // the flag passed.
    void OnBtnClick() { MarkSelected(true); }
    void OffBtnClick() { MarkSelected(false); }
    void OKBtnClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void MarkSelected(bool on);
    void SetMark(int index, bool on);

    // Held by reference like in the add dialog, so the database must outlive this dialog as well.
    TDatabase& db_;
    // Starts at 0 until SetProgrammer is called.
    std::int32_t programmerID_ = 0;
    std::vector<TProgTaskItem> items_;
    QTreeWidget* counters_ = nullptr;
    QTreeWidget* files_ = nullptr;
    QPushButton* onBtn_ = nullptr;
    QPushButton* offBtn_ = nullptr;
    QPushButton* okBtn_ = nullptr;
};
