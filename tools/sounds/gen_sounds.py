#!/usr/bin/env python3
"""Generates every sound of the game into data/ as Ogg Vorbis.

    python3 tools/sounds/gen_sounds.py                # all sounds
    python3 tools/sounds/gen_sounds.py laser beep     # just these

The recipes live in effects.py (mono effects) and music.py (stereo music and
jingles). Each one is synthesised here in Python, optionally given room with
sox's reverb, normalised, written as 16-bit WAV and encoded with oggenc.
Sounds that the game places in the world are mono, since only mono sources
are positioned; stereo is kept for the 2-D music and jingles. Encoding uses a
fixed stream serial number, so a run over unchanged recipes reproduces the
committed files byte for byte.
"""

import argparse
import array
import concurrent.futures
import os
import subprocess
import sys
import tempfile
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import effects  # noqa: E402
import music  # noqa: E402
from synth import RATE, fade_out, mul, peak  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# name: (recipe, loops, reverb (sox arguments) or None, peak level, vorbis quality)
# Loud noisy sounds get a lower peak than tonal ones so they sit at similar
# loudness; the game scales each further with its own volumes.
SMALL_ROOM = ["reverb", "20", "50", "30"]
HALL = ["reverb", "45", "50", "80", "100", "15"]

SOUNDS = {
    # collisions and weapons (3-D)
    "collision1": (effects.collision1, False, None, 0.85, 3),
    "collision2": (effects.collision2, False, None, 0.85, 3),
    "scratch1": (effects.scratch1, False, None, 0.7, 3),
    "fire1": (effects.fire1, False, None, 0.8, 3),
    "fire2": (effects.fire2, False, None, 0.8, 3),
    "fire3": (effects.fire3, False, None, 0.8, 3),
    "fire4": (effects.fire4, False, SMALL_ROOM, 0.9, 3),
    "impact1": (effects.impact1, False, None, 0.8, 3),
    "impact2": (effects.impact2, False, None, 0.85, 3),
    # explosions and destruction (3-D)
    "explosion1": (effects.explosion1, False, SMALL_ROOM, 0.9, 3),
    "explosion2": (effects.explosion2, False, SMALL_ROOM, 0.9, 3),
    "explosion3": (effects.explosion3, False, None, 0.9, 3),
    "vaporize": (effects.vaporize, False, None, 0.7, 3),
    "rebirth": (effects.rebirth, False, None, 0.8, 3),
    # loops (3-D)
    "engine1": (effects.engine1, True, None, 0.8, 3),
    "engine3": (effects.engine3, True, None, 0.8, 3),
    "shield": (effects.shield, True, None, 0.7, 3),
    "laser": (effects.laser, True, None, 0.7, 3),
    "jammer": (effects.jammer, True, None, 0.7, 3),
    "garage": (effects.garage, True, None, 0.8, 3),
    # level objects (3-D)
    "neon1": (effects.neon1, False, None, 0.6, 3),
    "neon2": (effects.neon2, False, None, 0.6, 3),
    "checkpoint": (effects.checkpoint, False, None, 0.8, 3),
    "accelerator": (effects.accelerator, False, None, 0.8, 3),
    "powerup1": (effects.powerup1, False, None, 0.8, 3),
    # interface (2-D)
    "beep": (effects.beep, False, None, 0.7, 3),
    "sms": (effects.sms, False, None, 0.7, 3),
    "notify": (effects.notify, False, None, 0.7, 3),
    "countdown": (effects.countdown, False, None, 0.8, 3),
    "succeeded": (music.succeeded, False, HALL, 0.85, 4),
    "failed": (music.failed, False, HALL, 0.85, 4),
    "highscore": (music.highscore, False, HALL, 0.85, 4),
    "highscore_best": (music.highscore_best, False, HALL, 0.85, 4),
    "mainmenu": (music.mainmenu, True, HALL, 0.8, 3),
}

SERIAL = 0x42524D57  # any fixed value; a random one would change every file on every run


def channels_of(signal):
    return list(signal) if isinstance(signal, tuple) else [signal]


def write_wav(path, channels):
    frames = array.array("h", [0]) * (len(channels[0]) * len(channels))
    for c, signal in enumerate(channels):
        frames[c::len(channels)] = array.array(
            "h", (max(-32767, min(32767, int(round(v * 32767.0)))) for v in signal))
    with wave.open(path, "wb") as out:
        out.setnchannels(len(channels))
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(frames.tobytes())


def read_wav(path):
    with wave.open(path, "rb") as src:
        count = src.getnchannels()
        frames = array.array("h", src.readframes(src.getnframes()))
    return [[v / 32767.0 for v in frames[c::count]] for c in range(count)]


def add_room(channels, reverb, loops, work):
    """sox reverb; a loop is processed twice in a row and the second copy
    kept, so its start carries the reverb tail of its own end."""
    dry, wet = os.path.join(work, "dry.wav"), os.path.join(work, "wet.wav")
    n = len(channels[0])
    # Headroom for the reverb's build-up; the level is set afterwards.
    top = max(peak(c) for c in channels)
    channels = [mul(c, 0.5 / top) for c in channels]
    if loops:
        channels = [c + c for c in channels]
    else:
        channels = [c + [0.0] * (2 * RATE) for c in channels]  # room for the tail
    write_wav(dry, channels)
    subprocess.run(["sox", "-q", "-D", dry, wet] + reverb, check=True)
    out = read_wav(wet)
    if loops:
        return [c[n:2 * n] for c in out]
    # The reverb's tail is kept, but silence beyond it is not.
    end = len(out[0])
    while end > n and all(abs(c[end - 1]) < 1e-4 for c in out):
        end -= 1
    return [fade_out(c[:end], 0.05) for c in out]


def generate(name, out_dir):
    recipe, loops, reverb, level, quality = SOUNDS[name]
    channels = channels_of(recipe())
    with tempfile.TemporaryDirectory() as work:
        if reverb:
            channels = add_room(channels, reverb, loops, work)
        top = max(peak(c) for c in channels)
        channels = [mul(c, level / top) for c in channels]
        wav = os.path.join(work, name + ".wav")
        write_wav(wav, channels)
        target = os.path.join(out_dir, name + ".ogg")
        subprocess.run(["oggenc", "-Q", "-q", str(quality), "--serial", str(SERIAL),
                        "-o", target, wav], check=True)
    seconds = len(channels[0]) / RATE
    return "%-16s %s %6.2f s%s" % (name + ".ogg", "stereo" if len(channels) == 2 else "mono  ",
                                   seconds, "  loop" if loops else "")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("names", nargs="*", help="sounds to make (default: all)")
    parser.add_argument("--out", default=os.path.join(ROOT, "data"), help="output folder")
    args = parser.parse_args()
    names = args.names or list(SOUNDS)
    unknown = [n for n in names if n not in SOUNDS]
    if unknown:
        parser.error("unknown sounds: " + ", ".join(unknown))
    os.makedirs(args.out, exist_ok=True)
    # The longest recipe goes first so the pool stays busy until the end.
    names.sort(key=lambda n: n != "mainmenu")
    with concurrent.futures.ProcessPoolExecutor() as pool:
        for line in pool.map(generate, names, [args.out] * len(names)):
            print(line)


if __name__ == "__main__":
    main()
