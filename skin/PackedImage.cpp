#include "skin/PackedImage.h"

#include <cstring>

namespace {

constexpr size_t kHeaderSize = 12;

uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Unpacks one row's codes from [begin, end); the number of bytes used, or 0 when the
// codes do not make exactly `width` pixels inside that range. `out` may be null.
size_t UnpackCodes(const uint8_t* begin, const uint8_t* end, int width, uint8_t* out) {
    const uint8_t* p = begin;
    int left = width;
    while (left > 0) {
        if (p == end) return 0;
        const unsigned code = *p++;
        const int count = code < 128 ? int(code) + 1 : int(code) - 126;
        const size_t bytes = code < 128 ? size_t(count) * 3 : 3;
        if (count > left || size_t(end - p) < bytes) return 0;
        if (out) {
            if (code < 128) {
                std::memcpy(out, p, bytes);
                out += bytes;
            } else {
                for (int i = 0; i < count; ++i, out += 3) std::memcpy(out, p, 3);
            }
        }
        p += bytes;
        left -= count;
    }
    return size_t(p - begin);
}

}  // namespace

bool PackedImage::Open(const uint8_t* data, size_t size) {
    *this = PackedImage();
    if (!data || size < kHeaderSize || std::memcmp(data, "QPR1", 4) != 0) return false;
    const uint32_t width = ReadU32(data + 4), height = ReadU32(data + 8);
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return false;
    const size_t codes = kHeaderSize + size_t(height) * 4;
    if (codes > size) return false;
    // Each row must start where the one above it ended, and the last end the data:
    // so no two rows share codes, and unpacking all of them is linear in the size.
    size_t at = codes;
    for (uint32_t row = 0; row < height; ++row) {
        if (ReadU32(data + kHeaderSize + size_t(row) * 4) != at) return false;
        const size_t used = UnpackCodes(data + at, data + size, int(width), nullptr);
        if (used == 0) return false;
        at += used;
    }
    if (at != size) return false;
    m_data = data;
    m_size = size;
    m_width = int(width);
    m_height = int(height);
    return true;
}

bool PackedImage::UnpackRow(int row, uint8_t* out) const {
    if (row < 0 || row >= m_height) return false;
    const size_t at = ReadU32(m_data + kHeaderSize + size_t(row) * 4);
    return UnpackCodes(m_data + at, m_data + m_size, m_width, out) != 0;
}
