#pragma once
// A small HTTP/1.1 server for the update tests, on 127.0.0.1 with an ephemeral port.
// Each path answers as its TServedFile says: honouring Range or not, slowly, cut
// short, with a wrong length, an error status or a redirect. Every connection is
// closed after one answer.
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct TServedFile {
    std::string Body;
    std::string ContentType = "application/octet-stream";
    int Status = 200;               // 200, or an error status sent with Body
    std::string Location;           // when set: 302 to this address
    bool HonourRange = true;        // false: a Range request gets 200 and the whole file
    bool WrongRangeStart = false;   // a Range request gets 206 starting at 0
    long long AnnouncedLength = -1; // Content-Length of a 200 answer in place of the true one
    int CutTimes = 0;               // the next CutTimes answers close after CutAfter body bytes
    size_t CutAfter = 0;
    size_t HoldAfter = 0;           // when > 0: the body stops after this many bytes until Release()
    int ChunkDelayMs = 0;           // pause between 4 KiB chunks (a slow line)
};

class HttpTestServer {
public:
    HttpTestServer();
    ~HttpTestServer();
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    std::string Url(const std::string& path) const;
    void Serve(const std::string& path, TServedFile file);

    struct Request {
        std::string Path;
        std::string Range;      // value of the Range header, empty when absent
        std::string UserAgent;
        std::string Accept;
        std::string CacheControl;
    };
    std::vector<Request> Requests() const;
    // Waits until a held answer has sent its first HoldAfter bytes.
    bool WaitHeld(int timeoutMs = 20000);
    // Lets held answers go on.
    void Release();

private:
    void AcceptLoop();
    void Handle(int fd);

    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::map<std::string, TServedFile> files_;
    std::vector<Request> requests_;
    std::vector<std::thread> workers_;
    bool released_ = false;
    int held_ = 0;
};
