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

bool readDouble(const TiXmlElement& element, const char* name, float& value)
{
    double read = 0;
    if (element.QueryDoubleAttribute(name, &read) != TIXML_SUCCESS) return false;
    value = static_cast<float>(read);
    return true;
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
    // aspect ratio follow that width instead.
    float width = 0;
    const bool widthRead = readDouble(*element, "size", width) || readDouble(*element, "sizeX", width);
    float height = width;
    if (sizeU > 0 && sizeV > 0) {
        height = static_cast<float>(sizeV) * width / static_cast<float>(sizeU);
    } else if (!level->isHeadless() && !element->Attribute("sizeY")) {
        // Without a picture there is no aspect ratio to follow.
        logger.warning("Bild " + getId() +
                           ": keine Texelgr\xF6"
                           "\xDF"
                           "e bekannt, es wird quadratisch gezeichnet",
                       __FILE_NAME__, __LINE__);
    }
    readDouble(*element, "sizeX", width);
    readDouble(*element, "sizeY", height);

    if (!widthRead || !std::isfinite(width) || !std::isfinite(height) || !(width > 0) || !(height > 0)) {
        logger.error("Bild " + getId() +
                         ": ung\xFC"
                         "ltige oder fehlende Gr\xF6"
                         "\xDF"
                         "e (size oder sizeX)",
                     __FILE_NAME__, __LINE__);
        setError(BadSize);
        return;
    }
    size = Vec2f(width, height);
    setBoundingBox(size * -0.5f, size * 0.5f);
}

void Obj_StaticImage::render(int pass)
{
    if (drawShadows ? pass != 3 && pass != 4 : pass != 1) return;
    Video* video = getVideo();
    glPushMatrix();
    setupGLMatrix();
    video->setTexture(image);
    video->drawSprite(Vec2i(u, v), Vec2i(sizeU, sizeV), size);
    glPopMatrix();
}
