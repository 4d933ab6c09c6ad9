// Artwork packed by rows: what unpacks, and what is refused whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "skin/PackedImage.h"

namespace {

// 3 by 2: the top row one pixel as it is, then a run of two; the bottom row a run of
// three. Offsets 20 and 28 follow the 12-byte header and the two offsets.
std::vector<uint8_t> Valid() {
    return {'Q', 'P', 'R', '1', 3, 0, 0, 0, 2, 0, 0, 0, 20, 0, 0, 0, 28, 0, 0, 0,
            0x00, 1, 2, 3, 0x80, 4, 5, 6,  // literal of 1, run of 2
            0x81, 7, 8, 9};                // run of 3
}

TEST(PackedImage, UnpacksRunsAndLiterals) {
    std::vector<uint8_t> data = Valid();
    PackedImage image;
    ASSERT_TRUE(image.Open(data.data(), data.size()));
    EXPECT_EQ(image.Width(), 3);
    EXPECT_EQ(image.Height(), 2);
    uint8_t row[9] = {};
    ASSERT_TRUE(image.UnpackRow(0, row));
    EXPECT_EQ(std::vector<uint8_t>(row, row + 9), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 4, 5, 6}));
    ASSERT_TRUE(image.UnpackRow(1, row));
    EXPECT_EQ(std::vector<uint8_t>(row, row + 9), (std::vector<uint8_t>{7, 8, 9, 7, 8, 9, 7, 8, 9}));
    EXPECT_FALSE(image.UnpackRow(2, row));
    EXPECT_FALSE(image.UnpackRow(-1, row));
}

TEST(PackedImage, RefusesMalformedDataWhole) {
    struct Case {
        const char* what;
        void (*spoil)(std::vector<uint8_t>&);
    };
    const Case cases[] = {
        {"another magic", [](std::vector<uint8_t>& d) { d[3] = '2'; }},
        {"no width", [](std::vector<uint8_t>& d) { d[4] = 0; }},
        {"no height", [](std::vector<uint8_t>& d) { d[8] = 0; }},
        {"wider than the limit", [](std::vector<uint8_t>& d) { d[4] = 0x01; d[5] = 0x40; }},  // 16385
        {"cut inside the offsets", [](std::vector<uint8_t>& d) { d.resize(18); }},
        {"the top row not after the offsets", [](std::vector<uint8_t>& d) { d[12] = 21; }},
        {"the bottom row not after the top one", [](std::vector<uint8_t>& d) { d[16] = 20; }},
        {"a run past the row's end", [](std::vector<uint8_t>& d) { d[28] = 0x82; }},
        {"a row one pixel short", [](std::vector<uint8_t>& d) { d[28] = 0x80; }},
        {"a literal past the row's end", [](std::vector<uint8_t>& d) { d[20] = 0x01; }},
        {"a pixel cut short", [](std::vector<uint8_t>& d) { d.pop_back(); }},
        {"bytes after the last row", [](std::vector<uint8_t>& d) { d.push_back(0); }},
        {"empty", [](std::vector<uint8_t>& d) { d.clear(); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> data = Valid();
        c.spoil(data);
        PackedImage image;
        EXPECT_FALSE(image.Open(data.data(), data.size())) << c.what;
        EXPECT_EQ(image.Width(), 0) << c.what;
        EXPECT_EQ(image.Height(), 0) << c.what;
        uint8_t row[9] = {};
        EXPECT_FALSE(image.UnpackRow(0, row)) << c.what;
    }
}

}  // namespace
