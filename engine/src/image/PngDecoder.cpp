#include "image/PngDecoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>

#include <png.h>

namespace {

// libpng's structures, zlib's window and buffers, the palette: all of it
// together stays far below this.
constexpr std::size_t fixedWorkingBytes = std::size_t(1) << 20;
// The widest pixel libpng works on: four channels of 16 bits.
constexpr std::size_t widestPixelBytes = 8;
// The row buffers libpng keeps: the current and the previous row, and one
// for the transforms.
constexpr std::size_t rowBuffers = 4;

// Each block of libpng's memory carries its size in front, so that what is
// freed is taken off the count.
union BlockHeader {
    std::size_t size;
    std::max_align_t alignment;
};

struct Decoding
{
    Decoding(const std::uint8_t* bytes, std::size_t size) : bytes(bytes), size(size) {}

    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t at = 0;
    std::size_t workingBound = fixedWorkingBytes;
    std::size_t working = 0;
    std::size_t workingPeak = 0;
    bool outOfMemory = false;
    // Rows still to come, summed over the passes of an interlaced image;
    // once the last one is in, the image is complete.
    std::uint64_t rowsLeft = 0;
    bool complete = false;
    std::jmp_buf exit;
};

Decoding& decodingOf(png_structp png)
{
    return *static_cast<Decoding*>(png_get_error_ptr(png));
}

[[noreturn]] void leave(png_structp png, png_const_charp)
{
    std::longjmp(decodingOf(png).exit, 1);
}

// libpng warns about what it repairs or passes over, such as a damaged
// checksum of a chunk that is not read anyway; nothing to tell the player.
void keepQuiet(png_structp, png_const_charp)
{
}

png_voidp allocate(png_structp png, png_alloc_size_t size)
{
    auto& decoding = *static_cast<Decoding*>(png_get_mem_ptr(png));
    // What was asked for counts, granted or not.
    if (size > decoding.workingBound - decoding.working) {
        decoding.workingPeak = std::max<std::size_t>(decoding.workingPeak, decoding.working + size);
        decoding.outOfMemory = true;
        return nullptr;
    }
    auto* block = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (!block) {
        decoding.outOfMemory = true;
        return nullptr;
    }
    block->size = size;
    decoding.working += size;
    if (decoding.working > decoding.workingPeak) decoding.workingPeak = decoding.working;
    return block + 1;
}

void release(png_structp png, png_voidp pointer)
{
    if (!pointer) return;
    BlockHeader* block = static_cast<BlockHeader*>(pointer) - 1;
    static_cast<Decoding*>(png_get_mem_ptr(png))->working -= block->size;
    std::free(block);
}

void readBytes(png_structp png, png_bytep into, png_size_t count)
{
    Decoding& decoding = *static_cast<Decoding*>(png_get_io_ptr(png));
    // What the image data holds past the last row would still be inflated,
    // all of it, however much that is.
    if (decoding.complete) png_error(png, "complete");
    if (count > decoding.size - decoding.at) png_error(png, "cut short");
    std::memcpy(into, decoding.bytes + decoding.at, count);
    decoding.at += count;
}

// Called with every row once libpng has transformed it, before it is put in
// its place.
void countRow(png_structp png, png_row_infop, png_bytep)
{
    Decoding& decoding = *static_cast<Decoding*>(png_get_io_ptr(png));
    if (decoding.rowsLeft > 0 && --decoding.rowsLeft == 0) decoding.complete = true;
}

std::uint64_t rowsToRead(png_uint_32 width, png_uint_32 height, bool interlaced)
{
    if (!interlaced) return height;
    std::uint64_t rows = 0;
    for (int pass = 0; pass < 7; ++pass)
        if (PNG_PASS_COLS(width, pass) != 0) rows += PNG_PASS_ROWS(height, pass);
    return rows;
}

// Runs inside setjmp's frame: nothing in here owns anything that a longjmp
// would have to clean up; the rows and the image are the caller's.
PngResult decode(png_structp png, png_infop info, Decoding& decoding, std::uint64_t maxPixels,
                 std::vector<png_bytep>& rows, PngImage& image)
{
    // 0 before the header is read, 1 while the data is decoded.
    volatile int stage = 0;
    if (setjmp(decoding.exit) != 0) {
        // Whatever libpng finds wrong after the last row, the pixels are in.
        if (decoding.complete) return PngResult::Ok;
        if (decoding.outOfMemory) return PngResult::OutOfMemory;
        return stage == 0 ? PngResult::BadHeader : PngResult::BadData;
    }

    // Only the header, the palette, the transparency and the image data are
    // read; every other chunk is skipped unread, known or not.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_malloc_max(png, fixedWorkingBytes / 4);
    png_set_read_fn(png, &decoding, readBytes);
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (width == 0 || height == 0) return PngResult::BadHeader;
    if (std::uint64_t(width) * height > maxPixels) return PngResult::TooLarge;
    stage = 1;
    decoding.workingBound = pngWorkingBound(width);

    const png_byte colourType = png_get_color_type(png, info);
    const bool transparentColour = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    image.hasAlpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || transparentColour;

    // Everything becomes 8-bit RGBA.
    png_set_strip_16(png);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if ((colourType & PNG_COLOR_MASK_COLOR) == 0) {
        png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
    }
    if (transparentColour) png_set_tRNS_to_alpha(png);
    if (!image.hasAlpha) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    const bool interlaced = png_set_interlace_handling(png) > 1;
    png_set_read_user_transform_fn(png, countRow);
    png_read_update_info(png, info);

    const std::size_t rowBytes = std::size_t(width) * 4;
    if (png_get_rowbytes(png, info) != rowBytes) return PngResult::BadData;
    image.rgba.resize(rowBytes * height);
    rows.resize(height);
    for (png_uint_32 row = 0; row < height; ++row)
        rows[row] = image.rgba.data() + rowBytes * row;
    image.width = width;
    image.height = height;
    // All rows, in as many passes as the interlacing has. Nothing after the
    // last row is read.
    decoding.rowsLeft = rowsToRead(width, height, interlaced);
    png_read_image(png, rows.data());
    return PngResult::Ok;
}

} // namespace

std::size_t pngWorkingBound(std::uint32_t width)
{
    return fixedWorkingBytes + rowBuffers * (std::size_t(width) * widestPixelBytes + 64);
}

PngResult decodePng(const std::uint8_t* bytes, std::size_t size, std::uint64_t maxPixels, PngImage& image)
{
    image = PngImage();
    Decoding decoding(bytes, size);
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &decoding, leave, keepQuiet, &decoding,
                                               allocate, release);
    if (!png) return PngResult::OutOfMemory;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return PngResult::OutOfMemory;
    }

    std::vector<png_bytep> rows;
    PngResult result;
    try {
        result = decode(png, info, decoding, maxPixels, rows, image);
    } catch (const std::bad_alloc&) {
        // The pixels of a header that fits the limit may still be more than
        // there is memory for.
        result = PngResult::OutOfMemory;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (result != PngResult::Ok) image = PngImage();
    image.workingPeak = decoding.workingPeak;
    image.bytesRead = decoding.at;
    return result;
}
