#pragma once
// "Импорт базы данных…": the built-in administrator chooses an old office's database
// folder, sees what a dry run found, confirms, and watches the import in the job
// dialog. The core decides everything; the window shows its report cells.
#include "import/ParadoxImport.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class TMainFrm;

class TImportParadoxDlg : public QDialog {
    Q_OBJECT
public:
    TImportParadoxDlg(QWidget* parent, TDatabase& db);

    QLineEdit* FolderEdit() const { return folder_; }
    QPushButton* CheckBtn() const { return check_; }
    QPushButton* ImportBtn() const { return import_; }
    QTableWidget* ReportGrid() const { return grid_; }
    QLabel* SummaryLabel() const { return summary_; }
    const TImportReport& LastReport() const { return report_; }

private:
    void BrowseBtnClick();
    void CheckBtnClick();
    void ImportBtnClick();
    // Runs the import (or its dry run) in the job dialog; false when it never ran.
    bool Run(bool dryRun);
    void ShowReport();

    TDatabase& db_;
    QLineEdit* folder_ = nullptr;
    QPushButton* check_ = nullptr;
    QPushButton* import_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QLabel* summary_ = nullptr;
    TImportReport report_;
    QString checkedFolder_;  // the folder the last clean dry run was made of
};

// Adds "Импорт базы данных…" to the administration menu for the built-in administrator.
void AddImportCommand(TMainFrm& mainFrm);
