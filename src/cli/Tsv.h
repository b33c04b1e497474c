#pragma once
// One field of olmar-cli's tab-separated output. Values come from meters and users
// and may hold a tab or a line end, which would split the row or the field; such
// characters are written as escapes, and a backslash as "\\" so that every field
// reads back unambiguously: \t, \n, \r, \\ and \xHH for the other control characters
// (below 0x20 and 0x7F).

#include <string>
#include <string_view>

namespace cli {

std::string TsvField(std::string_view text);

}  // namespace cli
