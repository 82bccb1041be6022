#include "Obj_StaticImage.h"

#include <cmath>
#include <string>

#include "Engine.h"
#include "GameContext.h"
#include "Level.h"
#include "Logger.h"
#include "ParameterMap.h"
#include "Paths.h"
#include "TextureManager.h"
#include "ValueRanges.h"
#include "Video.h"

#include <GL/gl.h>
#include <tinyxml.h>

namespace {

bool readFlag(const TiXmlElement& element, const char* name)
{
    int value = 0;
    return element.QueryIntAttribute(name, &value) == TIXML_SUCCESS && value != 0;
}

void readInt(const TiXmlElement& element, const char* name, int& value)
{
    int read = 0;
    if (element.QueryIntAttribute(name, &read) == TIXML_SUCCESS) value = read;
}

// A length of the picture: absent or not a number keeps the value; one
// outside any reach is refused (false) and named in the log.
bool readLength(const TiXmlElement& element, const char* name, float& value, bool& read, Logger& logger,
                const std::string& id)
{
    switch (ValueRanges::read(element, name, ValueRanges::position, value)) {
    case ValueRanges::Attribute::Read:
        read = true;
        return true;
    case ValueRanges::Attribute::Missing:
        return true;
    case ValueRanges::Attribute::Refused:
        break;
    }
    logger.error("Bild " + id + ": " + ValueRanges::refusal(element, name, ValueRanges::position), __FILE_NAME__,
                 __LINE__);
    return false;
}

} // namespace

Obj_StaticImage::Obj_StaticImage(Level* level, const TiXmlElement* element)
    : GameObject(level, element, false)
{
    if (getError() != NoError || !element) return;
    Logger& logger = *getGameContext()->logger;
    drawShadows = readFlag(*element, "drawShadows");

    if (const TiXmlElement* imageElement = element->FirstChildElement("Image")) {
        const char* text = imageElement->GetText();
        // A name from the level file that leaves its folder is refused, and
        // the image drawn untextured as one whose file is missing.
        if (text && *text && !level->isHeadless() && !staysInFolder(text)) {
            logger.error("Bild " + getId() + ": \"" + text +
                             "\" liegt au\xDF"
                             "erhalb von data\\, es wird ohne Textur gezeichnet",
                         __FILE_NAME__, __LINE__);
        } else if (text && *text && !level->isHeadless()) {
            std::string path = "data\\";
            if (readFlag(*imageElement, "lookInLevelDir")) {
                const std::string directory = getPathDirectory(level->getFilename());
                path += directory.empty() ? "levels\\" : "levels\\" + directory + "\\";
            }
            path += text;
            image = getGameContext()->engine->getTextureManager().get(path, false, ParameterMap());
            if (image) {
                sizeU = image->getSize().x();
                sizeV = image->getSize().y();
            } else {
                logger.warning("Bild " + getId() + ": " + path + " fehlt, es wird ohne Textur gezeichnet",
                               __FILE_NAME__, __LINE__);
            }
        }
        readInt(*imageElement, "u", u);
        readInt(*imageElement, "v", v);
        readInt(*imageElement, "sizeU", sizeU);
        readInt(*imageElement, "sizeV", sizeV);
    }

    // The height follows "size"; an element with only "sizeX" has its
    // aspect ratio follow that width instead. A negative length mirrors the
    // picture, 0 (also for a missing width) hides it.
    float width = 0, sizeX = 0, sizeY = 0;
    bool widthRead = false, sizeXRead = false, sizeYRead = false;
    if (!readLength(*element, "size", width, widthRead, logger, getId()) ||
        !readLength(*element, "sizeX", sizeX, sizeXRead, logger, getId()) ||
        !readLength(*element, "sizeY", sizeY, sizeYRead, logger, getId())) {
        setError(BadSize);
        return;
    }
    if (!widthRead) width = sizeX;
    float height = width;
    if (sizeU != 0 && sizeV != 0) {
        height = static_cast<float>(static_cast<double>(sizeV) * width / sizeU);
    } else if (!level->isHeadless() && !sizeYRead) {
        // Without a picture there is no aspect ratio to follow.
        logger.warning("Bild " + getId() +
                           ": keine Texelgr\xF6"
                           "\xDF"
                           "e bekannt, es wird quadratisch gezeichnet",
                       __FILE_NAME__, __LINE__);
    }
    if (sizeXRead) width = sizeX;
    if (sizeYRead) height = sizeY;

    size = Vec2f(width, height);
    // A mirrored picture covers the same box.
    const Vec2f half(std::fabs(width) / 2, std::fabs(height) / 2);
    setBoundingBox(-half, half);
}

void Obj_StaticImage::render(int pass)
{
    if (drawShadows ? pass != 3 && pass != 4 : pass != 1) return;
    if (size.x() == 0 || size.y() == 0) return;
    Video* video = getVideo();
    glPushMatrix();
    setupGLMatrix();
    video->setTexture(image);
    video->drawSprite(Vec2i(u, v), Vec2i(sizeU, sizeV), size);
    glPopMatrix();
}
