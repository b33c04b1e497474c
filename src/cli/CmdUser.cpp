// user: the users window without the window: list the users, add one with the rules
// of the add-user dialog.
#include "Cli.h"

#include "admin/User.h"
#include "admin/UserAdmin.h"
#include "db/DataBaseModule.h"
#include "shell/Globals.h"

#include <iostream>

namespace {
using namespace cli;

// The same text is printed when user is run with no subcommand and is also registered below as the
// command's usage text.
const char* const kHelp =
    "olmar-cli --user ИМЯ --password ПАРОЛЬ user list\n"
    "olmar-cli --user ИМЯ --password ПАРОЛЬ user add --name ТЕКСТ --password ТЕКСТ --group N [--description ТЕКСТ]\n"
    "  list  выводит UserID, UserName, UserGroupID, UserGroupName, UserDescription через табуляцию\n"
    "        после строки заголовка (нужно право 5 или 6, как для окна пользователей).\n"
    "  add   добавляет пользователя с правами его группы и выводит новый UserID (нужно право 5).\n"
    "        Группа должна быть группой вошедшего пользователя или слабее (с большим номером);\n"
    "        пароль группы 1 — ровно 15 символов; имя до 50 символов, пароль и описание до 15.\n"
    "        Права группы копируются при создании пользователя.";

// Passes the users-window gate, refuses any leftover argument, then prints a header and one
// tab-separated row per user in the order ListUsers returns them.
int List(Context& ctx) {
    if (int rc = Authorize(ctx, TAction::acUsers); rc != kOk) return rc;
    // The check comes after Authorize, so a caller without rights gets kRefused rather than a
    // usage error.
    if (!ctx.Args.empty()) return Fail(cli::kUsage, "Лишний параметр: " + ctx.Args.front());
    std::cout << "UserID\tUserName\tUserGroupID\tUserGroupName\tUserDescription\n";
    for (const auto& u : ListUsers(DataBaseModule->Db()))
        std::cout << u.UserID << "\t" << u.UserName << "\t" << u.UserGroupID << "\t" << u.UserGroupName << "\t"
                  << u.UserDescription << "\n";
    return kOk;
}

int Add(Context& ctx) {
    // acUsers admits right 5 or 6, so this gate alone would also let a viewer with only right 6
    // through; the check below narrows it.
    if (int rc = Authorize(ctx, TAction::acUsers); rc != kOk) return rc;
    // The users window's add button asks for right 5 itself.
    if (!User->HasAccess(5))
        return Fail(kRefused, "Недостаточно прав для добавления пользователей (пользователь " + User->UserName + ")");
    TUserEdit edit;
    // Each option is taken out of ctx.Args as it is read, so whatever is left afterwards is an
    // unknown argument.
    const auto name = TakeOption(ctx.Args, "--name");
    const auto password = TakeOption(ctx.Args, "--password");
    const auto group = TakeOption(ctx.Args, "--group");
    if (auto d = TakeOption(ctx.Args, "--description")) edit.Description = *d;
    if (!ctx.Args.empty()) return Fail(cli::kUsage, "Лишний параметр: " + ctx.Args.front());
    if (!name || !password || !group)
        return Fail(cli::kUsage, "Нужны --name, --password и --group (olmar-cli user --help)");
    // One to nine decimal digits keep std::stoi below within int range, so it cannot throw; "0123"
    // passes as 123, while "", "-1" and "12a" are refused.
    if (group->empty() || group->size() > 9 || group->find_first_not_of("0123456789") != std::string::npos)
        return Fail(cli::kUsage, "--group: нужен номер группы пользователей, а не «" + *group + "»");
    // The built-in administrator's name belongs to no table user.
    if (*name == kAdministratorName) return Fail(kFailed, "Имя «" + *name + "» зарезервировано для администратора!");
    edit.Name = *name;
    edit.Password = *password;
    // The command line carries one password, so the confirmation field gets the same text.
    edit.Confirmation = *password;
    edit.UserGroupID = std::stoi(*group);
    // The logged-in user's group travels with the edit; a refusal from AddUser comes back as
    // Message and ends the command with kFailed, and on success stdout holds only NewID so a
    // script can capture it.
    const TAdminResult result = AddUser(DataBaseModule->Db(), edit, User->UserGroupID);
    if (!result.Ok) return Fail(kFailed, result.Message);
    std::cout << result.NewID << "\n";
    return kOk;
}

// The first argument picks the subcommand and is removed, so List and Add see only their own
// options.
int Run(Context& ctx) {
    if (ctx.Args.empty()) return Fail(cli::kUsage, std::string("Использование:\n") + kHelp);
    const std::string sub = ctx.Args.front();
    ctx.Args.erase(ctx.Args.begin());
    if (sub == "list") return List(ctx);
    if (sub == "add") return Add(ctx);
    return Fail(cli::kUsage, "Неизвестная команда user " + sub + " (olmar-cli user --help)");
}
}  // namespace

// The --group range here, 0 to 999999999, is the same nine digits that Add checks again by hand.
OLMAR_CLI_COMMAND({"user", "список пользователей или добавление пользователя (user list, user add)", kHelp, false, true, Run, {},
                   {{Variant{{{"list"}}},
                     Variant{{{"add"}},
                             {{"--name", form::Name(), false, true},
                              {"--password", {}, false, true},
                              {"--group", form::Integer(0, 999999999), false, true},
                              {"--description", form::Name()}}}}}});
