#include "image/JpegDecoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <new>

#include <jpeglib.h>

namespace {

struct ErrorManager
{
    jpeg_error_mgr standard;
    std::jmp_buf exit;
};

// A progressive file decodes every scan over the whole image, and a scan
// costs a few bytes: a file of 4.6 MB held 2,090 scans over 8192 x 8192
// pixels, 105 s of decoding. The scans are counted as they are read.
struct ScanCounter
{
    jpeg_progress_mgr standard;
    int maxScans = 0;
    bool exceeded = false;
};

[[noreturn]] void leave(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->exit, 1);
}

// A warning is a damaged file too: libjpeg fills what it could not read
// with grey and goes on, while a broken image must be refused.
void warnOrTrace(j_common_ptr info, int level)
{
    if (level < 0) leave(info);
}

void keepQuiet(j_common_ptr)
{
}

void countScans(j_common_ptr info)
{
    auto* counter = reinterpret_cast<ScanCounter*>(info->progress);
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number <= counter->maxScans) return;
    counter->exceeded = true;
    leave(info);
}

} // namespace

int jpegScanLimit(unsigned width, unsigned height)
{
    // Ordinary progressive files hold about ten scans, tuned ones a few
    // dozen. A small image may have the 500 scans that libjpeg-turbo's own
    // tools allow; past some 8 million pixels the scans times the pixels
    // are bounded, so that even the largest image allowed (8192 x 8192) with
    // the most scans allowed (64) decodes in a few seconds.
    constexpr std::uint64_t maxScanPixels = std::uint64_t(1) << 32;
    constexpr std::uint64_t fewest = 64, most = 500;
    const std::uint64_t pixels = std::max<std::uint64_t>(std::uint64_t(width) * height, 1);
    return static_cast<int>(std::clamp(maxScanPixels / pixels, fewest, most));
}

namespace {

// Runs inside setjmp's frame: nothing in here owns anything that a longjmp
// would have to clean up; rgba is the caller's and keeps what it holds.
JpegResult decode(jpeg_decompress_struct& info, ErrorManager& errors, ScanCounter& scans,
                  const std::uint8_t* bytes, std::size_t size, std::uint64_t maxPixels, bool headerOnly,
                  unsigned& width, unsigned& height, std::vector<std::uint8_t>& rgba)
{
    // 0 before the header is read, 1 while the data is decoded.
    volatile int stage = 0;
    if (setjmp(errors.exit) != 0) {
        if (scans.exceeded) return JpegResult::TooManyScans;
        return stage == 0 ? JpegResult::BadHeader : JpegResult::BadData;
    }

    jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return JpegResult::BadHeader;
    if (info.image_width == 0 || info.image_height == 0) return JpegResult::BadHeader;
    width = info.image_width;
    height = info.image_height;
    if (headerOnly) return JpegResult::Ok;
    if (std::uint64_t(info.image_width) * info.image_height > maxPixels) return JpegResult::TooLarge;

    stage = 1;
    scans.maxScans = jpegScanLimit(info.image_width, info.image_height);
    info.progress = &scans.standard;
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    if (info.output_components != 4) return JpegResult::BadData;
    width = info.output_width;
    height = info.output_height;
    const std::size_t row = std::size_t(width) * 4;
    rgba.resize(row * height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW line = rgba.data() + row * info.output_scanline;
        if (jpeg_read_scanlines(&info, &line, 1) != 1) return JpegResult::BadData;
    }
    jpeg_finish_decompress(&info);
    return JpegResult::Ok;
}

JpegResult run(const std::uint8_t* bytes, std::size_t size, std::uint64_t maxPixels, bool headerOnly,
               unsigned& width, unsigned& height, std::vector<std::uint8_t>& rgba)
{
    jpeg_decompress_struct info;
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.standard);
    errors.standard.error_exit = leave;
    errors.standard.emit_message = warnOrTrace;
    errors.standard.output_message = keepQuiet;
    ScanCounter scans{};
    scans.standard.progress_monitor = countScans;
    jpeg_create_decompress(&info);

    JpegResult result;
    try {
        result = decode(info, errors, scans, bytes, size, maxPixels, headerOnly, width, height, rgba);
    } catch (const std::bad_alloc&) {
        // A header may promise more pixels than there is memory for.
        result = JpegResult::BadData;
    }
    jpeg_destroy_decompress(&info);
    if (result != JpegResult::Ok) rgba.clear();
    return result;
}

} // namespace

JpegResult decodeJpeg(const std::uint8_t* bytes, std::size_t size, std::uint64_t maxPixels, unsigned& width,
                      unsigned& height, std::vector<std::uint8_t>& rgba)
{
    return run(bytes, size, maxPixels, false, width, height, rgba);
}

JpegResult readJpegSize(const std::uint8_t* bytes, std::size_t size, unsigned& width, unsigned& height)
{
    std::vector<std::uint8_t> none;
    width = height = 0;
    return run(bytes, size, 0, true, width, height, none);
}
