#include "GS_Game.h"

// The replay ghost and the recording ghost of a time-attack level, both
// frozen until the race starts.
void GS_Game::createGhosts(const std::string& ghostFile)
{
    (void)ghostFile;
}
