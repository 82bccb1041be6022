#include "GS_Game.h"

// F1, drawn in the level's view.
void GS_Game::renderVisibilityGrid()
{
}

// F2, in the 48 x 36 screen projection.
void GS_Game::renderDebugInfo()
{
}

// In the 48 x 36 screen projection.
void GS_Game::renderHUD()
{
}
