/*
 * Runs a loopback HTTP server on a port the kernel picks, for tests of download clients. An
 * acceptor thread starts one worker per connection; each worker reads one request head, records
 * it, and looks up the entry registered by Serve. It then writes one response and closes the
 * connection. The entry can redirect, answer a "bytes=N-" range, announce a wrong length, cut the
 * body for a number of requests, pause mid-body until Release, or slow each chunk. files_,
 * requests_, held_, released_ and stopping_ are shared under mutex_, and cv_ carries the pause.
 * The destructor sets stopping_ and released_ and shuts the listening socket, so every thread can
 * end before it joins them.
 */
#include "support/HttpTestServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The cast to unsigned char keeps tolower defined for bytes above 127.
std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Loops over partial sends. MSG_NOSIGNAL turns a client that hung up into a false return instead
// of SIGPIPE.
bool SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Gives the reason phrase for the status line; codes not listed get a generic word.
const char* Reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 206: return "Partial Content";
        case 302: return "Found";
        case 404: return "Not Found";
        case 416: return "Range Not Satisfiable";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

}  // namespace

HttpTestServer::HttpTestServer() {
    // Clients of this server, and programs the tests start, never go through a proxy.
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname then reads back the port that was
    // bound.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listen_, 16) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("test HTTP server: cannot listen on 127.0.0.1");
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

HttpTestServer::~HttpTestServer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // released_ is set too, so workers paused in a hold wake up and return.
        released_ = true;
    }
    cv_.notify_all();
    // Shutting the listening socket makes the blocked accept4 fail, so AcceptLoop returns.
    shutdown(listen_, SHUT_RDWR);
    acceptor_.join();
    close(listen_);
    // The acceptor is joined first, so workers_ can no longer grow. Workers are joined outside the
    // lock because they take mutex_ themselves.
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    for (auto& w : workers) w.join();
}

std::string HttpTestServer::Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Replaces any earlier entry at the same path. The lookup is exact, query string included.
void HttpTestServer::Serve(const std::string& path, TServedFile file) {
    std::lock_guard lock(mutex_);
    files_[path] = std::move(file);
}

std::vector<HttpTestServer::Request> HttpTestServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Returns true once any worker has paused at HoldAfter; held_ is never decreased.
bool HttpTestServer::WaitHeld(int timeoutMs) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return held_ > 0; });
}

// released_ is never reset, so later holds pass without stopping.
void HttpTestServer::Release() {
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    cv_.notify_all();
}

void HttpTestServer::AcceptLoop() {
    for (;;) {
        const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (stopping_) return;
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        // Checked under the lock the destructor takes, so no worker is added after it has swapped
        // out workers_.
        std::lock_guard lock(mutex_);
        if (stopping_) {
            close(fd);
            return;
        }
        workers_.emplace_back([this, fd] {
            Handle(fd);
            close(fd);
        });
    }
}

