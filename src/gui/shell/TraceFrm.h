#pragma once
// The exchange with a meter read back from a byte log: a table of frames with their
// decoded fields and faults, narrowed by command or to the faults, with a jump to
// the first fault. The decoding and the cells are the core's (link/ProtocolTrace.h),
// the same olmar-cli trace prints.
#include "link/ProtocolTrace.h"
#include "shell/TabForm.h"

#include <QAbstractTableModel>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QTableView;

class TTraceModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TTraceModel(QObject* parent) : QAbstractTableModel(parent) {}
    void SetTrace(linktrace::TTrace trace);
    void SetFilter(const linktrace::TTraceFilter& filter);
    const linktrace::TTrace& Trace() const { return trace_; }
    // The trace row shown in table row `row`.
    const linktrace::TTraceRow& RowAt(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void Refilter();
    linktrace::TTrace trace_;
    linktrace::TTraceFilter filter_;
    std::vector<std::size_t> shown_;  // trace rows that pass the filter
};

class TTraceFrm : public TTabForm {
    Q_OBJECT
public:
    explicit TTraceFrm(TMainFrm* mainFrm);

    // Reads and shows a log; false (and the reason in an error box) when it cannot be read.
    bool OpenLog(const QString& path);
    void OpenProgramLogClick();
    void OpenFileClick();
    // Selects the first fault row of what is shown; false when there is none.
    bool FirstErrorClick();
    bool NextErrorClick();

    QComboBox* CommandBox() const { return commandBox_; }
    QCheckBox* FaultsOnlyBox() const { return faultsOnly_; }
    QAction* FirstErrorBtn() const { return firstErrorBtn_; }
    QAction* NextErrorBtn() const { return nextErrorBtn_; }
    QAction* ProgramLogBtn() const { return programLogBtn_; }
    QTableView* Grid() const { return grid_; }
    TTraceModel* Model() const { return model_; }
    QString StatusText() const;
    QString LogPath() const { return path_; }

private:
    void ApplyFilter();
    void FillCommands();
    void FitColumns();
    bool JumpToFault(int fromRow);

    TTraceModel* model_ = nullptr;
    QTableView* grid_ = nullptr;
    QComboBox* commandBox_ = nullptr;
    QCheckBox* faultsOnly_ = nullptr;
    QAction* programLogBtn_ = nullptr;
    QAction* openBtn_ = nullptr;
    QAction* firstErrorBtn_ = nullptr;
    QAction* nextErrorBtn_ = nullptr;
    QLabel* status_ = nullptr;
    QString path_;
};

// Puts "Журнал обмена со счетчиком..." into the main window's setup menu.
void AddTraceCommand(TMainFrm& mainFrm);
