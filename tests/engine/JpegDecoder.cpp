#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/ImageDecoder.h"
#include "image/JpegDecoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void putMarker(Bytes& bytes, std::uint8_t marker, const Bytes& body)
{
    const std::size_t length = body.size() + 2;
    bytes.insert(bytes.end(), {0xFF, marker, std::uint8_t(length >> 8), std::uint8_t(length)});
    bytes.insert(bytes.end(), body.begin(), body.end());
}

// One scan over the single block: its data is one Huffman code of one bit,
// 0 (a DC difference of 0, or the end of the band), padded with ones.
void putScan(Bytes& bytes, int first, int last, int high, int low)
{
    putMarker(bytes, 0xDA,
              {1, 1, 0x00, std::uint8_t(first), std::uint8_t(last), std::uint8_t(high << 4 | low)});
    bytes.push_back(0x7F);
}

// A valid progressive JPEG of 8 x 8 grey pixels, all of them 128, in exactly
// `scans` scans (64 to 694): the DC scan, a first scan for each of the 63 AC
// coefficients, and the rest as refinements of their bits, one bit a scan.
Bytes progressiveJpeg(int scans)
{
    Bytes bytes = {0xFF, 0xD8};
    putMarker(bytes, 0xDB, Bytes(65, 1));
    bytes[bytes.size() - 65] = 0; // 8-bit table 0
    // DC table 0 and AC table 0, each one code of length 1 for the symbol 0.
    Bytes tables;
    for (std::uint8_t tableClass : {0x00, 0x10}) {
        tables.push_back(tableClass);
        tables.push_back(1);
        tables.insert(tables.end(), 15, 0);
        tables.push_back(0);
    }
    putMarker(bytes, 0xC4, tables);
    putMarker(bytes, 0xC2, {8, 0, 8, 0, 8, 1, 1, 0x11, 0});

    putScan(bytes, 0, 0, 0, 0);
    int refinements = scans - 64;
    for (int coefficient = 1; coefficient <= 63; ++coefficient) {
        const int bits = std::min(refinements, 10);
        refinements -= bits;
        putScan(bytes, coefficient, coefficient, 0, bits);
        for (int bit = bits; bit > 0; --bit)
            putScan(bytes, coefficient, coefficient, bit, bit - 1);
    }
    bytes.insert(bytes.end(), {0xFF, 0xD9});
    return bytes;
}

struct ScanCase
{
    int scans;
    JpegResult result;
};

class JpegScans : public testing::TestWithParam<ScanCase>
{
};

} // namespace

// Each scan of a progressive file is decoded over the whole image: a small
// file of thousands of scans would take minutes.
TEST_P(JpegScans, AreBoundedWhenTheyAreRead)
{
    const Bytes file = progressiveJpeg(GetParam().scans);
    unsigned width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    ASSERT_EQ(decodeJpeg(file.data(), file.size(), 1000, width, height, rgba), GetParam().result);
    if (GetParam().result != JpegResult::Ok) {
        EXPECT_TRUE(rgba.empty());
        return;
    }
    ASSERT_EQ(width, 8u);
    ASSERT_EQ(height, 8u);
    ASSERT_EQ(rgba.size(), 8u * 8 * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i)
        ASSERT_EQ(rgba[i], i % 4 == 3 ? 255 : 128) << i;
}

INSTANTIATE_TEST_SUITE_P(Counts, JpegScans,
                         testing::Values(ScanCase{64, JpegResult::Ok}, ScanCase{500, JpegResult::Ok},
                                         ScanCase{501, JpegResult::TooManyScans},
                                         ScanCase{694, JpegResult::TooManyScans}),
                         [](const testing::TestParamInfo<ScanCase>& info) {
                             return std::to_string(info.param.scans);
                         });

TEST(JpegScanLimit, FallsWithThePixelsToAFloorAboveOrdinaryFiles)
{
    EXPECT_EQ(jpegScanLimit(8, 8), 500);
    EXPECT_EQ(jpegScanLimit(2048, 2048), 500);
    EXPECT_EQ(jpegScanLimit(4096, 4096), 256);
    EXPECT_EQ(jpegScanLimit(8192, 8192), 64);
    EXPECT_EQ(jpegScanLimit(65535, 65535), 64);
}

TEST(JpegScans, ARefusedFileIsAnImageWithoutPixelsAndSaysWhy)
{
    const Bytes file = progressiveJpeg(501);
    DecodedImage image;
    EXPECT_EQ(decodeImage(file.data(), file.size(), 1000, image), 4);
    EXPECT_TRUE(image.rgba.empty());
    EXPECT_NE(image.problem.find("500 Scans"), std::string::npos) << image.problem;
}
