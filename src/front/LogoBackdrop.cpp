/*
 * Clears to the background colour and draws the logo texture twice, with additive blending on a
 * -1..1 projection: small and three-quarters opaque, shifted toward the top right, then large and
 * faint.
 */
#include "LogoBackdrop.h"

#include <GL/gl.h>

#include "Texture.h"
#include "Video.h"

void drawLogoBackdrop(Video& video, const BasicResourceHandle<Texture>& logo, const Vec3f& background)
{
    video.clear(background);
    video.resetCamera();
    video.setupProjection(Vec2f(-1.0f, -1.0f), Vec2f(1.0f, 1.0f));
    video.setTexture(BasicResourceHandle<Texture>());
    video.setupAlphaBlending(true, GL_SRC_ALPHA, GL_ONE);
    video.setTexture(logo);

    // The logo's picture fills the upper half of its texture.
    const Vec2i texelOrigin(0, 0);
    const Vec2i texelSize(1024, 512);
    glPushMatrix();
    glTranslatef(0.75f, 0.75f, 0.0f);
    glColor4f(1.0f, 1.0f, 1.0f, 0.75f);
    video.drawSprite(texelOrigin, texelSize, Vec2f(0.6f, 0.3f));
    glPopMatrix();

    glColor4f(1.0f, 1.0f, 1.0f, 0.1f);
    // Outside the pushed matrix, so unshifted; at 4 by 2 units it is wider than the 2-unit view.
    video.drawSprite(texelOrigin, texelSize, Vec2f(4.0f, 2.0f));
}
