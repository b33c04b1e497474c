#pragma once
#include <string>

// The program home: the folder of Olmar32.ini, Database/, the protocol logs and
// Updates/. Always ends with '/'. In order:
//   - $OLMAR_HOME when set;
//   - the folder of the executable (the portable layout: everything beside the
//     program) when that folder is writable and is not an installed layout;
//   - else the user's own home, $XDG_DATA_HOME/olmar ($HOME/.local/share/olmar
//     when XDG_DATA_HOME is unset or not absolute), one per user of the machine.
std::string ProgramHome();

// Folder of the running executable, with a trailing '/'.
std::string ExecutableFolder();

// Where an installed layout keeps the protocol templates, relative to the folder of
// the programs (bin/ -> share/olmar/templates/), with a trailing '/'.
std::string InstalledTemplatesFolder(const std::string& programFolder);
// The program's manual (index.html and its pages): the folder "help" beside the
// programs (a build or a portable copy), else the installed one in share/olmar/help.
// With a trailing '/'; empty when neither holds index.html.
std::string HelpFolder(const std::string& programFolder);
// True when `programFolder` belongs to an installed layout (a package or
// `cmake --install`): its templates lie in share/olmar/templates beside bin/. Such a
// folder is never a program home, even for a user who may write into it (root and /usr/bin).
bool IsInstalledLayout(const std::string& programFolder);
// True when the process may create files in `folder`.
bool IsWritableFolder(const std::string& folder);

// What decides the program home, gathered apart from the choice so that the choice
// can be checked for every combination.
struct TProgramHomeFacts {
    std::string OlmarHome;         // $OLMAR_HOME, empty when unset
    std::string ProgramFolder;     // the executable's folder, with a trailing '/'
    bool ProgramFolderWritable = false;
    bool InstalledLayout = false;
    std::string XdgDataHome;       // $XDG_DATA_HOME, empty when unset
    std::string UserHome;          // $HOME
};
struct TProgramHomeChoice {
    std::string Folder;       // with a trailing '/'
    bool PerUser = false;     // the user's own home under the XDG data folder
};
TProgramHomeChoice ChooseProgramHome(const TProgramHomeFacts& facts);
// The facts of this process.
TProgramHomeFacts CurrentProgramHomeFacts();

// Prepares a per-user home: creates the folder, a default Olmar32.ini, Database/
// and the templates folder, and copies in every template of `templatesSource` that
// the home lacks (a template the user changed is kept). Run at every start, so a
// package upgrade that brings new templates reaches existing homes. False with
// `error` (Russian) when something could not be created.
bool PreparePerUserHome(const std::string& home, const std::string& templatesSource, std::string& error);

// Start-up of both programs: prepares the home this process will use when it is a
// per-user one; nothing to do for $OLMAR_HOME or the portable layout.
bool EnsureProgramHome(std::string& error);
