// The resumable download on libcurl.
#include "update/Updater.h"
#include "shell/SystemError.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Set from outside to ask a running download to stop; StopWanted reads it in the body and progress
// callbacks. DownloadFile clears it on every return, not at its start, so a request made while no
// download runs stops the next one at its first callback.
std::atomic<bool> StopRequested{false};

namespace update {

namespace {

// The cast to unsigned char keeps std::tolower defined for bytes above 127; the string is taken by
// value and returned lowered.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Works on a view and copies only the result, so a header line's trailing "\r\n" and the blanks
// after a colon disappear.
std::string Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

// A decimal count without sign or garbage; -1 otherwise.
long long ParseCount(std::string_view s) {
    // std::from_chars accepts no leading '+' or whitespace, so "+5" and " 5" give -1, as do "12a"
    // (p stops before the end), "-5" (v < 0) and a number too large for long long
    // (result_out_of_range).
    long long v = -1;
    if (s.empty()) return -1;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v < 0) return -1;
    return v;
}

// The job pointer may be null; then only the global flag counts.
bool StopWanted(const JobContext* job) { return StopRequested.load() || (job && job->Cancelled()); }

// Builds "what path: text", e.g. "Не удалось открыть файл /tmp/x: " followed by the Russian reason
// of err.
std::string SystemError(const std::string& what, const std::string& path, int err) {
    return what + " " + path + ": " + syserr::Text(err);
}

// One transfer attempt's view of the response and the file.
struct Transfer {
    // Borrowed from DownloadFile, which owns and closes it; the write position is at the file end
    // when the attempt starts.
    int fd = -1;
    JobContext* job = nullptr;
    const TDownloadOptions* options = nullptr;
    // Decide sets it back to 0 when a 200 answer replaces the partial file.
    long long offset = 0;  // bytes of the file before this attempt
    // Bytes written during this attempt only; offset + received is the file's length.
    long long received = 0;
    // Headers of the current response (reset at every status line: redirects and 1xx).
    long status = 0;
    long long contentLength = -1;
    std::string contentRange;
    std::string contentType;
    // Decided once the final response's body (or its end) arrives.
    bool decided = false;
    // -1 while the size of the whole file is unknown (no Content-Length, or a Content-Range
    // without a total).
    long long total = -1;
    bool restart = false;  // the partial file cannot be continued: start over
    bool stopped = false;
    bool failed = false;
    // Set for write, ftruncate or lseek failures, so the caller can report the system reason
    // instead of error.
    int writeErrno = 0;
    std::string error;

    // With total unknown the maximum passed is 0.
    void Report() {
        const long long pos = offset + received;
        const long long max = total > 0 ? total : 0;
        // The sizes are bounded by MaxSize, which fits an int.
        job->SetOverall(static_cast<int>(std::min<long long>(pos, INT_MAX)), static_cast<int>(std::min<long long>(max, INT_MAX)));
    }

