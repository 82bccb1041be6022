#pragma once

#include "BasicResourceHandle.h"
#include "Vec.h"

class Texture;
class Video;

// The backdrop of the loading and settings screens: the background colour,
// the logo faint across the whole screen and clear in the top right corner.
// Leaves the screen's projection (-1..1 both ways) and additive blending set.
void drawLogoBackdrop(Video& video, const BasicResourceHandle<Texture>& logo, const Vec3f& background);
