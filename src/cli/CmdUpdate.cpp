// update: the check, the resumable download and the install step of the program
// update, for machines without a display. No login, no database, no port.
#include "Cli.h"

#include "shell/Configuration.h"
#include "shell/Globals.h"
#include "shell/ProgramHome.h"
#include "update/Signature.h"
#include "update/Updater.h"

#include <algorithm>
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
    // Every action that calls Check needs the configuration for the update path and the major
    // version.
    if (!Configuration) return cli::Fail(cli::kFailed, "Конфигурация не загружена");
    ctx.Job.SetStepText("Проверка наличия обновлений");
    result = update::CheckForUpdate(Configuration->UpdatePath, update::UpdateFolder(ProgramHome()),
                                    Configuration->MajorVersion, ctx.Job);
    // A newline ends the progress line that the job keeps on stderr, so later messages start on a
    // fresh line.
    if (!ctx.Job.Quiet) std::cerr << "\n";  // ends the progress line
    // A user stop is reported as kCancelled, separately from a failed check.
    if (result.Status == TDownloadStatus::Stopped) return cli::Fail(cli::kCancelled, "Проверка обновлений остановлена пользователем");
    if (!result.Ok()) return cli::Fail(cli::kFailed, "Не удалось проверить наличие обновлений: " + result.ErrorText);
    return cli::kOk;
}

int RunCheck(cli::Context& ctx) {
    if (int rc = NoStrayArguments(ctx); rc != cli::kOk) return rc;
    update::TCheckResult result;
    if (int rc = Check(ctx, result); rc != cli::kOk) return rc;
    // stdout gets a one-row TSV with the running major version and the offered file version; the
    // verdict text goes to stderr.
    std::cout << "ProgramVersion\tFileVersion\n"
              << Configuration->MajorVersion << "\t" << result.Description.FileVersion << "\n";
    std::cerr << (result.Newer ? update::kNewVersionText : update::kUpToDateText) << "\n";
    // The unsigned-offer note is shown only when a newer build is offered whose description lacks
    // signature lines.
    if (result.Newer && !result.Description.HasSignatureLines()) std::cerr << update::kUnsignedOfferText << "\n";
    if (result.Newer && update::UpdatesComeWithPackage(update::DefaultUpdateTarget()))
        std::cerr << update::kPackageUpdateText << "\n";
    return cli::kOk;
}

int RunDownload(cli::Context& ctx) {
    const bool yes = cli::TakeFlag(ctx.Args, "--yes");
    std::string target = cli::TakeOption(ctx.Args, "--target").value_or(update::DefaultUpdateTarget());
    if (int rc = NoStrayArguments(ctx); rc != cli::kOk) return rc;
    // The target must be an absolute path; a relative or empty `--target` is a usage error.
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
    // With `--yes` the job assumes consent. A refusal returns kUsage with the question, which
    // matches the help's exit code 2 for a download that was not confirmed.
    if (!ctx.Job.Confirm(update::kUpdateTitle, question))
        return cli::Fail(cli::kUsage, question + "\nКоманда не выполнена: подтвердите ее параметром --yes");

    // The overall bar is reset after the check, so the download shows only its own progress.
    ctx.Job.JobContext::SetOverall(0, 0);  // the description's bar ends with the check
    ctx.Job.SetStepText("Загрузка обновления");
    const auto result = update::DownloadUpdate(check.Description, update::UpdateFolder(ProgramHome()), target, ctx.Job,
                                               update::ProgramTrust(Configuration->MajorVersion));
    if (!ctx.Job.Quiet) std::cerr << "\n";
    if (result.Status == TDownloadStatus::Stopped) return cli::Fail(cli::kCancelled, kStoppedText);
    if (!result.Ok()) return cli::Fail(cli::kFailed, "Обновление не загружено: " + result.ErrorText);
    // The pending build's target, version, size and SHA-256 are printed as a one-row TSV.
    std::cout << "Target\tFileVersion\tSize\tSha256\n"
              << result.Pending.Target << "\t" << result.Pending.Version << "\t" << result.Pending.Size << "\t"
              << result.Pending.Sha256 << "\n";
    std::cerr << "Обновление загружено и будет установлено при следующем запуске программы "
                 "(без окна: olmar-cli update apply)\n";
    return cli::kOk;
}

