#include "shell/GuiStartup.h"

#include "shell/Icons.h"
#include "shell/MainFrm.h"
#include "shell/Configuration.h"
#include "shell/ProgramHome.h"
#include "shell/SplashScreenFrm.h"
#include "shell/Translations.h"
#include "update/Updater.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>
#include <memory>
#include <unistd.h>

namespace {
bool restartRequested = false;

// A verified update downloaded earlier replaces the program before anything else
// runs; the new build then starts in place of this one. The text of a failed
// install is returned to be shown once there is an application.
std::string InstallPendingUpdate(char** argv) {
    // Before the configuration is loaded: the version to beat is the higher of this
    // build's and the one the ini has recorded.
    const std::int32_t running =
        update::InstalledProgramVersion(ProgramHome() + "Olmar32.ini", TConfiguration::CurrentMajorVersion);
    const auto result = update::InstallPendingUpdate(update::UpdateFolder(ProgramHome()), update::ProgramTrust(running));
    if (result.Status == update::TInstallStatus::Installed && result.Target == update::DefaultUpdateTarget())
        execv(result.Target.c_str(), argv);  // returns only on failure: the old build runs on
    return result.Status == update::TInstallStatus::Failed ? result.Text : std::string();
}
}  // namespace

void RequestProgramRestart() {
    restartRequested = true;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* main = qobject_cast<TMainFrm*>(w)) {
            // The main window may refuse (a logout the user cancelled): then no restart.
            if (!main->close()) {
                restartRequested = false;
                return;
            }
            break;
        }
    QApplication::quit();
}

void TGuiStartupUi::ShowStep(const std::string& text) {
    if (splash_) splash_->ShowStep(QString::fromStdString(text));
}

void TGuiStartupUi::ShowMessage(const std::string& text) {
    QMessageBox::information(nullptr, QApplication::applicationDisplayName(), QString::fromStdString(text));
}

bool TGuiStartupUi::AskIgnore(const std::string& text) {
    const auto answer = QMessageBox::critical(nullptr, QApplication::applicationDisplayName(),
                                              QString::fromStdString(text), QMessageBox::Ok | QMessageBox::Ignore,
                                              QMessageBox::Ok);
    return answer == QMessageBox::Ignore;
}

void TGuiStartupUi::ShowFatal(const std::string& text) {
    QMessageBox::critical(nullptr, QStringLiteral("Ольмар"), QString::fromStdString(text));
}

int RunOlmar(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

    TGuiStartupUi ui(nullptr);
    TStartup startup(ui);
    startup.EvaluateCommandLine(args);                        // 1
    const std::string updateFailure = InstallPendingUpdate(argv);
    QApplication app(argc, argv);                             // 2
    InstallRussianTranslations();                             // Qt's own dialogs speak Russian too
    if (!updateFailure.empty())
        QMessageBox::warning(nullptr, QString::fromUtf8(update::kUpdateTitle), QString::fromStdString(updateFailure));
    auto splash = std::make_unique<TSplashScreenFrm>();       // 3
    splash->setWindowTitle(QStringLiteral("Ольмар"));
    splash->show();
    splash->repaint();
    ui.SetSplash(splash.get());
    ui.ShowStep("Инициализация программы...");
    QApplication::setApplicationDisplayName(QStringLiteral("Ольмар"));  // 4
    QApplication::setWindowIcon(ProgramIcon());
    int rc = 0;
    try {
        // An installed program keeps each user's files in the user's own home.
        if (std::string error; !EnsureProgramHome(error)) {
            ui.SetSplash(nullptr);
            splash.reset();
            ui.ShowFatal(error);
            return 1;
        }
        if (!startup.LoadConfiguration(ProgramHome())) return 1;  // 5-7
        if (!startup.OpenPort()) return 0;                         // 8-10: OK ends the program
        if (!startup.OpenDatabase()) { startup.Shutdown(); return 1; }  // 11
        if (!startup.CreateSessions()) { startup.Shutdown(); return 1; }  // 12
        ui.ShowStep("Загрузка программы...");                    // 13
        auto main = std::make_unique<TMainFrm>();
        ui.SetSplash(nullptr);
        splash.reset();                                           // 14
        main->showMaximized();
        rc = app.exec();                                          // 15
        startup.Shutdown();
        if (restartRequested) {
            const std::string program = update::DefaultUpdateTarget();
            execv(program.c_str(), argv);
        }
    } catch (const std::exception& e) {
        // An unexpected failure must not vanish: say what it was, then end.
        ui.SetSplash(nullptr);
        splash.reset();
        ui.ShowFatal(std::string("Непредвиденная ошибка при запуске программы: ") + e.what());
        startup.Shutdown();
        return 1;
    }
    return rc;
}