    // Judges the final response before its first byte is written.
    bool Decide() {
        // Called for every body block; only the first call judges, later calls return the same
        // verdict.
        if (decided) return !failed && !restart;
        decided = true;
        // The server cannot serve from the requested offset (for example the file is already as
        // long as the server's copy), so the partial file is discarded and the download repeated.
        // With offset 0 a 416 falls through to the HTTP error below.
        if (status == 416 && offset > 0) {
            restart = true;
            return false;
        }
        // OnHeader resets status at each status line, so this is the code of the last response
        // after redirects, not of a 3xx or 1xx.
        if (status != 200 && status != 206) {
            failed = true;
            error = "Сервер ответил ошибкой HTTP " + std::to_string(status);
            return false;
        }
        // Prefix test on the lowered value, so "Text/HTML; charset=utf-8" is rejected too.
        if (options->RejectHtml && Lower(contentType).rfind("text/html", 0) == 0) {
            failed = true;
            error = "Сервер вернул веб-страницу вместо файла (HTTP " + std::to_string(status) + ")";
            return false;
        }
        if (status == 206) {
            // "bytes START-END/TOTAL": the range must continue the file exactly.
            std::string cr = Lower(Trim(contentRange));
            long long start = -1, whole = -1;
            if (cr.rfind("bytes ", 0) == 0) {
                // Skips the six characters of "bytes ".
                const std::string bounds = cr.substr(6);
                const auto dash = bounds.find('-');
                const auto slash = bounds.find('/');
                if (dash != std::string::npos && slash != std::string::npos && dash < slash) {
                    start = ParseCount(bounds.substr(0, dash));
                    whole = ParseCount(bounds.substr(slash + 1));
                }
            }
            if (start < 0 || start != offset) {
                restart = true;
                return false;
            }
            total = whole >= 0 ? whole : (contentLength >= 0 ? offset + contentLength : -1);
            // A body length that does not reach exactly the announced total means the range and
            // the file do not line up.
            if (whole >= 0 && contentLength >= 0 && offset + contentLength != whole) {
                restart = true;
                return false;
            }
        } else {
            // The whole file, also when a resume was asked for: the part already
            // there is discarded and the file written from its beginning.
            if (offset > 0) {
                // The truncate alone is not enough: the write position is still at the old end,
                // and the first write would leave a gap of zero bytes before it.
                if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) {
                    failed = true;
                    writeErrno = errno;
                    return false;
                }
                offset = 0;
            }
            // -1 for a body without Content-Length; the size check after the transfer is then
            // skipped.
            total = contentLength;
        }
        // With an unknown total only the part already on disk can be checked here; OnBody checks
        // every block against MaxSize.
        if (total > options->MaxSize || (total < 0 && offset > options->MaxSize)) {
            failed = true;
            error = "Сервер предлагает файл недопустимого размера (" + std::to_string(total) + " байт)";
            return false;
        }
        // Shows the starting position before the first block is written.
        Report();
        return true;
    }
};

// libcurl calls this once per header line, status lines included; returning anything but n would
// abort the transfer.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const std::string_view line(data, n);
    // Each status line starts a new response (redirect, 1xx, final), so the fields of the previous
    // one are dropped.
    if (line.rfind("HTTP/", 0) == 0) {
        t->status = 0;
        t->contentLength = -1;
        t->contentRange.clear();
        t->contentType.clear();
        const auto sp = line.find(' ');
        if (sp != std::string_view::npos) {
            // Four characters after the first space: "HTTP/1.1 200 OK" gives "200 " and "HTTP/2
            // 200\r\n" gives "200\r", both trimmed to "200".
            const std::string code = Trim(line.substr(sp + 1, 4));
            const long long v = ParseCount(code);
            // A code that does not parse or has more than three digits leaves status 0, which
            // Decide rejects as an HTTP error.
            t->status = v >= 0 && v < 1000 ? static_cast<long>(v) : 0;
        }
        return n;
    }
    const auto colon = line.find(':');
    // The blank line ending the headers and folded lines have no colon and are skipped.
    if (colon == std::string_view::npos) return n;
    // Header names are case-insensitive, so they are compared lowered; values keep their case.
    const std::string name = Lower(Trim(line.substr(0, colon)));
    const std::string value = Trim(line.substr(colon + 1));
    if (name == "content-length")
        t->contentLength = ParseCount(value);
    else if (name == "content-range")
        t->contentRange = value;
    else if (name == "content-type")
        t->contentType = value;
    return n;
}

// Returning less than n makes libcurl end the transfer with a write error; the Transfer flags tell
// the caller the real reason.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // Returns 0 on failure and also on restart.
    if (!t->Decide()) return 0;  // aborts the transfer
    // Checked before writing, so a block that would pass MaxSize or the announced total is not
    // written at all. Example: total 5000, 4900 bytes on disk, a block of 200 is refused.
    if (t->offset + t->received + static_cast<long long>(n) > t->options->MaxSize ||
        (t->total >= 0 && t->offset + t->received + static_cast<long long>(n) > t->total)) {
        t->failed = true;
        t->error = "Сервер передал больше данных, чем объявил";
        return 0;
    }
    size_t done = 0;
    // write may store fewer bytes than asked or be interrupted by a signal; the loop retries until
    // the whole block is on disk.
    while (done < n) {
        const ssize_t w = write(t->fd, data + done, n - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            t->failed = true;
            t->writeErrno = errno;
            return 0;
        }
        done += static_cast<size_t>(w);
    }
    t->received += static_cast<long long>(n);
    t->Report();
    t->job->Pump();
    // The block just read is kept; then the transfer ends.
    if (StopWanted(t->job)) {
        t->stopped = true;
        return 0;
    }
    return n;
}

