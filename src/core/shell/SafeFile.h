#pragma once
// Files and folders of the program home: a file is replaced whole or not at all,
// never through a link planted at a temporary name, and keeps the permissions it
// had; a folder is created with the permissions asked for, whatever the umask.

#include <string>
#include <string_view>
#include <sys/types.h>

// Replaces `path` with `content`: a temporary file created exclusively under an
// unpredictable name in the same folder, with the old file's permission bits
// (`newMode` when there is no old file), written, synced and renamed over `path`.
// On failure `path` is as it was and `error` holds the Russian reason.
bool ReplaceFileContent(const std::string& path, std::string_view content, mode_t newMode, std::string& error);

// Creates `path` and the folders above it that are missing, each with exactly
// `mode` (umask or not). An existing folder is left as it is.
bool MakeFolders(const std::string& path, mode_t mode, std::string& error);
