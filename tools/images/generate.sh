#!/usr/bin/env bash
# Regenerates every image under data/ that the generators here own.
# The order matters: the HUD icons and the menu scenes reuse the sprite
# painters, and the menu scenes read the backgrounds, textures and sheet.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
python=/usr/bin/python3   # Debian's, which has python3-pil and python3-cairo
for generator in gen_sprites gen_particles gen_textures gen_hud gen_screens; do
    "$python" "$here/$generator.py"
done
