// Packed artwork: any bytes are either refused whole or unpack row by row in time
// linear in their size; and pixels packed here, by splits the input picks, unpack
// back to themselves.
#include <cstring>

#include "FuzzSupport.h"
#include "skin/PackedImage.h"

namespace {

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}

// The input as arbitrary packed data.
void Arbitrary(const uint8_t* data, size_t size) {
    PackedImage image;
    if (!image.Open(data, size)) {
        FUZZ_CHECK(image.Width() == 0 && image.Height() == 0);
        return;
    }
    // A run code of four bytes is the most a byte can unpack to: 129 pixels.
    FUZZ_CHECK(uint64_t(image.Width()) * image.Height() <= uint64_t(size) * 129 / 4);
    std::vector<uint8_t> row(size_t(image.Width()) * 3);
    for (int y = 0; y < image.Height(); ++y) FUZZ_CHECK(image.UnpackRow(y, row.data()));
}

// Pixels from the input, packed as runs and literals of lengths the input chooses.
void RoundTrip(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const int width = in.ConsumeIntegralInRange<int>(1, 300), height = in.ConsumeIntegralInRange<int>(1, 8);
    std::vector<uint8_t> pixels(size_t(width) * height * 3), packed(12 + 4 * size_t(height));
    std::memcpy(packed.data(), "QPR1", 4);
    Put32(packed, 4, width);
    Put32(packed, 8, height);
    for (int y = 0; y < height; ++y) {
        Put32(packed, 12 + 4 * size_t(y), uint32_t(packed.size()));
        for (int x = 0; x < width;) {
            const bool run = in.ConsumeBool() && width - x >= 2;
            const int most = run ? std::min(129, width - x) : std::min(128, width - x);
            const int count = in.ConsumeIntegralInRange<int>(run ? 2 : 1, most);
            uint8_t* at = &pixels[(size_t(y) * width + x) * 3];
            for (int i = 0; i < (run ? 1 : count) * 3; ++i) at[i] = in.ConsumeIntegral<uint8_t>();
            if (run)
                for (int i = 1; i < count; ++i) std::memcpy(at + 3 * i, at, 3);
            packed.push_back(uint8_t(run ? count + 126 : count - 1));
            packed.insert(packed.end(), at, at + (run ? 3 : count * 3));
            x += count;
        }
    }
    PackedImage image;
    FUZZ_CHECK(image.Open(packed.data(), packed.size()));
    FUZZ_CHECK(image.Width() == width && image.Height() == height);
    std::vector<uint8_t> row(size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        FUZZ_CHECK(image.UnpackRow(y, row.data()));
        FUZZ_CHECK(std::memcmp(row.data(), &pixels[size_t(y) * width * 3], row.size()) == 0);
    }
    // One byte less is always refused.
    FUZZ_CHECK(!image.Open(packed.data(), packed.size() - 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Arbitrary(data, size);
    RoundTrip(data, size);
    return 0;
}
