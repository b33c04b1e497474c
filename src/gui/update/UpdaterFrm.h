#pragma once
// "Проверка наличия обновлений": checks the server for a newer build, downloads it
// (continuing a stopped download) and leaves it to be installed at the next start.
// Not modal and on top of the other windows; each command opens a new one, freed
// when it closes. The transfer runs in the window's own event handler and lets the
// event loop run between blocks, so "Остановить" and the main window stay usable.
#include "shell/JobContext.h"
#include "update/Updater.h"

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

class TUpdaterFrm : public QDialog, public JobContext {
    Q_OBJECT
public:
    explicit TUpdaterFrm(QWidget* parent = nullptr);

    void SetProgramVersion(int version) { ProgramVersion = version; }
    void SetUpdateAddress(const QString& address);
    // The program file a downloaded build replaces (the desktop program by default).
    void SetUpdateTarget(const std::string& target) { target_ = target; }
    // What "Да" to the restart question does; by default the program ends and starts again.
    std::function<void()> OnRestart;

    int ProgramVersion = 0;
    std::string UpdateFolder;
    QLineEdit* Edit1;
    QProgressBar* ProgressBar1;
    QPushButton* Button1;  // "Обновить"
    QPushButton* Button2;  // "Остановить"
    QPushButton* Button3;  // "Проверить"
    QLabel* FileLabel;     // "Файл", hidden
    QLabel* StatusLabel;   // what the window is doing, or why the last step failed

    // The job's context: the bar in bytes, the event loop between blocks.
    void SetOverall(int position, int maximum) override;
    void Pump() override;

    void Button3Click();
    void Button1Click();
    void Button2Click();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    update::TUpdateDescription offered_;
    std::string target_;
    bool busy_ = false;
    bool closeWhenDone_ = false;
};