int RunApply(cli::Context& ctx) {
    if (int rc = NoStrayArguments(ctx); rc != cli::kOk) return rc;
    // The running version is the larger of the configured major version and the compiled
    // CurrentMajorVersion. With no configuration the configured value counts as 0, so the compiled
    // value decides.
    const std::int32_t running = std::max(Configuration ? Configuration->MajorVersion : 0,
                                          static_cast<std::int32_t>(TConfiguration::CurrentMajorVersion));
    const auto result = update::InstallPendingUpdate(update::UpdateFolder(ProgramHome()), update::ProgramTrust(running));
    // Nothing to install still counts as success. Only Failed falls through to return kFailed with
    // the installer's text.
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

// The release manager's tools: a key pair, and the signed lines of a build.
int RunKeygen(cli::Context& ctx) {
    const auto out = cli::TakeOption(ctx.Args, "--out");
    if (int rc = NoStrayArguments(ctx); rc != cli::kOk) return rc;
    // An `--out` that is absent or empty is a usage error, checked before any key is generated.
    if (!out || out->empty()) return cli::Fail(cli::kUsage, "Укажите папку ключей: --out DIR");
    std::string priv, pub, error;
    if (!update::GenerateUpdateKeys(*out, priv, pub, error)) return cli::Fail(cli::kFailed, error);
    // The paths of the two key files are printed as a one-row TSV, and the storage advice goes to
    // stderr.
    std::cout << "PrivateKey\tPublicKey\n" << priv << "\t" << pub << "\n";
    std::cerr << "Закрытый ключ сохранен в " << priv
              << " (храните его вне репозитория); открытый ключ положите в packaging/update-keys/\n";
    return cli::kOk;
}

int RunSign(cli::Context& ctx) {
    const auto key = cli::TakeOption(ctx.Args, "--key");
    const auto file = cli::TakeOption(ctx.Args, "--file");
    const auto version = cli::TakeOption(ctx.Args, "--version");
    if (int rc = NoStrayArguments(ctx); rc != cli::kOk) return rc;
    // All three options are required; the check runs after the stray-argument check.
    if (!key || !file || !version) return cli::Fail(cli::kUsage, "Укажите --key PRIVATE.pem, --file PROGRAM и --version N");
    std::int32_t n = 0;
    // The version must be 1 to 9 digits only, so stoi cannot overflow, and it must be above zero.
    // For example "007" passes as 7, while "0", "-3" and "1e3" are refused.
    if (version->empty() || version->size() > 9 ||
        version->find_first_not_of("0123456789") != std::string::npos || (n = std::stoi(*version)) <= 0)
        return cli::Fail(cli::kUsage, "--version: нужно целое положительное число");
    std::string lines, error;
    if (!update::SignBuild(*key, *file, n, lines, error)) return cli::Fail(cli::kFailed, error);
    // The signed lines are printed exactly as SignBuild returned them, with no added header.
    std::cout << lines;
    std::cerr << "Добавьте эти строки в раздел [Version] описания обновления\n";
    return cli::kOk;
}

int Run(cli::Context& ctx) {
    if (ctx.Args.empty())
        return cli::Fail(cli::kUsage, "Укажите действие: check, download, apply, sign или keygen (olmar-cli update --help)");
    const std::string action = ctx.Args.front();
    // The action word is removed so that each handler sees only its own options, and each handler
    // refuses anything left over.
    ctx.Args.erase(ctx.Args.begin());
    if (action == "check") return RunCheck(ctx);
    if (action == "download") return RunDownload(ctx);
    if (action == "apply") return RunApply(ctx);
    if (action == "sign") return RunSign(ctx);
    if (action == "keygen") return RunKeygen(ctx);
    return cli::Fail(cli::kUsage, "Неизвестное действие: " + action + " (check, download, apply, sign или keygen)");
}

}  // namespace

OLMAR_CLI_COMMAND({"update", "проверить, скачать и установить новую сборку программы",
                   "olmar-cli update check\n"
                   "  Загружает описание из UpdatePath и выводит работающую и предлагаемую версии (TSV);\n"
                   "  в stderr сообщается, предлагается ли более новая сборка.\n"
                   "olmar-cli update download [--yes] [--target ФАЙЛ]\n"
                   "  Проверяет, затем скачивает предлагаемую сборку, если она новее (--yes подтверждает),\n"
                   "  в папку Updates/ домашней папки программы, продолжая ранее прерванное скачивание.\n"
                   "  Проверенная сборка устанавливается поверх ФАЙЛА (по умолчанию olmar рядом\n"
                   "  с olmar-cli) при следующем запуске программы. Ctrl+C останавливает скачивание,\n"
                   "  уже скачанная часть сохраняется. Программа, установленная из пакета, не скачивается\n"
                   "  (код завершения 1): новые версии приходят с ее пакетом.\n"
                   "olmar-cli update apply\n"
                   "  Устанавливает скачанную сборку сейчас, как программа при запуске; прежняя программа\n"
                   "  сохраняется как ФАЙЛ.bak; сборка с неверной подписью или с версией не выше\n"
                   "  работающей отклоняется и удаляется.\n"
                   "olmar-cli update sign --key PRIVATE.pem --file ПРОГРАММА --version N\n"
                   "  Для выпускающего сборки: выводит строки FileVersion, FileSize, FileSha256\n"
                   "  и FileSignature ПРОГРАММЫ для раздела [Version] описания.\n"
                   "olmar-cli update keygen --out ПАПКА\n"
                   "  Создает в ПАПКЕ пару ключей подписи: update-private.pem (0600, не храните его\n"
                   "  в репозитории) и update-public.pem (для packaging/update-keys/).\n"
                   "Скачивается и устанавливается только сборка, подписанная ключом, встроенным в программу.\n"
                   "Код завершения: 0 выполнено (и когда делать нечего), 1 ошибка, 2 ошибка в командной\n"
                   "строке или скачивание не подтверждено, 3 остановлено (Ctrl+C).",
                   false, false, Run, {},
                   {{cli::Variant{{{"check"}}},
                     cli::Variant{{{"download"}}, {cli::YesFlag(), {"--target", cli::form::Path(), false, false, false, true}}},
                     cli::Variant{{{"apply"}}},
                     cli::Variant{{{"sign"}},
                                  {{"--key", cli::form::Path(), false, true, false, true},
                                   {"--file", cli::form::Path(), false, true, false, true},
                                   {"--version", cli::form::Integer(1, 999999999), false, true}}},
                     cli::Variant{{{"keygen"}}, {{"--out", cli::form::Path(), false, true, false, true}}}},
                    "Неизвестное действие"}});
