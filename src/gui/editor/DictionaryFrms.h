#pragma once
// The dictionary windows: meter versions, meter areas ("files") and parameters. Each
// is a read-only grid with the record navigator and the add, edit and delete buttons.
#include "editor/DictionaryAdmin.h"
#include "shell/TabForm.h"

#include <QString>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QTableWidget;
class QToolBar;

// The part the three windows share.
class TDictListFrm : public TTabForm {
    Q_OBJECT
public:
    TDictListFrm(TMainFrm* mainFrm, const QIcon& icon);

    bool HasRows() const override { return rowCount_ > 0; }
    QTableWidget* DBGrid() const { return grid_; }
    QAction* AddBtn() const { return addBtn_; }
    QAction* EditBtn() const { return editBtn_; }
    QAction* DelBtn() const { return delBtn_; }
    // Reloads the rows and selects the one with `key` in column 0 (else the current row).
    void Refresh(const QString& key = QString());
    virtual void UpdateButtons();
    virtual void AddBtnClick() = 0;
    virtual void EditBtnClick() = 0;
    virtual void DelBtnClick() = 0;

protected:
    // The grid's cells, heading row first.
    virtual std::vector<std::vector<std::string>> LoadCells() = 0;
    int CurrentRow() const;
    QAction* AddButton(const char* name, const QString& caption);
    // Shows `result`'s message on failure; refreshes on success (locating `key`).
    void Done(const editor::TDictResult& result, const QString& key, bool keepRow = false);
    void Build(const QString& title, const QString& hint);

    QToolBar* toolBar_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QAction* addBtn_ = nullptr;
    QAction* editBtn_ = nullptr;
    QAction* delBtn_ = nullptr;
    int rowCount_ = 0;
};

class TVersionsFrm : public TDictListFrm {
    Q_OBJECT
public:
    explicit TVersionsFrm(TMainFrm* mainFrm);
    std::optional<TVersionRow> CurrentVersion() const;
    void AddBtnClick() override;
    void EditBtnClick() override;
    void DelBtnClick() override;

protected:
    std::vector<std::vector<std::string>> LoadCells() override;

private:
    std::vector<TVersionRow> rows_;
};

class TFilesFrm : public TDictListFrm {
    Q_OBJECT
public:
    explicit TFilesFrm(TMainFrm* mainFrm);
    std::optional<TFileRow> CurrentFile() const;
    QAction* ParamsBtn() const { return paramsBtn_; }
    void UpdateButtons() override;
    void AddBtnClick() override;
    void EditBtnClick() override;
    void DelBtnClick() override;
    void ParamsBtnClick();

protected:
    std::vector<std::vector<std::string>> LoadCells() override;

private:
    std::vector<TFileRow> rows_;
    QAction* paramsBtn_ = nullptr;
};

class TDefaultParamFrm : public TDictListFrm {
    Q_OBJECT
public:
    // All parameters, or those of one area.
    TDefaultParamFrm(TMainFrm* mainFrm, std::optional<std::int32_t> fileID = std::nullopt,
                     const QString& fileName = QString());
    std::optional<TParamRow> CurrentParam() const;
    void UpdateButtons() override;
    void AddBtnClick() override;
    void EditBtnClick() override;
    void DelBtnClick() override;

protected:
    std::vector<std::vector<std::string>> LoadCells() override;

private:
    std::optional<std::int32_t> fileID_;
    std::vector<editor::TParamListRow> rows_;
};
