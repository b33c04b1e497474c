#pragma once
// Where the time of the meter link goes: the port and the exchange add to these as
// they work, and the link benchmark prints them per exchange. A few clock reads and
// additions per exchange, so they are always kept. One set per thread: a link runs
// on the thread of its job, and nothing here is shared between threads.
#include <chrono>
#include <cstdint>

struct TLinkStats {
    std::uint64_t Requests = 0;     // request frames handed to the line
    std::uint64_t ReadCalls = 0;    // read/recv system calls of the port
    std::uint64_t WriteCalls = 0;   // write/send system calls of the port (requests)
    std::uint64_t PollCalls = 0;    // waits on the port (poll)
    std::uint64_t PollWakeups = 0;  // waits that ended because the port had something
    std::chrono::nanoseconds InSettle{};     // the check for late replies before a request
    std::chrono::nanoseconds InPause{};      // the quiet pause before a request
    std::chrono::nanoseconds InWrite{};      // handing a request to the line
    std::chrono::nanoseconds ToFirstByte{};  // request written -> first reply byte read
    std::chrono::nanoseconds InReply{};      // first reply byte -> last byte of the frame
};

inline TLinkStats& LinkStats() {
    thread_local TLinkStats stats;
    return stats;
}
