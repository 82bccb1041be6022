/*
 * Feeds the audio system the listener's absolute position each update, with a velocity derived
 * from the move since the previous update.
 */
#include "Listener.h"

#include <cfloat>

#include "Audio.h"
#include "Engine.h"
#include "platform/audio/System.h"

Listener::Listener(Audio& audio) : audio(&audio), lastPosition(FLT_MAX, FLT_MAX)
{
}

void Listener::update()
{
    const Vec<2, float> position = getAbsPosition();
    // FLT_MAX marks that no update has run yet, so the first update reports zero velocity instead
    // of a jump.
    if (lastPosition.x() == FLT_MAX) lastPosition = position;
    // Velocity is per second: a move of 2 units in a 0.02 s tick gives 100.
    const Vec<2, float> velocity =
        (position - lastPosition) * (1 / audio->getEngine().getTickDurationInSeconds());
    audio->getSystem()->set3DListenerAttributes({position.x(), position.y(), z},
                                                {velocity.x(), velocity.y(), 0});
    lastPosition = position;
}
