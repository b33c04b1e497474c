/*
 * Builds olmar-cli command lines in a test's program home and runs them through ChildProcess,
 * either to the end (As, Admin) or left running (Start). Revision, Sql and Rows run administrator
 * commands and pick apart what they print.
 */
#include "support/OlmarCli.h"

#include "shell/Globals.h"

#include <sstream>

OlmarCli::OlmarCli(const TempHome& home, std::vector<std::string> globals)
    : home_(home.Dir()), globals_(std::move(globals)) {}

std::vector<std::string> OlmarCli::Args(const std::string& user, const std::string& password,
                                        std::vector<std::string> args, const std::string& port) const {
    // The order is fixed. For globals {"--database","X"}, port "/dev/pts/3" and user "u", the line
    // is --home H --database X --port /dev/pts/3 --user u --password p followed by the command's
    // own arguments.
    std::vector<std::string> all = {"--home", home_};
    all.insert(all.end(), globals_.begin(), globals_.end());
    if (!port.empty()) all.insert(all.end(), {"--port", port});
    if (!user.empty()) all.insert(all.end(), {"--user", user, "--password", password});
    all.insert(all.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
    return all;
}

ChildProcess::Result OlmarCli::As(const std::string& user, const std::string& password, std::vector<std::string> args,
                                  const std::string& port) const {
    return ChildProcess::Run(OLMAR_CLI_PATH, Args(user, password, std::move(args), port));
}

ChildProcess::Result OlmarCli::Admin(std::vector<std::string> args, const std::string& port) const {
    return As(kAdministratorName, kAdministratorPassword, std::move(args), port);
}

std::unique_ptr<ChildProcess> OlmarCli::Start(const std::string& user, const std::string& password,
                                              std::vector<std::string> args, const std::string& port) const {
    return std::make_unique<ChildProcess>(OLMAR_CLI_PATH, Args(user, password, std::move(args), port));
}

// Each output line is split on tabs, with the revision in the first field and the version code in
// the second. The first line whose version matches wins.
std::string OlmarCli::Revision(int versionID) const {
    std::istringstream in(Admin({"meter", "versions"}).Out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string rev, version;
        std::getline(fields, rev, '\t');
        std::getline(fields, version, '\t');
        if (version == std::to_string(versionID)) return rev;
    }
    return {};
}

std::string OlmarCli::Sql(const std::string& sql) const { return Admin({"sql", sql}).Out; }

std::vector<std::string> OlmarCli::Rows(const std::string& sql) const {
    std::istringstream in(Sql(sql));
    std::vector<std::string> rows;
    std::string line;
    // The first line, the header, is skipped. Empty output gives no rows.
    for (bool header = true; std::getline(in, line); header = false)
        if (!header) rows.push_back(line);
    return rows;
}
