#pragma once
// The reason of a failed system call or library call as the user reads it: in
// Russian. The English text of the system or the library goes to the system log
// (syslog, "olmar"), where an administrator looks for it, and never into a message.

#include <string>
#include <string_view>
#include <system_error>

namespace syserr {

// "нет такого файла или папки" for ENOENT, ...; an error without a text of its own
// gives "системная ошибка N".
std::string Text(int err);
// A std::error_code of the system or generic category as Text(value); another
// category (a library's) through LibraryText of its English message.
std::string Text(const std::error_code& ec);
// The English message of a library (libzip's "Not a zip archive", "Read error: No
// such file or directory", libcurl's, ...): the Russian text of each known part,
// else "ошибка библиотеки".
std::string LibraryText(std::string_view english);

}  // namespace syserr
