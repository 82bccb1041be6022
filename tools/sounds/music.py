"""The menu music and the jingles: small synth arrangements in stereo.

Notes are MIDI numbers; times are in beats of the piece's tempo. The menu
music is rendered into a circular buffer (every tail that runs past the end
sounds at the start), so the track loops without a seam.
"""

import math

from synth import (RATE, adsr, add, bandpass, decay, fm, highpass, lowpass,
                   midi, mix, mul, noise, osc, pan, samples, seeded, silence,
                   sweep)


# --- instruments -------------------------------------------------------------

def pluck(note, seconds, brightness=2500.0):
    f = midi(note)
    env = decay(seconds, 0.22, 0.003)
    tone = mix(osc("saw", f, seconds), mul(osc("square", f * 1.004, seconds), 0.4))
    return mul(lowpass(tone, [250.0 + brightness * e for e in env], 1.2), env)


def pad(notes, seconds, spread=0.004):
    """A chord of detuned saw pairs, one voice of each pair per side."""
    left, right = silence(seconds), silence(seconds)
    for note in notes:
        f = midi(note)
        add(left, osc("saw", f * (1 - spread), seconds, 0.1 * note % 1))
        add(right, osc("saw", f * (1 + spread), seconds, 0.37 * note % 1))
    env = adsr(seconds, 0.5, 0.5, 0.8, 0.8)
    return (mul(lowpass(left, 1300.0), env), mul(lowpass(right, 1300.0), env))


def bass(note, seconds):
    f = midi(note)
    env = adsr(seconds, 0.004, 0.12, 0.6, 0.05)
    tone = mix(osc("triangle", f, seconds), mul(osc("saw", f, seconds), 0.5))
    return mul(lowpass(tone, [180.0 + 700.0 * e for e in env]), env)


def lead(note, seconds):
    """A soft lead: an electric-piano attack over a gently vibrating square."""
    f = midi(note)
    vibrato = [f * (1 + 0.005 * min(1.0, i / (0.3 * RATE)) * math.sin(2 * math.pi * 5.0 * i / RATE))
               for i in range(samples(seconds))]
    body = lowpass(mix(osc("square", vibrato), mul(osc("triangle", vibrato), 1.5)), 2400.0)
    bell_env = decay(seconds, 0.3, 0.002)
    bell = fm(f, seconds, 1.0, mul(bell_env, 1.8))
    return mix(mul(body, adsr(seconds, 0.02, 0.15, 0.5, 0.12)), mul(bell, mul(bell_env, 0.7)))


def brass(note, seconds):
    """A bright chord voice for fanfares: a saw whose filter opens with the note."""
    f = midi(note)
    env = adsr(seconds, 0.03, 0.2, 0.7, 0.3)
    tone = mix(osc("saw", f, seconds), mul(osc("saw", f * 1.006, seconds), 0.7))
    return mul(lowpass(tone, [500.0 + 3500.0 * e for e in env], 1.1), env)


def bell(note, seconds, tau=0.4):
    env = decay(seconds, tau, 0.002)
    return mul(fm(midi(note), seconds, 3.5, mul(env, 1.5)), env)


def kick(rng):
    t = 0.35
    body = mul(osc("sine", sweep(150.0, 45.0, t, 0.08)), decay(t, 0.12, 0.001))
    return mix(body, mul(highpass(noise(0.005, rng), 2000.0), 0.3))


def hat(rng, tau=0.025):
    t = 0.12
    return mul(highpass(noise(t, rng), 7000.0), decay(t, tau, 0.0005))


def clap(rng):
    t = 0.25
    snap = mul(bandpass(noise(t, rng), 1600.0, 0.9), decay(t, 0.07, 0.001))
    return mix(snap, mul(mul(osc("sine", 185.0, t), decay(t, 0.04, 0.001)), 0.5))


# --- arranging ---------------------------------------------------------------

class Track:
    """A stereo buffer that notes are placed into by beat."""

    def __init__(self, beats, bpm, wrap):
        self.beat = 60.0 / bpm
        self.wrap = wrap
        n = samples(beats * self.beat)
        self.left, self.right = [0.0] * n, [0.0] * n

    def put(self, signal, beat, gain=1.0, position=0.0):
        left, right = signal if isinstance(signal, tuple) else pan(signal, position)
        at = beat * self.beat
        add(self.left, left, at, gain, self.wrap)
        add(self.right, right, at, gain, self.wrap)

    def stereo(self):
        n = max(len(self.left), len(self.right))
        return (self.left + [0.0] * (n - len(self.left)), self.right + [0.0] * (n - len(self.right)))


# A minor: Am - F - C - G, voiced close so the pad moves by steps.
CHORDS = [
    {"root": 45, "pad": (57, 60, 64)},
    {"root": 41, "pad": (57, 60, 65)},
    {"root": 48, "pad": (55, 60, 64)},
    {"root": 43, "pad": (55, 59, 62)},
]

