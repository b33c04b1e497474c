#pragma once
// The write half of a simulator's --state file; what goes in it is the device's own.

#include <string>

namespace sim {

// Writes `text` to a temporary file beside `path`, flushes it to disk and renames it
// over `path`, so a reader never sees half a file. False (with `error`) on failure,
// leaving `path` as it was.
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error);

}  // namespace sim
