// Image files as the texture loader decodes them, without OpenGL: whatever
// the bytes, a result and never a crash. Images up to the loader's own bound
// on the pixels of one image, so that what a header may ask of the loader is
// asked here too.
#include <cstdint>
#include <cstdlib>

#include "FuzzSupport.h"
#include "TextureManager.h"
#include "image/ImageDecoder.h"

#include <SILLY/SILLY.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::prepare();
    // The texture manager's start-up does this in the game; SILLY reads the
    // TGAs, libpng and libjpeg the others.
    static const bool silly = SILLY::SILLYInit();
    if (!silly) std::abort();
    DecodedImage image;
    if (decodeImage(data, size, TextureManager::defaultMaxImagePixels, image) != 0) return 0;
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        std::abort();
    return 0;
}
