#pragma once
// The meter parameter editor: one tab page per settings area of the meter with its
// parameters and values, and the dialog that edits one parameter and shows its history.
#include "editor/ParamEditor.h"
#include "shell/TabForm.h"

#include <QDialog>
#include <functional>
#include <vector>

class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QProgressDialog;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimeEdit;

class TEditParamDlg : public QDialog {
    Q_OBJECT
public:
    // `param` is edited in place (not owned).
    TEditParamDlg(QWidget* parent, std::int32_t counterID, TCounterParam& param, bool readOnly);

    // Fills the editor chosen by the parameter's type and the history grid.
    void ShowParam();
    void OKBtnClick();
    void DeleteBtnClick();

    QLineEdit* Edit() const { return edit_; }
    QComboBox* ComboBox() const { return combo_; }
    QDateTimeEdit* DateTimeEdit() const { return dateEdit_; }
    QTimeEdit* TimeDateEdit() const { return timeEdit_; }
    QTableWidget* StringGrid() const { return history_; }
    QPushButton* OKBtn() const { return okBtn_; }
    QPushButton* DeleteBtn() const { return deleteBtn_; }
    QLabel* TimeLabel() const { return timeLabel_; }
    bool HasHistory() const { return hasHistory_; }
    // True once OK or "Удалить" stored a value; a dialog closed after only looking
    // (a read-only parameter, a type without an editor) stored nothing.
    bool Stored() const { return stored_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The value as the editor of the type shows it, in the text form SetEditedValue takes.
    std::string EditorValueText() const;

    std::int32_t counterID_;
    TCounterParam& param_;
    bool readOnly_;
    bool hasHistory_ = false;
    bool stored_ = false;
    editor::TEditorKind kind_;
    QLineEdit* edit_ = nullptr;
    QComboBox* combo_ = nullptr;
    QDateTimeEdit* dateEdit_ = nullptr;
    QTimeEdit* timeEdit_ = nullptr;
    QLabel* valueLabel_ = nullptr;
    QLabel* timeLabel_ = nullptr;
    QTableWidget* history_ = nullptr;
    QPushButton* okBtn_ = nullptr;
    QPushButton* deleteBtn_ = nullptr;
};

class TCounterParamDlg : public TTabForm {
    Q_OBJECT
public:
    explicit TCounterParamDlg(TMainFrm* mainFrm);

    // The caption of a meter's window: its name and factory number (two meters may
    // share a name).
    static QString TitleFor(const TCounterStat& counter);
    // The window of the meter with this id, brought forward; false when none is open.
    // Windows are told apart by the meter's id, never by its caption.
    static bool BringForward(TMainFrm* mainFrm, std::int32_t counterID);
    std::int32_t CounterID() const { return editor_.Counter().CounterID; }
    TChildKind ChildKind() const override { return TChildKind::CounterParams; }
    bool HasRows() const override { return !editor_.Pages.empty(); }
    // The pages' grids for "Экспортировать в MS Excel", rebuilt on each call.
    const TReport* ExportTables() const override;

    // Builds the pages and loads the values; failures keep the pages built so far.
    void SetCounter(const TCounterStat& counter);
    void EditBtnClick();
    void OKBtnClick();

    // The pages as report tables, for printing and the grid export.
    TReport Report() const { return editor_.BuildReport(); }
    // Builds the printed pages under "Генерация страниц печати" (its Cancel stops
    // between pages), then the preview and printing. True when something was printed.
    bool PrintReport();
    // Hears the "Генерация страниц печати" dialog once it is on screen (the window
    // tests look at it and cancel it there).
    static inline std::function<void(QProgressDialog*)> PrintProgressShown;
    // The grid export of the pages ("Экспортировать в MS Excel").
    void ExportReport();

    editor::TCounterParamEditor& Editor() { return editor_; }
    QTabWidget* PageControl() const { return pages_; }
    QTableWidget* Grid(int page) const;
    QPushButton* OKBtn() const { return okBtn_; }
    QPushButton* EditBtn() const { return editBtn_; }

private:
    void FillGrid(int page);

    editor::TCounterParamEditor editor_;
    QTabWidget* pages_ = nullptr;
    std::vector<QTableWidget*> grids_;
    QPushButton* okBtn_ = nullptr;
    QPushButton* editBtn_ = nullptr;
    mutable TReport exportReport_;
};
