// How much a download may save: the launcher's limits, and the reading of the length
// a reply announces. No Windows calls.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

// The version file, the IP-echo reply and the report replies are short texts.
constexpr std::uint64_t kTextReplyLimit = 64 * 1024;
// The installer is the one large download.
constexpr std::uint64_t kInstallerLimit = 256ull * 1024 * 1024;

// How long a reply may take. A short text ends within its whole time; the installer
// may take as long as it needs while it keeps a pace, but a reply that drips (a byte
// now and then, never stalling long enough for a read's own time-out) must not hold
// a worker for good.
struct ReplyLimits {
    std::uint64_t maxBytes;      // 0: no limit of its own
    std::uint32_t wholeMs;       // from the worker taking the request; 0: none
    std::uint32_t paceWindowMs;  // 0: no floor of pace
    std::uint64_t paceMinBytes;  // the least that must arrive in any such window
};
constexpr ReplyLimits kTextReply = {kTextReplyLimit, 60000, 0, 0};
// 4 KB/s on average over any 60 s.
constexpr ReplyLimits kInstallerReply = {kInstallerLimit, 0, 60000, 4096ull * 60};

// The floor of a reply's pace: the bytes that arrived in every window of `windowMs`
// since the attempt began (time 0, nothing yet) must be at least `minBytes`. Times are
// milliseconds since that beginning and never go back. A worker sees the bytes as
// its reads complete, a block of 10 KB at a time: the window must hold a few blocks.
class CReplyPace {
public:
    CReplyPace(std::uint32_t windowMs, std::uint64_t minBytes);
    // `total` bytes have arrived by `now`.
    // false when the pace had fallen below the floor before it (then not recorded).
    bool Arrived(std::uint64_t now, std::uint64_t total);
    // When the pace falls below the floor if nothing more arrives; kNever without one.
    std::uint64_t FailsAt() const;
    static constexpr std::uint64_t kNever = ~0ull;

private:
    struct Sample {
        std::uint64_t time;
        std::uint64_t total;
    };
    std::uint32_t m_window;
    std::uint64_t m_minBytes;
    std::uint64_t m_total = 0;
    // What had arrived by when: what a window ending now or later can still begin
    // with, at most one sample per tenth of a second.
    std::deque<Sample> m_samples;
};

// A Content-Length value: decimal digits, with spaces or tabs around them allowed.
// A number past 64 bits reads as the largest value. False when it is no number.
bool ParseContentLength(const std::wstring& text, std::uint64_t& length);

// Whether a body of `length` bytes may be saved under `limit` (0: no limit of the
// request's own) by a worker that counts the body in 32 bits.
bool FitsDownloadLimit(std::uint64_t length, std::uint64_t limit);
