// GLRenderer.h pulls in GLEW, which must come before any other GL header.
#include <CEGUI/RendererModules/OpenGL/GLRenderer.h>

#include "GS_Loading.h"

#include <string>

#include "Engine.h"
#include "Font.h"
#include "GameContext.h"
#include "Logger.h"
#include "LogoBackdrop.h"
#include "Texture.h"
#include "TextureManager.h"
#include "Video.h"

#include <CEGUI/CEGUI.h>

GS_Loading::GS_Loading(GameContext& context) : GameState(*context.engine, "Loading"), context(&context)
{
    logo = engine.getTextureManager().get("data\\logo.png", false, ParameterMap());
}

GS_Loading::~GS_Loading() = default;

void GS_Loading::onEnter(const ParameterMap& newParameters)
{
    context->logger->fine("GS_Loading::onEnter", __FILE_NAME__, __LINE__);
    // During a push the engine's top is still the state being covered.
    copiesOnTop = engine.getCurrentGameState() == this ? copiesOnTop + 1 : 1;
    parameters = newParameters;
    counter = 0;
}

void GS_Loading::onLeave()
{
    context->logger->fine("GS_Loading::onLeave", __FILE_NAME__, __LINE__);
    if (copiesOnTop > 0) --copiesOnTop;
}

void GS_Loading::onActivate()
{
    context->logger->fine("GS_Loading::onActivate", __FILE_NAME__, __LINE__);
}

void GS_Loading::onDeactivate()
{
    context->logger->fine("GS_Loading::onDeactivate", __FILE_NAME__, __LINE__);
}

void GS_Loading::update()
{
    const unsigned int wait = parameters.get<unsigned int>("Redirect.Wait", 100u);
    if (counter >= wait) {
        // The state below stays inactive: the redirected state covers it.
        const int copies = copiesOnTop > 0 ? copiesOnTop : 1;
        for (int i = 0; i < copies; ++i)
            engine.popGameState(i == 0, false);
        engine.pushGameState(parameters.get<std::string>("Redirect.GameState"), parameters);
    }
    counter += engine.getTickDuration();
}

void GS_Loading::render()
{
    drawLogoBackdrop(video, logo, Vec3f(0.0f, 0.0f, 0.0f));

    video.setupProjection(Vec2f(-24.0f, -18.0f), Vec2f(24.0f, 18.0f));
    if (context->textFont.get()) {
        glPushMatrix();
        glTranslatef(-10.0f, -0.75f, 0.0f);
        context->textFont->print("Daten werden geladen. Bitte warten ...", 1.5f,
                                 Vec4f(1.0f, 1.0f, 1.0f, 1.0f), 0, FontStyle(), true, 0);
        glPopMatrix();
    }

    // The GUI draws after us; a window left open must not show its cursor
    // over the loading screen.
    if (CEGUI::System* system = CEGUI::System::getSingletonPtr())
        system->getDefaultGUIContext().getMouseCursor().setVisible(false);
}
