#include "image/ImageDecoder.h"

#include <new>
#include <optional>
#include <utility>

#include "image/ImageHeader.h"
#include "image/JpegDecoder.h"
#include "image/PngDecoder.h"

#include <SILLY/SILLY.h>

namespace {

// A forged header can ask for more memory than there is; that is a broken
// image, not a reason to end the game.
bool decodePixels(SILLY::Image& image)
{
    try {
        return image.loadImageData(SILLY::PF_RGBA, SILLY::PO_TOP_LEFT);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

int decodeWithSilly(const std::uint8_t* bytes, std::size_t size, DecodedImage& pixels)
{
    // SILLY reads from the buffer without writing to it.
    SILLY::MemoryDataSource source(const_cast<std::uint8_t*>(bytes), size);
    SILLY::Image image(source);
    if (!image.loadImageHeader()) return 3;
    pixels.width = static_cast<int>(image.getWidth());
    pixels.height = static_cast<int>(image.getHeight());
    if (pixels.width <= 0 || pixels.height <= 0 || !decodePixels(image)) return 4;
    const SILLY::PixelFormat sourceFormat = image.getSourcePixelFormat();
    pixels.hasAlpha = sourceFormat == SILLY::PF_RGBA || sourceFormat == SILLY::PF_A1B5G5R5;
    pixels.loader = image.getLoaderIdentifierString();
    const std::size_t expected = static_cast<std::size_t>(pixels.width) * pixels.height * 4;
    if (image.getPixelsDataSize() < expected) return 4;
    pixels.rgba.assign(image.getPixelsDataPtr(), image.getPixelsDataPtr() + expected);
    return 0;
}

// SILLY's PNG loader keeps every text chunk of a file, inflated: a small
// file of many compressed texts costs gigabytes. Its loader also decodes the
// pixels while it reads the header, so damaged image data has always been an
// unsupported file rather than unloadable content; that stays so.
int decodePngInto(const std::uint8_t* bytes, std::size_t size, std::uint64_t maxPixels, DecodedImage& pixels)
{
    PngImage png;
    switch (decodePng(bytes, size, maxPixels, png)) {
    case PngResult::Ok:
        break;
    case PngResult::BadHeader:
    case PngResult::BadData:
        return 3;
    case PngResult::TooLarge:
    case PngResult::OutOfMemory:
        return 4;
    }
    pixels.width = static_cast<int>(png.width);
    pixels.height = static_cast<int>(png.height);
    pixels.hasAlpha = png.hasAlpha;
    pixels.loader = "PNG Image Loader based on libpng";
    pixels.rgba = std::move(png.rgba);
    return 0;
}

} // namespace

int readImageSize(const std::uint8_t* bytes, std::size_t size, std::uint32_t& width, std::uint32_t& height)
{
    width = height = 0;
    const std::optional<ImageHeader> header = readImageHeader(bytes, size);
    if (!header) return 3;
    if (header->format != ImageFormat::Jpeg) {
        width = header->width;
        height = header->height;
        return 0;
    }
    unsigned jpegWidth = 0, jpegHeight = 0;
    if (readJpegSize(bytes, size, jpegWidth, jpegHeight) != JpegResult::Ok) return 3;
    width = jpegWidth;
    height = jpegHeight;
    return 0;
}

int decodeImage(const std::uint8_t* bytes, std::size_t size, std::uint64_t maxPixels, DecodedImage& pixels)
{
    const std::optional<ImageHeader> header = readImageHeader(bytes, size);
    if (!header) return 3;
    if (std::uint64_t(header->width) * header->height > maxPixels) return 4;

    switch (header->format) {
    case ImageFormat::Jpeg: {
        // SILLY's own JPEG loader runs past the end of a damaged file.
        unsigned width = 0, height = 0;
        switch (decodeJpeg(bytes, size, maxPixels, width, height, pixels.rgba)) {
        case JpegResult::Ok:
            break;
        case JpegResult::BadHeader:
            return 3;
        case JpegResult::TooLarge:
        case JpegResult::BadData:
            return 4;
        case JpegResult::TooManyScans:
            pixels.problem = "mehr als " + std::to_string(jpegScanLimit(width, height)) +
                             " Scans, zu aufw\xE4ndig zu dekodieren";
            return 4;
        }
        pixels.width = static_cast<int>(width);
        pixels.height = static_cast<int>(height);
        pixels.hasAlpha = false;
        pixels.loader = "JPG Image Loader based on libjpeg";
        return 0;
    }
    case ImageFormat::Png:
        return decodePngInto(bytes, size, maxPixels, pixels);
    case ImageFormat::Tga:
        // SILLY's TGA loader trusts the header: it reads past the end of a
        // short file and writes past the image for packets that overrun it.
        if (!tgaPixelsFit(bytes, size)) return 4;
        return decodeWithSilly(bytes, size, pixels);
    }
    return 3;
}
