// Artwork packed by rows: each row of 24-bit pixels as runs and literals. A large,
// mostly flat picture then costs the exe a few per cent of its bitmap, and a paint
// unpacks only the rows it needs, a band at a time.
//
// Layout, little-endian: "QPR1", the width and the height (32 bits each), then one
// 32-bit offset per row, top to bottom, from the start of the data to the row's
// codes. The rows' codes follow each other in that order up to the end of the data.
// A code byte c below 128 is followed by c + 1 pixels as they are; one of 128 or more
// by one pixel that repeats c - 126 times. A pixel is three bytes: blue, green, red.
#pragma once

#include <cstddef>
#include <cstdint>

class PackedImage {
public:
    static constexpr int kMaxSide = 16384;

    // Takes the data (not copied; it must outlive the image) when every row unpacks
    // to exactly the width; otherwise false, and the image stays empty.
    bool Open(const uint8_t* data, size_t size);

    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // Writes row `row` (0 at the top) as Width() pixels of three bytes each. False
    // for a row outside the image.
    bool UnpackRow(int row, uint8_t* out) const;

private:
    const uint8_t* m_data = nullptr;
    size_t m_size = 0;
    int m_width = 0;
    int m_height = 0;
};
