#pragma once
// A report grid on screen: a read-only table view over the cells of one TReportTable,
// its fixed rows and columns drawn as headings, and the tab-separated copy of a
// selection that the report windows put on the clipboard.
#include "reports/ReportTable.h"

#include <QAbstractTableModel>
#include <QTableView>

class TReportTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TReportTableModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}
    void SetTable(TReportTable table);
    const TReportTable& Table() const { return table_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    TReportTable table_;
};

class TReportGrid : public QTableView {
    Q_OBJECT
public:
    explicit TReportGrid(QWidget* parent = nullptr);
    void SetTable(TReportTable table, int rowHeight = 20);
    const TReportTable& Table() const { return model_->Table(); }
    // Columns 1.. and rows 1.. (the data cells).
    void SelectData();
    // "row\tcell\t...\r\n" for every row of the selection's bounding range; "" without one.
    QString SelectionText() const;

private:
    TReportTableModel* model_;
};
