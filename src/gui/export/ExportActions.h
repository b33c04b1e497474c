#pragma once
// The main window's export commands: a report window into a workbook, the
// parametrization protocol, the Vetrel file and the protocol settings.
#include <QString>

#include <functional>

class QWidget;
class TMainFrm;
struct TCounterRow;

namespace exportgui {

// Asks for the file to write (the overwrite question included); empty when the
// user cancelled. Replaced by the window tests.
extern std::function<QString(QWidget* parent, const QString& caption, const QString& suggested)> AskSaveFileName;
// Opens a written document with the desktop's default program where a display
// exists; replaced by the window tests.
extern std::function<void(const QString& path)> OpenDocument;

// "Экспортировать в MS Excel" on the active report window.
void ExportToExcel(TMainFrm* main);
// The protocol of `meter`, once the session (when asked for) went well.
void MakeProtocol(TMainFrm* main, const TCounterRow& meter);
// "Экспортировать в Vetrel..." on the meter list's current meter.
void ExportToVetrel(TMainFrm* main);
// "Настройки параметризации...".
void ParametrizationOptions(TMainFrm* main);

}  // namespace exportgui