# (beat in bar, length in beats, note) per bar of a four-bar phrase.
PHRASE_A = [
    [(0, 1, 76), (1, 0.5, 74), (1.5, 0.5, 72), (2, 1.5, 69), (3.5, 0.5, 72)],
    [(0, 1, 77), (1, 0.5, 76), (1.5, 0.5, 74), (2, 2, 72)],
    [(0, 1, 76), (1, 0.5, 79), (1.5, 0.5, 76), (2, 1, 74), (3, 1, 72)],
    [(0, 1.5, 74), (1.5, 0.5, 71), (2, 2, 67)],
]
PHRASE_B = [
    [(0, 0.5, 81), (0.5, 0.5, 79), (1, 1, 76), (2, 0.5, 79), (2.5, 0.5, 76), (3, 1, 74)],
    [(0, 1.5, 72), (1.5, 0.5, 74), (2, 1, 77), (3, 1, 76)],
    [(0, 0.5, 79), (0.5, 0.5, 76), (1, 1, 72), (2, 1, 76), (3, 0.5, 79), (3.5, 0.5, 84)],
    [(0, 2, 83), (2, 1, 79), (3, 1, 74)],
]
# The last bar leads back to the opening A minor of the loop.
PHRASE_A_END = PHRASE_A[:3] + [[(0, 1, 74), (1, 1, 71), (2, 2, 76)]]

ARPEGGIO = (0, 1, 2, 3, 2, 1, 3, 2)  # indices into the chord's tones and its octave


def mainmenu():
    """Sixteen bars at 100 beats per minute (38.4 s): pad and arpeggio alone,
    then bass and drums, then the tune in three phrases."""
    rng = seeded("mainmenu")
    bars = 16
    song = Track(bars * 4, 100.0, wrap=True)
    melody = [None] * 4 + PHRASE_A + PHRASE_B + PHRASE_A_END
    for bar in range(bars):
        chord = CHORDS[bar % 4]
        start = bar * 4
        song.put(pad(chord["pad"], 4 * song.beat + 0.8), start, 0.09)
        tones = list(chord["pad"]) + [chord["pad"][0] + 12]
        for k, index in enumerate(ARPEGGIO):
            song.put(pluck(tones[index] + 12, 0.5, 1500.0 + 1500.0 * (k % 2)), start + 0.5 * k,
                     0.12, -0.5 if k % 2 == 0 else 0.5)
        if bar >= 4:
            for beat, length, octave in ((0, 1, 0), (1.5, 0.5, 0), (2, 1, 0), (3, 0.5, 0), (3.5, 0.5, 12)):
                song.put(bass(chord["root"] + octave, length * song.beat), start + beat, 0.35)
            for beat in (0, 2):
                song.put(kick(rng), start + beat, 0.5)
            for beat in (0.5, 1.5, 2.5, 3.5):
                song.put(hat(rng), start + beat, 0.1, 0.3)
        if bar >= 8:
            for beat in (1, 3):
                song.put(clap(rng), start + beat, 0.22, -0.1)
        for beat, length, note in melody[bar] or ():
            song.put(lead(note, length * song.beat + 0.15), start + beat, 0.16, 0.1)
    return song.stereo()


# --- jingles -----------------------------------------------------------------

def succeeded():
    """Level completed: a rising major arpeggio landing on a full chord."""
    song = Track(0, 132.0, wrap=False)
    for k, note in enumerate((72, 76, 79, 84)):
        song.put(lead(note, 0.3), 0.5 * k, 0.3, -0.3 + 0.2 * k)
    for note in (60, 64, 67, 72):
        song.put(brass(note, 1.8), 2, 0.12, (note - 66) / 12.0)
    song.put(bass(48, 1.6), 2, 0.45)
    song.put(bell(88, 1.5, 0.45), 2, 0.15, 0.4)
    song.put(bell(91, 1.4, 0.4), 2.25, 0.12, -0.4)
    return song.stereo()


def failed():
    """Game over: a slow chromatic fall that settles on a dark minor chord."""
    song = Track(0, 90.0, wrap=False)
    for k, note in enumerate((67, 66, 65)):
        song.put(brass(note, 0.55), 0.8 * k, 0.22, -0.2 + 0.2 * k)
    for note in (52, 55, 59, 64):
        song.put(brass(note, 1.9), 2.4, 0.1, (note - 58) / 12.0)
    song.put(bass(40, 1.9), 2.4, 0.5)
    return song.stereo()


def highscore():
    """A place in the highscore table: a bright, quick flourish."""
    song = Track(0, 150.0, wrap=False)
    for k, note in enumerate((79, 83, 86, 91)):
        song.put(pluck(note, 0.5, 3500.0), 0.5 * k, 0.3, -0.4 + 0.27 * k)
    for note in (67, 71, 74, 79):
        song.put(lead(note, 1.2), 2, 0.12, (note - 73) / 12.0)
    song.put(bell(98, 1.2, 0.35), 2, 0.15, 0.3)
    return song.stereo()


def highscore_best():
    """A new best time: a short fanfare, I - IV - V - I, with a shimmer."""
    song = Track(0, 140.0, wrap=False)
    for k, note in enumerate((67, 67, 67)):
        song.put(brass(note, 0.18), k / 3.0, 0.25)
    progression = ((1, 0.75, (60, 64, 67, 72), 48), (1.75, 0.75, (60, 65, 69, 72), 53),
                   (2.5, 0.75, (62, 67, 71, 74), 55), (3.25, 3.0, (64, 67, 72, 76), 48))
    for beat, length, notes, root in progression:
        for note in notes:
            song.put(brass(note, length * song.beat), beat, 0.1, (note - 68) / 12.0)
        song.put(bass(root, length * song.beat), beat, 0.4)
    for k, note in enumerate((84, 88, 91, 96, 91, 96)):
        song.put(bell(note, 1.0, 0.3), 3.25 + 0.25 * k, 0.1, 0.5 if k % 2 else -0.5)
    song.put(lead(84, 2.2), 3.25, 0.2)
    return song.stereo()
