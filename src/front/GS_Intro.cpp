/*
 * Implements the Intro state: update adds the engine's tick duration to counter, onActivate resets
 * it, and the other lifecycle hooks only log.
 */
#include "GS_Intro.h"

#include "Engine.h"
#include "GameContext.h"
#include "Logger.h"

GS_Intro::GS_Intro(GameContext& context) : GameState(*context.engine, "Intro"), context(&context)
{
}

GS_Intro::~GS_Intro() = default;

void GS_Intro::onEnter(const ParameterMap&)
{
    context->logger->fine("GS_Intro::onEnter", __FILE_NAME__, __LINE__);
}

void GS_Intro::onLeave()
{
    context->logger->fine("GS_Intro::onLeave", __FILE_NAME__, __LINE__);
}

void GS_Intro::onActivate()
{
    context->logger->fine("GS_Intro::onActivate", __FILE_NAME__, __LINE__);
    counter = 0;
}

void GS_Intro::onDeactivate()
{
    context->logger->fine("GS_Intro::onDeactivate", __FILE_NAME__, __LINE__);
}

void GS_Intro::update()
{
    // counter is unsigned and wraps to 0 once it passes its maximum.
    counter += engine.getTickDuration();
}

void GS_Intro::render()
{
}
