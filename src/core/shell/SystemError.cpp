/*
 * Turns errno values, std::error_code values and English library messages into short Russian texts
 * for the user, first logging the English to syslog as a warning. Text(int) looks the code up in a
 * fixed table and falls back to its number. Text(error_code) sends generic and system codes there
 * and passes the message of any other category to LibraryText. LibraryText splits a message at
 * each ": " and translates each part through the libzip and libcurl table, or else by matching it
 * to a strerror text and then using the errno table. It stops at the first part it cannot
 * translate.
 */
#include "shell/SystemError.h"

#include <cerrno>
#include <cstring>
#include <syslog.h>

namespace syserr {

namespace {

void Log(std::string_view english) {
    if (english.empty()) return;
    // The text is an argument, not the format, so a '%' inside a message is printed literally. The
    // explicit length is needed because a string_view need not end in a NUL.
    syslog(LOG_USER | LOG_WARNING, "olmar: %.*s", static_cast<int>(english.size()), english.data());
}

// Returns nullptr for codes not listed, so each caller picks its own fallback; EMFILE and ENFILE
// share one text.
const char* Known(int err) {
    switch (err) {
        case ENOENT: return "нет такого файла или папки";
        case EACCES: return "нет прав доступа";
        case EPERM: return "операция не разрешена";
        case EEXIST: return "файл уже существует";
        case ENOSPC: return "на диске нет места";
        case EDQUOT: return "исчерпана дисковая квота";
        case EROFS: return "диск доступен только для чтения";
        case EISDIR: return "это папка, а не файл";
        case ENOTDIR: return "часть пути не является папкой";
        case ENOTEMPTY: return "папка не пуста";
        case EBUSY: return "устройство или файл занят";
        case ETXTBSY: return "файл занят запущенной программой";
        case EIO: return "ошибка ввода-вывода";
        case ENXIO: return "нет такого устройства или адреса";
        case ENODEV: return "нет такого устройства";
        case ETIMEDOUT: return "время ожидания истекло";
        case ECONNREFUSED: return "в соединении отказано";
        case ECONNRESET: return "соединение разорвано";
        case ECONNABORTED: return "соединение прервано";
        case EHOSTUNREACH: return "узел недоступен";
        case ENETUNREACH: return "сеть недоступна";
        case ENETDOWN: return "сеть не работает";
        case EADDRINUSE: return "адрес уже используется";
        case ENAMETOOLONG: return "слишком длинное имя файла";
        case ELOOP: return "слишком много символических ссылок в пути";
        case EXDEV: return "файл нельзя перенести на другой диск переименованием";
        case EMFILE:
        case ENFILE: return "открыто слишком много файлов";
        case EFBIG: return "файл слишком велик";
        case ENOMEM: return "недостаточно памяти";
        case EAGAIN: return "ресурс временно недоступен";
        case EINTR: return "прервано сигналом";
        case EINVAL: return "недопустимый аргумент";
        case EPIPE: return "канал закрыт";
        case ENOTTY: return "это не терминал";
        case EBADF: return "неверный дескриптор файла";
        case ESTALE: return "сетевой файл больше не доступен";
        case EOPNOTSUPP: return "операция не поддерживается";
        case ENOSYS: return "функция не поддерживается системой";
        default: return nullptr;
    }
}

// libzip and libcurl messages with a text of their own.
const char* KnownLibrary(std::string_view m) {
    struct Entry {
        const char* English;
        const char* Russian;
    };
    // A part must equal an entry exactly, case included, so both the "Couldn't" and the "Could
    // not" spellings of the curl messages are listed.
    static const Entry entries[] = {
        {"Not a zip archive", "это не книга и не архив ZIP"},
        {"Zip archive inconsistent", "архив ZIP поврежден"},
        {"Premature end of file", "файл неожиданно кончился"},
        {"CRC error", "ошибка контрольной суммы"},
        {"Read error", "ошибка чтения"},
        {"Write error", "ошибка записи"},
        {"Seek error", "ошибка позиционирования в файле"},
        {"Tell error", "ошибка позиционирования в файле"},
        {"Can't open file", "не удалось открыть файл"},
        {"No such file", "нет такого файла"},
        {"File already exists", "файл уже существует"},
        {"Renaming temporary file failed", "не удалось переименовать временный файл"},
        {"Closing zip archive failed", "не удалось закрыть архив ZIP"},
        {"Failure to create temporary file", "не удалось создать временный файл"},
        {"Compression error", "ошибка сжатия"},
        {"Compression method not supported", "способ сжатия не поддерживается"},
        {"Encryption method not supported", "шифрование не поддерживается"},
        {"Malloc failure", "недостаточно памяти"},
        {"Read-only archive", "архив только для чтения"},
        {"Invalid argument", "недопустимый аргумент"},
        {"Internal error", "внутренняя ошибка библиотеки"},
        {"Couldn't resolve host name", "не удалось найти адрес сервера"},
        {"Could not resolve host name", "не удалось найти адрес сервера"},
        {"Couldn't connect to server", "не удалось подключиться к серверу"},
        {"Could not connect to server", "не удалось подключиться к серверу"},
        {"Timeout was reached", "время ожидания истекло"},
        {"SSL connect error", "ошибка защищенного соединения"},
        {"Failure when receiving data from the peer", "ошибка при получении данных"},
        {"Server returned nothing (no headers, no data)", "сервер ничего не ответил"},
        {"Couldn't read a file:// file", "не удалось прочитать файл"},
        {"Could not read a file:// file", "не удалось прочитать файл"},
    };
    for (const auto& e : entries)
        if (m == e.English) return e.Russian;
    return nullptr;
}

// The errno whose strerror text `m` is, so that "Read error: No such file or
// directory" reads as two known parts.
int ErrnoOfText(std::string_view m) {
    // Compares the part with the strerror text of each code in the range and returns 0 when none
    // matches. A part therefore matches only when strerror gives the same wording the library
    // used.
    for (int e = 1; e < 134; ++e)
        if (m == std::strerror(e)) return e;
    return 0;
}

std::string PartText(std::string_view part) {
    // The library table is tried first, so a text it lists never reaches the errno search.
    if (const char* r = KnownLibrary(part)) return r;
    // A part that strerror names but Known does not list gives an empty string, so it counts as
    // unknown.
    if (const int e = ErrnoOfText(part); e != 0)
        if (const char* r = Known(e)) return r;
    return {};
}

}  // namespace

std::string Text(int err) {
    // Zero means no error was recorded, so nothing is logged.
    if (err == 0) return "неизвестная ошибка";
    Log(std::string("errno ") + std::to_string(err) + ": " + std::strerror(err));
    if (const char* r = Known(err)) return r;
    // For example, an unlisted code 200 gives "системная ошибка 200".
    return "системная ошибка " + std::to_string(err);
}

std::string Text(const std::error_code& ec) {
    if (!ec) return "неизвестная ошибка";
    // On POSIX both categories hold errno values, so they share the errno table.
    if (ec.category() == std::generic_category() || ec.category() == std::system_category()) return Text(ec.value());
    return LibraryText(ec.message());
}

std::string LibraryText(std::string_view english) {
    // The whole English message is logged once, not part by part.
    Log(english);
    // "Read error: No such file or directory": each part on its own.
    std::string out;
    std::string_view rest = english;
    while (!rest.empty()) {
        // For "Read error: No such file or directory", the first part gives "ошибка чтения". The
        // rest matches the strerror text of ENOENT and gives "нет такого файла или папки". The
        // result is the two joined by ": ".
        const auto colon = rest.find(": ");
        const std::string_view part = rest.substr(0, colon);
        std::string text = PartText(part);
        // For example, "Read error: foo" gives just "ошибка чтения"; if the very first part is
        // unknown, the general text is used.
        if (text.empty()) {
            // An unknown part: what came before it stands, the English does not.
            if (out.empty()) out = "ошибка библиотеки";
            break;
        }
        out += (out.empty() ? "" : ": ") + text;
        if (colon == std::string_view::npos) break;
        // Skips both the colon and the space after it.
        rest.remove_prefix(colon + 2);
    }
    // An empty message never enters the loop and so also gets the general text.
    return out.empty() ? "ошибка библиотеки" : out;
}

}  // namespace syserr