// libcurl's transfer-info callback, enabled by CURLOPT_NOPROGRESS 0; it runs also while no data
// arrives, so a stop is noticed during a stall. A non-zero return aborts the transfer.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    t->job->Pump();
    if (StopWanted(t->job)) {
        t->stopped = true;
        return 1;
    }
    return 0;
}

std::string CurlText(CURLcode code) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST: return "Не удалось найти сервер обновлений";
        case CURLE_COULDNT_RESOLVE_PROXY: return "Не удалось найти прокси-сервер";
        case CURLE_COULDNT_CONNECT: return "Не удалось подключиться к серверу обновлений";
        case CURLE_OPERATION_TIMEDOUT: return "Сервер обновлений не отвечает";
        case CURLE_TOO_MANY_REDIRECTS: return "Слишком много перенаправлений";
        case CURLE_UNSUPPORTED_PROTOCOL:
            // libcurl gives this code when the address or a redirect uses a protocol outside
            // CURLOPT_PROTOCOLS_STR or CURLOPT_REDIR_PROTOCOLS_STR.
            return "Адрес допускается только с протоколом http или https; перенаправление с https на http запрещено";
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_GOT_NOTHING: return "Соединение с сервером прервано";
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CONNECT_ERROR: return "Не удалось установить защищенное соединение с сервером";
        // The libcurl text is English; LibraryText turns it into the Russian message.
        default: return "Ошибка загрузки: " + syserr::LibraryText(curl_easy_strerror(code));
    }
}

