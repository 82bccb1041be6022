"""A small synthesis kit on plain Python float lists.

Every signal is a list of floats at RATE samples per second; stereo signals
are (left, right) pairs of such lists. The sounds are short, so the kit keeps
to readable loops; oscillators read band-limited wavetables so that swept
lasers and low saw basses do not alias.

Loops are built to be periodic rather than cross-faded: oscillator frequencies
are snapped to whole cycles per loop (`loop_freq`), notes and tails are added
circularly (`add(..., wrap=True)`), and stateful filters run over two periods
of which only the second is kept (`periodic`).
"""

import math
import random

RATE = 44100
TAU = 2.0 * math.pi

TABLE_SIZE = 8192
MAX_HARMONICS = 64


def samples(seconds):
    return int(round(seconds * RATE))


def silence(seconds):
    return [0.0] * samples(seconds)


def midi(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


def loop_freq(freq, loop_seconds):
    """The nearest frequency that completes a whole number of cycles in the
    loop, so the waveform meets itself at the loop point."""
    return max(1, round(freq * loop_seconds)) / loop_seconds


# --- oscillators -----------------------------------------------------------

_SINE = [math.sin(TAU * i / TABLE_SIZE) for i in range(TABLE_SIZE)]
_tables = {}


def _partials(shape, harmonics):
    if shape == "sine":
        return [(1, 1.0)]
    if shape == "saw":
        return [(k, (2.0 / math.pi) * (-1) ** (k + 1) / k) for k in range(1, harmonics + 1)]
    if shape == "square":
        return [(k, (4.0 / math.pi) / k) for k in range(1, harmonics + 1, 2)]
    if shape == "triangle":
        return [(k, (8.0 / math.pi ** 2) * (-1) ** ((k - 1) // 2) / (k * k))
                for k in range(1, harmonics + 1, 2)]
    raise ValueError("unknown wave shape: " + shape)


def _table(shape, top_freq):
    # Harmonic counts are rounded down to powers of two so that a handful of
    # tables serves every pitch.
    harmonics = max(1, min(MAX_HARMONICS, int(RATE * 0.45 / max(top_freq, 1.0))))
    harmonics = 1 << (harmonics.bit_length() - 1)
    key = (shape, harmonics)
    if key not in _tables:
        table = [0.0] * TABLE_SIZE
        mask = TABLE_SIZE - 1
        for k, amp in _partials(shape, harmonics):
            for i in range(TABLE_SIZE):
                table[i] += amp * _SINE[(k * i) & mask]
        _tables[key] = table
    return _tables[key]


def osc(shape, freq, seconds=None, phase=0.0):
    """A wave of `shape` at `freq` Hz: a number, or a list giving the
    frequency of every sample (then its length is the signal's length)."""
    mask = TABLE_SIZE - 1
    pos = phase * TABLE_SIZE
    if isinstance(freq, list):
        table = _table(shape, max(freq))
        step = TABLE_SIZE / RATE
        out = [0.0] * len(freq)
        for i, f in enumerate(freq):
            out[i] = table[int(pos) & mask]
            pos += f * step
        return out
    table = _table(shape, freq)
    inc = freq * TABLE_SIZE / RATE
    out = [0.0] * samples(seconds)
    for i in range(len(out)):
        out[i] = table[int(pos) & mask]
        pos += inc
    return out


def fm(freq, seconds, ratio, index, feedback=0.0):
    """Two-operator phase modulation: bells, chimes and electric pianos.
    `index` is a number or a per-sample list (usually a decaying envelope)."""
    n = samples(seconds)
    mask = TABLE_SIZE - 1
    inc_c = freq * TABLE_SIZE / RATE
    inc_m = freq * ratio * TABLE_SIZE / RATE
    idx = index if isinstance(index, list) else [index] * n
    out = [0.0] * n
    pc = pm = 0.0
    last = 0.0
    for i in range(n):
        mod = _SINE[int(pm + feedback * last * TABLE_SIZE) & mask]
        last = _SINE[int(pc + idx[i] * mod * TABLE_SIZE / TAU) & mask]
        out[i] = last
        pc += inc_c
        pm += inc_m
    return out


def noise(seconds, rng):
    return [rng.uniform(-1.0, 1.0) for _ in range(samples(seconds))]


def crackle(seconds, rng, density, decay=0.002, wrap=False):
    """Sparse random clicks: `density` per second, each a tiny decaying burst.
    With `wrap` a click near the end finishes at the start (for loops)."""
    n = samples(seconds)
    out = [0.0] * n
    length = samples(decay * 6)
    for _ in range(int(density * seconds)):
        at = rng.randrange(n)
        amp = rng.uniform(0.3, 1.0) * rng.choice((-1.0, 1.0))
        for j in range(length if wrap else min(length, n - at)):
            out[(at + j) % n] += amp * rng.uniform(-1.0, 1.0) * math.exp(-j / (decay * RATE))
    return out


# --- curves and envelopes --------------------------------------------------

def curve(points, seconds):
    """Piecewise-linear curve through (time, value) points, held flat before
    the first and after the last point."""
    n = samples(seconds)
    out = [0.0] * n
    pts = sorted(points)
    seg = 0
    for i in range(n):
        t = i / RATE
        while seg + 1 < len(pts) and pts[seg + 1][0] <= t:
            seg += 1
        t0, v0 = pts[seg]
        if t <= t0 or seg + 1 == len(pts):
            out[i] = v0
        else:
            t1, v1 = pts[seg + 1]
            out[i] = v0 + (v1 - v0) * (t - t0) / (t1 - t0)
    return out


def sweep(start, end, seconds, time=None):
    """Exponential glide from `start` to `end` over `time` seconds (all of
    the signal when not given), then held: the shape of pitch falls."""
    n = samples(seconds)
    glide = max(1, samples(time if time is not None else seconds))
    ratio = end / start
    return [start * ratio ** min(1.0, i / glide) for i in range(n)]


def decay(seconds, tau, attack=0.002):
    """Linear attack, then exponential decay with time constant `tau`; the
    last milliseconds ease to zero so no sound ends on a step."""
    n = samples(seconds)
    a = max(1, samples(attack))
    tail = min(n, samples(0.005))
    out = [0.0] * n
    for i in range(n):
        v = i / a if i < a else math.exp(-(i - a) / (tau * RATE))
        if i >= n - tail:
            v *= (n - i) / tail
        out[i] = v
    return out


def adsr(seconds, attack, decay_time, sustain, release):
    """Classic envelope; the note holds until `seconds - release`."""
    hold = max(attack + decay_time, seconds - release)
    return curve([(0.0, 0.0), (attack, 1.0), (attack + decay_time, sustain),
                  (hold, sustain), (seconds, 0.0)], seconds)


# --- filters ---------------------------------------------------------------

def _biquad_coeffs(kind, freq, q):
    w = TAU * min(max(freq, 10.0), RATE * 0.45) / RATE
    c, s = math.cos(w), math.sin(w)
    alpha = s / (2.0 * q)
    if kind == "lowpass":
        b0, b1, b2 = (1 - c) / 2, 1 - c, (1 - c) / 2
    elif kind == "highpass":
        b0, b1, b2 = (1 + c) / 2, -(1 + c), (1 + c) / 2
    elif kind == "bandpass":  # unit gain at the centre
        b0, b1, b2 = alpha, 0.0, -alpha
    else:
        raise ValueError("unknown filter: " + kind)
    a0 = 1 + alpha
    return b0 / a0, b1 / a0, b2 / a0, (-2 * c) / a0, (1 - alpha) / a0


def biquad(x, kind, freq, q=0.7071):
    """RBJ biquad; `freq` may be a per-sample list for swept filters (the
    coefficients then follow it every 16 samples)."""
    moving = isinstance(freq, list)
    b0, b1, b2, a1, a2 = _biquad_coeffs(kind, freq[0] if moving else freq, q)
    z1 = z2 = 0.0
    out = [0.0] * len(x)
    for i, v in enumerate(x):
        if moving and (i & 15) == 0:
            b0, b1, b2, a1, a2 = _biquad_coeffs(kind, freq[min(i, len(freq) - 1)], q)
        y = b0 * v + z1
        z1 = b1 * v - a1 * y + z2
        z2 = b2 * v - a2 * y
        out[i] = y
    return out


def lowpass(x, freq, q=0.7071):
    return biquad(x, "lowpass", freq, q)


def highpass(x, freq, q=0.7071):
    return biquad(x, "highpass", freq, q)


def bandpass(x, freq, q=1.0):
    return biquad(x, "bandpass", freq, q)


def periodic(process, x):
    """Runs a stateful process over two periods of `x` and keeps the second,
    so the filter state at the loop's start is the one its end leaves."""
    n = len(x)
    return process(x + x)[n:2 * n]


# --- mixing ----------------------------------------------------------------

def mul(x, y):
    if isinstance(y, list):
        return [a * b for a, b in zip(x, y)]
    return [a * y for a in x]


def mix(*signals):
    out = [0.0] * max(len(s) for s in signals)
    for s in signals:
        for i, v in enumerate(s):
            out[i] += v
    return out


def add(dst, src, at=0.0, gain=1.0, wrap=False):
    """Adds `src` into `dst` from `at` seconds on. With `wrap` the part past
    the end continues at the start (for loops); otherwise `dst` grows."""
    start = samples(at)
    n = len(dst)
    if not wrap and start + len(src) > n:
        dst.extend([0.0] * (start + len(src) - n))
    for j, v in enumerate(src):
        dst[(start + j) % n if wrap else start + j] += v * gain
    return dst


def peak(x):
    return max((abs(v) for v in x), default=0.0)


def normalize(x, target):
    p = peak(x)
    return mul(x, target / p) if p > 0 else x


def fade_out(x, seconds):
    n = len(x)
    m = min(n, samples(seconds))
    for j in range(m):
        x[n - m + j] *= 1.0 - (j + 1) / m
    return x


def pan(x, position):
    """Equal-power pan, position -1 (left) .. 1 (right)."""
    angle = (position + 1.0) * math.pi / 4.0
    return mul(x, math.cos(angle)), mul(x, math.sin(angle))


def seeded(name):
    """A random generator that gives every sound its own, repeatable noise."""
    return random.Random(sum((i + 1) * ord(c) for i, c in enumerate(name)))
