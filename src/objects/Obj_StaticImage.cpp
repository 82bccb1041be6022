#include "Obj_StaticImage.h"

#include <cmath>
#include <string>

#include "AttributeReader.h"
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

Obj_StaticImage::Obj_StaticImage(Level* level, const TiXmlElement* element)
    : GameObject(level, element, false)
{
    if (!element) return;
    Logger& logger = *getGameContext()->logger;
    const std::string owner = "Bild " + getId();
    const AttributeReader attributes(element, &logger, owner);
    attributes.flag("drawShadows", drawShadows);

    if (const TiXmlElement* imageElement = element->FirstChildElement("Image")) {
        const char* text = imageElement->GetText();
        std::string path = "data\\";
        const AttributeReader imageAttributes(imageElement, &logger, owner);
        bool inLevelDir = false;
        imageAttributes.flag("lookInLevelDir", inLevelDir);
        if (text && *text && inLevelDir) {
            const std::string directory = getPathDirectory(level->getFilename());
            path += directory.empty() ? "levels\\" : "levels\\" + directory + "\\";
        }
        if (text) path += text;
        // A name from the level file that leaves data\ from where the image
        // is looked for is refused, and the image drawn untextured as one
        // whose file is missing.
        if (text && *text && !level->isHeadless() && !staysInDataFolder(path)) {
            logger.error("Bild " + getId() + ": \"" + text +
                             "\" liegt au\xDF"
                             "erhalb von data\\, es wird ohne Textur gezeichnet",
                         __FILE_NAME__, __LINE__);
        } else if (text && *text && !level->isHeadless()) {
            image = getGameContext()->engine->getTextureManager().get(path, false, ParameterMap());
            if (image) {
                sizeU = image->getSize().x();
                sizeV = image->getSize().y();
            } else {
                logger.warning("Bild " + getId() + ": " + path + " fehlt, es wird ohne Textur gezeichnet",
                               __FILE_NAME__, __LINE__);
            }
        }
        imageAttributes.integer("u", ValueRanges::finite, u);
        imageAttributes.integer("v", ValueRanges::finite, v);
        imageAttributes.integer("sizeU", ValueRanges::finite, sizeU);
        imageAttributes.integer("sizeV", ValueRanges::finite, sizeV);
    }

    // The height follows "size"; an element with only "sizeX" has its
    // aspect ratio follow that width instead. A negative length mirrors the
    // picture, 0 (also for a missing width) hides it.
    // It has no body: any finite length is drawn.
    float width = 0, sizeX = 0, sizeY = 0;
    const bool widthRead = attributes.number("size", ValueRanges::finite, width);
    const bool sizeXRead = attributes.number("sizeX", ValueRanges::finite, sizeX);
    const bool sizeYRead = attributes.number("sizeY", ValueRanges::finite, sizeY);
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
