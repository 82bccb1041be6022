// GLRenderer.h pulls in GLEW, which must come before any other GL header.
#include <CEGUI/RendererModules/OpenGL/GLRenderer.h>

#include "GS_Game.h"

// The handlers of the in-game menu ("InGameMenu.layout") and of the level
// completion ("LevelCompleted.layout"), loaded by the constructor, are
// subscribed here, each connection kept in subscriptions.
void GS_Game::subscribeWindows()
{
}
