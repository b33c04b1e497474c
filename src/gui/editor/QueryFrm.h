/*
 * Declares the SQL query window and its table model. TQueryModel owns the TQueryCursor and exposes
 * it by reference so the window can open it, which must be done inside Reset. The window owns the
 * model and keeps pointers to its child widgets for callers.
 */
#pragma once
// The SQL query window: the administrator's statement run once, its result in a grid shown page
// by page, and the current record in the status bar.
#include "editor/QueryCursor.h"
#include "shell/TabForm.h"

#include <QAbstractTableModel>

class QAction;
class QStatusBar;
class QTableView;
class QTextEdit;

class TQueryModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TQueryModel(QObject* parent) : QAbstractTableModel(parent) {}
    // Changing the cursor through this reference outside Reset leaves views out of step with the
    // model.
    editor::TQueryCursor& Cursor() { return cursor_; }
    // Runs `change` between beginResetModel and endResetModel; use it for any change that replaces
    // the cursor's rows or columns.
    void Reset(const std::function<void()>& change);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    editor::TQueryCursor cursor_;
};

class TQueryFrm : public TTabForm {
    Q_OBJECT
public:
    explicit TQueryFrm(TMainFrm* mainFrm);
    ~TQueryFrm() override;

    void QueryBtnClick();

    QAction* QueryBtn() const { return queryBtn_; }
    QTextEdit* RichEdit() const { return edit_; }
    QTableView* DBGrid() const { return grid_; }
    QStatusBar* StatusBar() const { return status_; }
    TQueryModel* Model() const { return model_; }

private:
    void ShowPosition();

    QAction* queryBtn_ = nullptr;
    QTextEdit* edit_ = nullptr;
    QTableView* grid_ = nullptr;
    QStatusBar* status_ = nullptr;
    TQueryModel* model_ = nullptr;
};
