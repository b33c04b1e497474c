// update: the check, the resumable download and the install step of the program
// update, for machines without a display. No login, no database, no port.
#include "Cli.h"

#include "shell/Configuration.h"
#include "shell/Globals.h"
#include "shell/ProgramHome.h"
#include "update/Updater.h"

#include <iostream>

namespace {

using update::TDownloadStatus;

constexpr const char* kStoppedText = "Загрузка остановлена пользователем; повторный запуск продолжит ее с места остановки";

int NoStrayArguments(const cli::Context& ctx) {
    if (!ctx.Args.empty()) return cli::Fail(cli::kUsage, "Лишний параметр: " + ctx.Args.front());
    return cli::kOk;
}

// The check as the window runs it; kOk with `result` filled, else the exit status.
int Check(cli::Context& ctx, update::TCheckResult& result) {
    if (!Configuration) return cli::Fail(cli::kFailed, "Конфигурация не загружена");
    ctx.Job.SetStepText("Проверка наличия обновлений");
    result = update::CheckForUpdate(Configuration->UpdatePath, update::UpdateFolder(ProgramHome()),
                                    Configuration->MajorVersion, ctx.Job);
    if (!ctx.Job.Quiet) std::cerr << "\n";  // ends the progress line
    if (result.Status == TDownloadStatus::Stopped) return cli::Fail(cli::kCancelled, "Проверка обновлений остановлена пользователем");
    if (!result.Ok()) return cli::Fail(cli::kFailed, "Не удалось проверить наличие обновлений: " + result.ErrorText);
    return cli::kOk;
}

int RunCheck(cli::Context& ctx) {
    if (int rc = NoStrayArguments(ctx); rc != cli::kOk) return rc;
    update::TCheckResult result;
    if (int rc = Check(ctx, result); rc != cli::kOk) return rc;
    std::cout << "ProgramVersion\tFileVersion\n"
              << Configuration->MajorVersion << "\t" << result.Description.FileVersion << "\n";
    std::cerr << (result.Newer ? update::kNewVersionText : update::kUpToDateText) << "\n";
    if (result.Newer && update::UpdatesComeWithPackage(update::DefaultUpdateTarget()))
        std::cerr << update::kPackageUpdateText << "\n";
    return cli::kOk;
}

int RunDownload(cli::Context& ctx) {
    const bool yes = cli::TakeFlag(ctx.Args, "--yes");
    std::string target = cli::TakeOption(ctx.Args, "--target").value_or(update::DefaultUpdateTarget());
    if (int rc = NoStrayArguments(ctx); rc != cli::kOk) return rc;
    if (target.empty() || target.front() != '/') return cli::Fail(cli::kUsage, "--target: нужен полный путь к файлу программы");
    // A package install offers no download: the package manager brings new versions.
    if (update::UpdatesComeWithPackage(target)) return cli::Fail(cli::kFailed, update::kPackageUpdateText);
    update::TCheckResult check;
    if (int rc = Check(ctx, check); rc != cli::kOk) return rc;
    if (!check.Newer) {
        std::cerr << update::kUpToDateText << "\n";
        return cli::kOk;
    }
    std::cerr << update::kNewVersionText << " (" << check.Description.FileVersion << ")\n";
    const std::string question = "Загрузить новую версию программы?";
    ctx.Job.AssumeYes = yes;
    if (!ctx.Job.Confirm(update::kUpdateTitle, question))
        return cli::Fail(cli::kUsage, question + "\nКоманда не выполнена: подтвердите ее параметром --yes");

    ctx.Job.JobContext::SetOverall(0, 0);  // the description's bar ends with the check
    ctx.Job.SetStepText("Загрузка обновления");
    const auto result = update::DownloadUpdate(check.Description, update::UpdateFolder(ProgramHome()), target, ctx.Job);
    if (!ctx.Job.Quiet) std::cerr << "\n";
    if (result.Status == TDownloadStatus::Stopped) return cli::Fail(cli::kCancelled, kStoppedText);
    if (!result.Ok()) return cli::Fail(cli::kFailed, "Обновление не загружено: " + result.ErrorText);
    std::cout << "Target\tFileVersion\tSize\tSha256\n"
              << result.Pending.Target << "\t" << result.Pending.Version << "\t" << result.Pending.Size << "\t"
              << result.Pending.Sha256 << "\n";
    std::cerr << "Обновление загружено и будет установлено при следующем запуске программы "
                 "(без окна: olmar-cli update apply)\n";
    return cli::kOk;
}

int RunApply(cli::Context& ctx) {
    if (int rc = NoStrayArguments(ctx); rc != cli::kOk) return rc;
    const auto result = update::InstallPendingUpdate(update::UpdateFolder(ProgramHome()));
    switch (result.Status) {
        case update::TInstallStatus::Nothing:
            std::cerr << "Загруженного обновления нет\n";
            return cli::kOk;
        case update::TInstallStatus::Installed:
            std::cout << "Target\n" << result.Target << "\n";
            std::cerr << result.Text << "\n";
            return cli::kOk;
        case update::TInstallStatus::Failed: break;
    }
    return cli::Fail(cli::kFailed, result.Text);
}

int Run(cli::Context& ctx) {
    if (ctx.Args.empty()) return cli::Fail(cli::kUsage, "Укажите действие: check, download или apply (olmar-cli update --help)");
    const std::string action = ctx.Args.front();
    ctx.Args.erase(ctx.Args.begin());
    if (action == "check") return RunCheck(ctx);
    if (action == "download") return RunDownload(ctx);
    if (action == "apply") return RunApply(ctx);
    return cli::Fail(cli::kUsage, "Неизвестное действие: " + action + " (check, download или apply)");
}

}  // namespace

OLMAR_CLI_COMMAND({"update", "check for, download and install a newer build of the program",
                   "olmar-cli update check\n"
                   "  Fetches the description from UpdatePath and prints the running and the offered\n"
                   "  version (TSV); stderr says whether a newer build is offered.\n"
                   "olmar-cli update download [--yes] [--target FILE]\n"
                   "  Checks, then downloads the offered build when it is newer (--yes confirms), into\n"
                   "  Updates/ of the program home, resuming a download stopped earlier. A verified build\n"
                   "  is installed over FILE (default: olmar beside olmar-cli) at the next start of the\n"
                   "  program. Ctrl+C stops and keeps the part already downloaded. A program installed\n"
                   "  from a package is not downloaded (exit 1): its package brings new versions.\n"
                   "olmar-cli update apply\n"
                   "  Installs a downloaded build now, as the program does at its start; the previous\n"
                   "  program is kept as FILE.bak.\n"
                   "Exit status: 0 success (also when there is nothing to do), 1 failure, 2 usage or an\n"
                   "unconfirmed download, 3 stopped with Ctrl+C.",
                   false, false, Run});
