#include "net/DownloadLimit.h"

#include <limits>

bool ParseContentLength(const std::wstring& text, std::uint64_t& length) {
    size_t begin = 0, end = text.size();
    while (begin < end && (text[begin] == L' ' || text[begin] == L'\t')) ++begin;
    while (end > begin && (text[end - 1] == L' ' || text[end - 1] == L'\t')) --end;
    if (begin == end) return false;
    const std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t value = 0;
    for (size_t i = begin; i < end; ++i) {
        if (text[i] < L'0' || text[i] > L'9') return false;
        const unsigned digit = static_cast<unsigned>(text[i] - L'0');
        // Tests for overflow before multiplying; once at the largest value, further digits keep it
        // there.
        value = value > (largest - digit) / 10 ? largest : value * 10 + digit;
    }
    length = value;
    return true;
}

bool FitsDownloadLimit(std::uint64_t length, std::uint64_t limit) {
    return length <= 0xFFFFFFFFull && (limit == 0 || length <= limit);
}

CReplyPace::CReplyPace(std::uint32_t windowMs, std::uint64_t minBytes) : m_window(windowMs), m_minBytes(minBytes) {}

bool CReplyPace::Arrived(std::uint64_t now, std::uint64_t total) {
    if (m_window == 0) return true;
    if (now > FailsAt()) return false;
    m_total = total;
    // Within one tenth of a second the later sample stands for both: a window then
    // counts a few bytes more, never fewer.
    if (!m_samples.empty() && m_samples.back().time / 100 == now / 100) {
        m_samples.back() = Sample{now, total};
    } else {
        m_samples.push_back(Sample{now, total});
    }
    // A window ending now or later begins at now - window or later: of the samples
    // before that, only the last still counts.
    const std::uint64_t oldest = now > m_window ? now - m_window : 0;
    while (m_samples.size() >= 2 && m_samples[1].time <= oldest) m_samples.pop_front();
    return true;
}

std::uint64_t CReplyPace::FailsAt() const {
    if (m_window == 0 || m_minBytes == 0) return kNever;
    // Too little so far even for the first window, which begins with the attempt.
    if (m_total < m_minBytes) return m_window;
    // With nothing more, the window (t - window, t] holds m_total less what had come by
    // t - window: it falls short once that start passes the first sample above this.
    const std::uint64_t enough = m_total - m_minBytes;
    for (const Sample& sample : m_samples)
        if (sample.total > enough) return sample.time + m_window;
    return kNever;
}
