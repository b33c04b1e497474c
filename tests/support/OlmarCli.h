#pragma once
// olmar-cli run in a test's program home, the way an engineer types it: the global
// options (--home, --port, --user/--password) before the command's own arguments.
#include "support/ChildProcess.h"
#include "support/TempHome.h"

#include <memory>
#include <string>
#include <vector>

class OlmarCli {
public:
    // `globals` follow --home in every run (e.g. --database URL).
    explicit OlmarCli(const TempHome& home, std::vector<std::string> globals = {});

    // The whole command line after the program: without a login when `user` is empty.
    std::vector<std::string> Args(const std::string& user, const std::string& password, std::vector<std::string> args,
                                  const std::string& port = {}) const;
    ChildProcess::Result As(const std::string& user, const std::string& password, std::vector<std::string> args,
                            const std::string& port = {}) const;
    // As the built-in administrator.
    ChildProcess::Result Admin(std::vector<std::string> args, const std::string& port = {}) const;
    // Started and left running, for a test that watches it or runs several at once.
    std::unique_ptr<ChildProcess> Start(const std::string& user, const std::string& password,
                                        std::vector<std::string> args, const std::string& port = {}) const;

    // The first revision of the version code that a new meter may have; empty when none.
    std::string Revision(int versionID) const;
    // What an administrator query prints, header line included.
    std::string Sql(const std::string& sql) const;
    // Rows of an administrator query, without the header line.
    std::vector<std::string> Rows(const std::string& sql) const;

private:
    std::string home_;
    std::vector<std::string> globals_;
};