void HttpTestServer::Handle(int fd) {
    std::string head;
    char buf[4096];
    // Reads until the blank line or 16 KiB. It gives up without a reply after 10 s of silence, and
    // ignores any body bytes.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 10000) <= 0) return;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        head.append(buf, static_cast<size_t>(n));
    }
    Request req;
    const auto lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    // The path is the text between the first two spaces of the request line, e.g. "/f?x=1" in "GET
    // /f?x=1 HTTP/1.1".
    const auto sp1 = first.find(' ');
    const auto sp2 = first.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) return;
    req.Path = first.substr(sp1 + 1, sp2 - sp1 - 1);
    for (size_t pos = lineEnd + 2; pos < head.size();) {
        const auto end = head.find("\r\n", pos);
        // An empty line ends the headers.
        if (end == std::string::npos || end == pos) break;
        const std::string line = head.substr(pos, end - pos);
        pos = end + 2;
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string name = Lower(line.substr(0, colon));
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(value.begin());
        if (name == "range") req.Range = value;
        else if (name == "user-agent") req.UserAgent = value;
        else if (name == "accept") req.Accept = value;
        else if (name == "cache-control") req.CacheControl = value;
    }

    TServedFile file;
    bool found = false;
    bool cut = false;
    {
        std::lock_guard lock(mutex_);
        // Every parsed request is recorded, including those answered 404.
        requests_.push_back(req);
        const auto it = files_.find(req.Path);
        if (it != files_.end()) {
            found = true;
            // Only the first CutTimes requests for the path are cut; later ones get the whole
            // body.
            if (it->second.CutTimes > 0) {
                --it->second.CutTimes;
                cut = true;
            }
            // A copy, so the response is built without holding the lock.
            file = it->second;
        }
    }
    if (!found) {
        file.Status = 404;
        file.ContentType = "text/html";
        file.Body = "<html><body><h1>404 Not Found</h1></body></html>";
    }

    int status = file.Status;
    std::string extra;
    size_t from = 0;
    size_t length = file.Body.size();
    long long announced = static_cast<long long>(file.Body.size());
    // A Location turns any entry into a 302 with an empty body.
    if (!file.Location.empty()) {
        status = 302;
        extra = "Location: " + file.Location + "\r\n";
        length = 0;
        announced = 0;
    } else if (status == 200 && !req.Range.empty() && (file.HonourRange || file.WrongRangeStart)) {
        // "bytes=N-" is all the updater asks for.
        const std::string r = Lower(req.Range);
        size_t start = 0;
        // Example: "bytes=100-" on a 250-byte body gives 206 with "Content-Range: bytes
        // 100-249/250" and sends 150 bytes. A start of 250 or more gives 416. WrongRangeStart
        // forces the start to 0, so the whole body comes back as 206.
        if (r.rfind("bytes=", 0) == 0) start = std::stoull(r.substr(6));
        if (file.WrongRangeStart) start = 0;
        if (start >= file.Body.size()) {
            status = 416;
            extra = "Content-Range: bytes */" + std::to_string(file.Body.size()) + "\r\n";
            file.Body.clear();
            file.ContentType = "text/html";
            length = 0;
            announced = 0;
        } else {
            status = 206;
            from = start;
            length = file.Body.size() - start;
            announced = static_cast<long long>(length);
            extra = "Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(file.Body.size() - 1) + "/" +
                    std::to_string(file.Body.size()) + "\r\n";
        }
    } else if (status == 200 && file.AnnouncedLength >= 0) {
        announced = file.AnnouncedLength;
    }
    std::string header = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n" +
                         "Content-Type: " + file.ContentType + "\r\n" + "Content-Length: " + std::to_string(announced) +
                         "\r\n" + extra + "Connection: close\r\n\r\n";
    if (!SendAll(fd, header.data(), header.size())) return;

    size_t sent = 0;
    size_t limit = length;
    if (cut) limit = std::min(limit, file.CutAfter);
    // A shorter announced length stops the body there; a longer one leaves the client with fewer
    // bytes than announced.
    if (file.AnnouncedLength >= 0 && status == 200) limit = std::min(limit, static_cast<size_t>(file.AnnouncedLength));
    bool heldOnce = false;
    while (sent < limit) {
        size_t chunk = std::min<size_t>(4096, limit - sent);
        // Chunks are shortened so exactly HoldAfter bytes go out before the pause. With HoldAfter
        // 6000, chunks of 4096 and 1904 bytes are sent, then the worker waits.
        if (file.HoldAfter > 0 && !heldOnce) {
            if (sent >= file.HoldAfter) {
                heldOnce = true;
                std::unique_lock lock(mutex_);
                ++held_;
                cv_.notify_all();
                cv_.wait(lock, [this] { return released_; });
                // On shutdown the rest of the body is not sent.
                if (stopping_) return;
            } else {
                chunk = std::min(chunk, file.HoldAfter - sent);
            }
        }
        if (!SendAll(fd, file.Body.data() + from + sent, chunk)) return;
        sent += chunk;
        if (file.ChunkDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(file.ChunkDelayMs));
    }
    // Half-closing signals the end of the body to the client before the worker closes the socket.
    shutdown(fd, SHUT_WR);
}
