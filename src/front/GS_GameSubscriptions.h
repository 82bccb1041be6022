#pragma once

#include <vector>

#include "GS_Game.h"

#include <CEGUI/Event.h>

// The window handlers' event connections, cut when the state goes, so that
// CEGUI never calls into a deleted object.
struct GS_Game::Subscriptions
{
    std::vector<CEGUI::Event::Connection> connections;
};
