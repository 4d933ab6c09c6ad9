// How much a download may save: the launcher's limits, and the reading of the length
// a reply announces. No Windows calls.
#pragma once

#include <cstdint>
#include <string>

// The version file, the IP-echo reply and the report replies are short texts.
constexpr std::uint64_t kTextReplyLimit = 64 * 1024;
// The installer is the one large download.
constexpr std::uint64_t kInstallerLimit = 256ull * 1024 * 1024;

// A Content-Length value: decimal digits, with spaces or tabs around them allowed.
// A number past 64 bits reads as the largest value. False when it is no number.
bool ParseContentLength(const std::wstring& text, std::uint64_t& length);

// Whether a body of `length` bytes may be saved under `limit` (0: no limit of the
// request's own) by a worker that counts the body in 32 bits.
bool FitsDownloadLimit(std::uint64_t length, std::uint64_t limit);