void GlobalInit() {
    static std::once_flag once;
    // curl_global_init must run before any other libcurl call and is not thread-safe; call_once
    // makes it run once per process, whatever thread downloads first.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

const char* RedirectProtocols(const std::string& address) {
    return Lower(address).rfind("https://", 0) == 0 ? "https" : "http,https";
}

bool IsAllowedAddress(const std::string& address) {
    const std::string a = Lower(address);
    std::string rest;
    if (a.rfind("http://", 0) == 0)
        rest = a.substr(7);
    else if (a.rfind("https://", 0) == 0)
        rest = a.substr(8);
    else
        return false;
    if (rest.empty() || rest.front() == '/') return false;
    // No control characters or spaces: they would change the request line.
    return std::none_of(address.begin(), address.end(),
                        [](unsigned char c) { return c <= ' ' || c == 0x7f; });
}

// Appends to an existing partial file with a Range request and judges the response in Decide
// before writing; a partial file the server cannot continue is emptied once and fetched again.
// Every exit leaves in result the size on disk, the HTTP status and, unless complete, a Russian
// ErrorText.
TDownloadResult DownloadFile(const std::string& address, const std::string& destination, JobContext& job,
                             const TDownloadOptions& options) {
    TDownloadResult result;
    // Its destructor runs on every return path below.
    struct ClearStop {
        ~ClearStop() { StopRequested = false; }
    } clearStop;
    if (!IsAllowedAddress(address)) {
        result.ErrorText = "Недопустимый адрес обновления: " + address + " (допускаются только http и https)";
        return result;
    }
    // No O_TRUNC: the bytes of an earlier interrupted download stay and are continued.
    const int fd = open(destination.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        result.ErrorText = SystemError("Не удалось открыть файл", destination, errno);
        return result;
    }
    // Closing the descriptor on every return also releases the flock below.
    struct CloseFd {
        int fd;
        ~CloseFd() { close(fd); }
    } closeFd{fd};
    // One writer per file: a second updater window or olmar-cli beside the program
    // would otherwise write into the same file.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // LOCK_NB makes the second writer fail at once instead of waiting for the first to finish.
        result.ErrorText = "Файл " + destination + " уже загружается (другое окно обновления или olmar-cli)";
        return result;
    }
    // Must come before curl_easy_init.
    GlobalInit();

    // At most two attempts: a partial file that cannot be continued is discarded
    // once and the download starts over.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Also moves the write position to the end. After a restart the file is empty, so the
        // second attempt sends no Range header.
        const off_t end = lseek(fd, 0, SEEK_END);
        if (end < 0) {
            result.ErrorText = SystemError("Не удалось открыть файл", destination, errno);
            return result;
        }
        Transfer t;
        t.fd = fd;
        t.job = &job;
        t.options = &options;
        t.offset = end;
        // Set before the transfer so early returns report it; set again after it, since Decide may
        // have reset the offset to 0.
        result.ResumedFrom = end;

        CURL* curl = curl_easy_init();
        if (!curl) {
            result.ErrorText = "Не удалось начать загрузку";
            return result;
        }
        curl_slist* headers = nullptr;
        headers = curl_slist_append(headers, "Accept: */*");
        // Always a fresh copy from the server, never one from a cache on the way.
        headers = curl_slist_append(headers, "Cache-Control: no-cache");
        headers = curl_slist_append(headers, "Pragma: no-cache");
        // An open range, e.g. "1000-" asks for everything from byte 1000 on.
        const std::string range = std::to_string(t.offset) + "-";
        curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        // Once on https, a redirect may not step down to plain http.
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, RedirectProtocols(address));
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, options.MaxRedirects);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mozilla");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        // Keeps libcurl from using signals for its timeouts, which is needed when it runs outside
        // the main thread.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, options.ConnectTimeoutSec);
        // Below 1 byte per second for StallTimeoutSec seconds, libcurl ends with
        // CURLE_OPERATION_TIMEDOUT, shown as "Сервер обновлений не отвечает".
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, options.StallTimeoutSec);
        if (t.offset > 0) curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        // Proxies come from the environment (http_proxy, https_proxy, no_proxy), libcurl's default.

        const CURLcode rc = curl_easy_perform(curl);
        long code = 0;
        // Read before curl_easy_cleanup, which frees the handle the information comes from.
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
        curl_slist_free_all(headers);
        curl_easy_cleanup(curl);
        result.HttpStatus = code;
        result.ResumedFrom = t.offset;

        // An empty body never reaches the body callback: judge the response here.
        if (rc == CURLE_OK && !t.decided) t.Decide();
        // The size reported is what is on disk, not what was received in this attempt.
        const off_t size = lseek(fd, 0, SEEK_END);
        result.Size = size < 0 ? 0 : size;
        result.Announced = t.total;

        // Checked first: the blocks already written stay, so the next call continues from them.
        if (t.stopped) {
            result.Status = TDownloadStatus::Stopped;
            return result;
        }
        // The second attempt starts from an empty file; if it needs a restart again, the loop ends
        // with the message after it.
        if (t.restart) {
            if (ftruncate(fd, 0) != 0) {
                result.ErrorText = SystemError("Не удалось записать файл", destination, errno);
                return result;
            }
            result.Size = 0;
            continue;
        }
        // Comes before the failed test, because a write failure also sets failed but has no error
        // text of its own.
        if (t.writeErrno != 0) {
            result.ErrorText = SystemError("Не удалось записать файл", destination, t.writeErrno);
            return result;
        }
        if (t.failed) {
            result.ErrorText = t.error;
            // Nothing of an error answer or an oversized transfer may stay to be continued.
            if (ftruncate(fd, t.offset) != 0) {}
            result.Size = t.offset;
            return result;
        }
        // Network errors keep what was received, so a later call resumes. Example: "Соединение с
        // сервером прервано: получено 3000 из 5000 байт".
        if (rc != CURLE_OK) {
            result.ErrorText = CurlText(rc);
            if (t.total > 0)
                result.ErrorText += ": получено " + std::to_string(result.Size) + " из " + std::to_string(t.total) + " байт";
            return result;
        }
        // The transfer ended without error but the file length differs from the announced total.
        if (t.total >= 0 && result.Size != t.total) {
            result.ErrorText = "Загружено " + std::to_string(result.Size) + " байт вместо объявленных сервером " +
                               std::to_string(t.total);
            return result;
        }
        // Complete is reported only once the data has reached the disk.
        if (fsync(fd) != 0) {
            result.ErrorText = SystemError("Не удалось записать файл", destination, errno);
            return result;
        }
        result.Status = TDownloadStatus::Complete;
        return result;
    }
    // Reached only when both attempts ended in a restart.
    result.ErrorText = "Сервер не продолжает прерванную загрузку: файл загружается заново, повторите попытку";
    return result;
}

}  // namespace update
