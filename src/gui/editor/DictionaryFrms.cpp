/*
 * Provides three dictionary tabs built on one list frame. Each subclass supplies LoadCells, whose
 * first row is the heading, and keeps the matching records in rows_, so grid row r maps to
 * rows_[r]. Build must run from a subclass constructor, after that subclass's own buttons exist,
 * because it calls the virtual LoadCells and UpdateButtons. Refresh reloads the grid and reselects
 * a row, either by its column-0 key or by position. Done turns a delete result into an error box
 * or a refresh. The add and edit handlers open a modal dialog and reload only when it is accepted.
 */
#include "editor/DictionaryFrms.h"

#include "admin/AdminGrid.h"
#include "db/DataBaseModule.h"
#include "editor/DictionaryDlgs.h"
#include "shell/Icons.h"
#include "shell/MainFrm.h"
#include "shell/MessageBoxes.h"

#include <QAction>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <exception>

using namespace editor;

namespace {
// Converts with QString::fromStdString, which reads the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

// ---------------------------------------------------------------- shared

TDictListFrm::TDictListFrm(TMainFrm* mainFrm, const QIcon& icon) : TTabForm(mainFrm, icon) {
    // The toolbar must exist before AddButton is called, because every action is added to it;
    // subclasses add further buttons to this same toolbar.
    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName("ToolBar");
    toolBar_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    addBtn_ = AddButton("AddBtn", QStringLiteral("Добавить..."));
    editBtn_ = AddButton("EditBtn", QStringLiteral("Править..."));
    delBtn_ = AddButton("DelBtn", QStringLiteral("Удалить..."));
    connect(addBtn_, &QAction::triggered, this, [this] { AddBtnClick(); });
    connect(editBtn_, &QAction::triggered, this, [this] { EditBtnClick(); });
    connect(delBtn_, &QAction::triggered, this, [this] { DelBtnClick(); });
}

// The text-only button style shows the icon text, so the icon text is set to the caption; the
// object name lets the action be found by name.
QAction* TDictListFrm::AddButton(const char* name, const QString& caption) {
    QAction* a = toolBar_->addAction(caption);
    a->setObjectName(QString::fromLatin1(name));
    a->setIconText(caption);
    return a;
}

void TDictListFrm::Build(const QString& title, const QString& hint) {
    setStatusTip(hint);
    std::vector<std::vector<std::string>> heading;
    // The heading is read only to name the columns. A failed read is ignored here and leaves the
    // grid without headers; the Refresh below reports the failure in an error box.
    try {
        heading = LoadCells();
    } catch (const std::exception&) {
    }
    QStringList headers;
    if (!heading.empty())
        for (const auto& h : heading.front()) headers << Q(h);
    grid_ = admingrid::MakeGrid(this, headers);
    QToolBar* nav = admingrid::MakeNavigator(this, grid_);
    // A double-click edits only when the edit button allows it, so it does nothing on an empty
    // grid.
    connect(grid_, &QTableWidget::cellDoubleClicked, this, [this] {
        if (editBtn_->isEnabled()) EditBtnClick();
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(toolBar_);
    layout->addWidget(nav);
    layout->addWidget(grid_, 1);
    SetTitle(title);
    Refresh();
    // The names are what the user reads; the other columns fit their captions.
    if (grid_->columnCount() > 1) {
        // Starts from column 1's current width and widens it to the widest text plus 16 px, capped
        // at 360. A widest text of 200 px gives 216; one of 500 px gives 360.
        int width = grid_->columnWidth(1);
        const QFontMetrics fm = grid_->fontMetrics();
        for (int r = 0; r < grid_->rowCount(); ++r)
            if (const QTableWidgetItem* item = grid_->item(r, 1))
                width = std::max(width, fm.horizontalAdvance(item->text()) + 16);
        grid_->setColumnWidth(1, std::min(width, 360));
    }
    UpdateButtons();
    resize(720, 360);
    ShowChild();
}

int TDictListFrm::CurrentRow() const {
    // Returns -1 when there is no grid, no current row, or the current row lies beyond rowCount_.
    const int r = grid_ ? grid_->currentRow() : -1;
    return r >= 0 && r < rowCount_ ? r : -1;
}

void TDictListFrm::Refresh(const QString& key) {
    std::vector<std::vector<std::string>> cells;
    try {
        cells = LoadCells();
    } catch (const std::exception&) {
        ErrorBox(this, QStringLiteral("Ошибка при чтении справочника из базы данных!"));
        return;
    }
    // The current row is read before setRowCount, so that position can be restored when no key
    // matches.
    const int keep = grid_->currentRow();
    QString locate = key;
    // Row 0 of cells is the heading, so 4 rows of cells give 3 grid rows, and no cells give none.
    rowCount_ = cells.empty() ? 0 : static_cast<int>(cells.size()) - 1;
    grid_->setRowCount(rowCount_);
    int at = -1;
    for (int r = 0; r < rowCount_; ++r) {
        const auto& row = cells[static_cast<std::size_t>(r) + 1];
        for (int c = 0; c < static_cast<int>(row.size()); ++c)
            grid_->setItem(r, c, new QTableWidgetItem(Q(row[static_cast<std::size_t>(c)])));
        // Compares column 0's text with the key; if several rows match, the last one wins.
        if (!locate.isEmpty() && Q(row[0]) == locate) at = r;
    }
    // Falls back to the kept position, or to row 0 when there was no current row (-1).
    admingrid::SelectRow(grid_, at >= 0 ? at : std::max(keep, 0));
}

void TDictListFrm::UpdateButtons() {
    editBtn_->setEnabled(HasRows());
    delBtn_->setEnabled(HasRows());
}

void TDictListFrm::Done(const TDictResult& result, const QString& key, bool keepRow) {
    // A failed result only shows its message; the grid is neither reloaded nor reselected.
    if (!result.Ok) {
        ErrorBox(this, Q(result.Message));
        return;
    }
    // The position is read before Refresh, so keepRow can reselect it afterwards and override the
    // row Refresh chose.
    const int row = grid_->currentRow();
    Refresh(key);
    if (keepRow) admingrid::SelectRow(grid_, row);
    UpdateButtons();
}

// ---------------------------------------------------------------- versions

TVersionsFrm::TVersionsFrm(TMainFrm* mainFrm) : TDictListFrm(mainFrm, WindowIcon(TWindowIcon::Window)) {
    setObjectName("VersionsFrm");
    Build(QStringLiteral("Версии счетчиков"), QStringLiteral("Окно версий"));
}

std::vector<std::vector<std::string>> TVersionsFrm::LoadCells() {
    rows_ = DataBaseModule ? ListVersions(DataBaseModule->Db()) : std::vector<TVersionRow>{};
    return VersionCells(rows_);
}

std::optional<TVersionRow> TVersionsFrm::CurrentVersion() const {
    const int r = CurrentRow();
    // rows_ is bounds-checked too, because CurrentRow checks only against the grid's row count,
    // which comes from the cells.
    if (r < 0 || r >= static_cast<int>(rows_.size())) return std::nullopt;
    return rows_[static_cast<std::size_t>(r)];
}

void TVersionsFrm::AddBtnClick() {
    if (!DataBaseModule) return;
    TAddVersionDlg dlg(this, DataBaseModule->Db());
    if (dlg.exec() != QDialog::Accepted) return;
    Refresh();
    // Refresh gets no key here. Instead the new record is found by its internal ID in the reloaded
    // rows_, whose indexes match the grid rows.
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].VersionInternalID == dlg.VersionInternalID()) admingrid::SelectRow(grid_, static_cast<int>(i));
    UpdateButtons();
}

void TVersionsFrm::EditBtnClick() {
    const auto row = CurrentVersion();
    if (!row || !DataBaseModule) return;
    TAddVersionDlg dlg(this, DataBaseModule->Db());
    dlg.SetEditMode(*row);
    if (dlg.exec() != QDialog::Accepted) return;
    // Reselects the same position, not necessarily the same record.
    const int at = grid_->currentRow();
    Refresh();
    admingrid::SelectRow(grid_, at);
}

void TVersionsFrm::DelBtnClick() {
    const auto row = CurrentVersion();
    if (!row || !DataBaseModule) return;
    if (!AskYesNoCancel(this, Q(VersionDeleteQuestion(row->VersionName)))) return;
    // An empty key together with keepRow reselects the deleted row's position after the reload.
    Done(DeleteVersion(DataBaseModule->Db(), row->VersionInternalID), QString(), true);
}

// ---------------------------------------------------------------- files

TFilesFrm::TFilesFrm(TMainFrm* mainFrm) : TDictListFrm(mainFrm, WindowIcon(TWindowIcon::Window)) {
    setObjectName("FilesFrm");
    // The extra button is added before Build, because Build calls UpdateButtons, which here also
    // enables paramsBtn_.
    toolBar_->addSeparator();
    paramsBtn_ = AddButton("ParamsBtn", QStringLiteral("Параметры файла"));
    connect(paramsBtn_, &QAction::triggered, this, &TFilesFrm::ParamsBtnClick);
    Build(QStringLiteral("Файлы счетчиков"), QStringLiteral("Окно файлов счетчиков"));
}

std::vector<std::vector<std::string>> TFilesFrm::LoadCells() {
    rows_ = DataBaseModule ? ListFiles(DataBaseModule->Db()) : std::vector<TFileRow>{};
    return FileCells(rows_);
}

std::optional<TFileRow> TFilesFrm::CurrentFile() const {
    const int r = CurrentRow();
    if (r < 0 || r >= static_cast<int>(rows_.size())) return std::nullopt;
    return rows_[static_cast<std::size_t>(r)];
}

void TFilesFrm::UpdateButtons() {
    TDictListFrm::UpdateButtons();
    paramsBtn_->setEnabled(HasRows());
}

void TFilesFrm::AddBtnClick() {
    if (!DataBaseModule) return;
    TAddFileDlg dlg(this, DataBaseModule->Db());
    if (dlg.exec() != QDialog::Accepted) return;
    // The new ID is passed as the key, so Refresh selects the row whose column 0 holds that
    // number.
    Refresh(QString::number(dlg.FileID()));
    UpdateButtons();
}

void TFilesFrm::EditBtnClick() {
    const auto row = CurrentFile();
    if (!row || !DataBaseModule) return;
    TAddFileDlg dlg(this, DataBaseModule->Db());
    dlg.SetEditMode(*row);
    if (dlg.exec() != QDialog::Accepted) return;
    // Relocates the edited record by its ID, not by its position.
    Refresh(QString::number(row->FileID));
}

void TFilesFrm::DelBtnClick() {
    const auto row = CurrentFile();
    if (!row || !DataBaseModule) return;
    if (!AskYesNoCancel(this, Q(FileDeleteQuestion(row->FileName)))) return;
    Done(DeleteFile(DataBaseModule->Db(), row->FileID), QString(), true);
}

void TFilesFrm::ParamsBtnClick() {
    const auto row = CurrentFile();
    if (!row) return;
    // Opens a parameters tab for this file. The new frame shows itself through Build, and the
    // pointer is not kept here.
    new TDefaultParamFrm(MainFrm(), row->FileID, Q(row->FileName));
}

// ---------------------------------------------------------------- parameters

TDefaultParamFrm::TDefaultParamFrm(TMainFrm* mainFrm, std::optional<std::int32_t> fileID, const QString& fileName)
    : TDictListFrm(mainFrm, WindowIcon(TWindowIcon::Window)), fileID_(fileID) {
    setObjectName("DefaultParamFrm");
    Build(fileID ? QStringLiteral("Параметры по умолчанию файла ") + fileName : QStringLiteral("Параметры по умолчанию"),
          QStringLiteral("Окно параметров"));
}

std::vector<std::vector<std::string>> TDefaultParamFrm::LoadCells() {
    rows_ = DataBaseModule ? ListParams(DataBaseModule->Db(), fileID_) : std::vector<TParamListRow>{};
    return ParamCells(rows_);
}

std::optional<TParamRow> TDefaultParamFrm::CurrentParam() const {
    const int r = CurrentRow();
    if (r < 0 || r >= static_cast<int>(rows_.size())) return std::nullopt;
    // Each list row wraps the record in Row, and only that part is handed to the dialog and to
    // delete.
    return rows_[static_cast<std::size_t>(r)].Row;
}

void TDefaultParamFrm::UpdateButtons() {
    // Replaces the base rules instead of extending them: adding and deleting need the built-in
    // administrator, while editing needs only rows.
    const bool admin = MainFrm()->SessionUser().BuiltInAdministrator;
    addBtn_->setEnabled(admin);
    editBtn_->setEnabled(HasRows());
    delBtn_->setEnabled(admin && HasRows());
}

void TDefaultParamFrm::AddBtnClick() {
    // The enabled state is checked again because the handler is public and can be called without
    // the button.
    if (!DataBaseModule || !addBtn_->isEnabled()) return;
    TAddParamDlg dlg(this, DataBaseModule->Db(), true);
    if (dlg.exec() != QDialog::Accepted) return;
    Refresh(QString::number(dlg.ParamID()));
    UpdateButtons();
}

void TDefaultParamFrm::EditBtnClick() {
    const auto row = CurrentParam();
    if (!row || !DataBaseModule) return;
    TAddParamDlg dlg(this, DataBaseModule->Db(), MainFrm()->SessionUser().BuiltInAdministrator);
    dlg.SetEditMode(*row);
    if (dlg.exec() != QDialog::Accepted) return;
    Refresh(QString::number(row->ParamID));
}

void TDefaultParamFrm::DelBtnClick() {
    const auto row = CurrentParam();
    // As in AddBtnClick, a disabled delete button also blocks a direct call.
    if (!row || !DataBaseModule || !delBtn_->isEnabled()) return;
    if (!AskYesNoCancel(this, Q(ParamDeleteQuestion(row->ParamName)))) return;
    Done(DeleteParam(DataBaseModule->Db(), row->ParamID), QString(), true);
}
