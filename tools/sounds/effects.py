"""The game's sound effects, one recipe per file.

Every recipe returns a mono signal. Effects that the game places in the world
are heard through 3-D panning and pitch changes (impacts are replayed at 0.75
to 1.25 times their pitch), so they are dry and centred; the loops return
exactly one period (see synth.py for how they stay seamless).
"""

import math

from synth import (RATE, adsr, add, bandpass, crackle, curve, decay,
                   fade_out, fm, highpass, loop_freq, lowpass, mix, mul, noise, osc,
                   periodic, samples, seeded, silence, sweep)


def _lfo(freq, seconds, depth, centre=1.0, phase=0.0):
    return [centre + depth * math.sin(2 * math.pi * (freq * i / RATE + phase))
            for i in range(samples(seconds))]


def _click(rng, seconds=0.004, cutoff=3000.0):
    return mul(highpass(noise(seconds, rng), cutoff), decay(seconds, seconds / 4, 0.0002))


def _thump(start, end, seconds, tau):
    return mul(osc("sine", sweep(start, end, seconds, tau * 2)), decay(seconds, tau, 0.001))


def _modes(partials, seconds, rng, detune=0.01):
    """A struck body: sine partials (freq, amplitude, decay time)."""
    out = silence(seconds)
    for freq, amp, tau in partials:
        f = freq * rng.uniform(1 - detune, 1 + detune)
        add(out, mul(osc("sine", f, seconds, rng.random()), decay(seconds, tau, 0.0005)), gain=amp)
    return out


# --- collisions ------------------------------------------------------------

def collision1():
    """Metal on metal: a clank with an inharmonic ring."""
    rng = seeded("collision1")
    t = 0.7
    ring = _modes([(310, 1.0, 0.22), (787, 0.7, 0.16), (1290, 0.5, 0.11),
                   (1945, 0.35, 0.08), (2710, 0.25, 0.06), (3580, 0.15, 0.04)], t, rng)
    body = mul(bandpass(noise(t, rng), 450, 1.2), decay(t, 0.035, 0.0005))
    return mix(ring, mul(body, 1.6), mul(_click(rng), 0.8))


def scratch1():
    """Metal sliding on metal: a grainy scrape with a faint squeal."""
    rng = seeded("scratch1")
    t = 0.45
    centre = [3200 + 1200 * math.sin(i / RATE * 23.0) + rng.uniform(-400, 400)
              for i in range(samples(t))]
    grit = bandpass(noise(t, rng), centre, 3.0)
    grain = lowpass([abs(v) for v in noise(t, rng)], 60.0)
    squeal = osc("sine", [f * 2900 for f in _lfo(7.0, t, 0.03)])
    env = adsr(t, 0.02, 0.1, 0.7, 0.2)
    return mul(mix(mul(grit, [0.4 + 3.0 * g for g in grain]), mul(squeal, 0.08)), env)



def collision2():
    """Rubber: a soft, dull bounce."""
    rng = seeded("collision2")
    t = 0.4
    body = mul(osc("sine", sweep(220, 80, t, 0.15)), decay(t, 0.08, 0.002))
    overtone = mul(osc("triangle", sweep(440, 170, t, 0.1)), decay(t, 0.04, 0.002))
    thud = mul(lowpass(noise(t, rng), 300), decay(t, 0.02, 0.001))
    return mix(body, mul(overtone, 0.3), mul(thud, 1.2))


# --- weapons and projectiles -------------------------------------------------

def fire1():
    """Blue blaster: a bright falling 'pew'."""
    t = 0.28
    pitch = sweep(2200, 330, t, 0.2)
    tone = mix(osc("square", pitch), mul(osc("sine", [f * 0.5 for f in pitch]), 0.8))
    return mul(lowpass(tone, sweep(7000, 1500, t, 0.2)), decay(t, 0.07, 0.002))


def fire2():
    """Green blaster (and the flak gun, lower): a buzzier, ring-modulated zap."""
    t = 0.35
    pitch = sweep(1400, 180, t, 0.25)
    a = osc("saw", pitch)
    b = osc("saw", [f * 1.012 for f in pitch])
    ring = osc("sine", 60.0, t)
    tone = [(x + y) * (0.6 + 0.4 * r) for x, y, r in zip(a, b, ring)]
    return mul(bandpass(tone, sweep(3500, 700, t, 0.25), 0.8), decay(t, 0.09, 0.002))


def fire3():
    """Missile launch: a thunk and a rising rocket hiss."""
    rng = seeded("fire3")
    t = 0.9
    hiss = bandpass(noise(t, rng), sweep(600, 3000, t, 0.6), 1.5)
    hiss = mul(hiss, curve([(0, 0), (0.03, 1.0), (0.35, 0.8), (t, 0)], t))
    return mix(mul(hiss, 1.4), mul(_thump(150, 60, t, 0.06), 0.9))


def fire4():
    """Cannon: a deep boom with a sharp crack."""
    rng = seeded("fire4")
    t = 1.0
    boom = _thump(110, 40, t, 0.18)
    blast = mul(lowpass(noise(t, rng), sweep(2500, 200, t, 0.4)), decay(t, 0.12, 0.001))
    return mix(boom, mul(blast, 1.5), mul(_click(rng, 0.01, 1500), 0.9))


def impact1():
    """Blaster bolt hitting something: a short zap and sizzle."""
    rng = seeded("impact1")
    t = 0.3
    zap = mul(osc("triangle", sweep(1200, 300, t, 0.06)), decay(t, 0.03, 0.001))
    burst = mul(highpass(noise(t, rng), 3000), decay(t, 0.02, 0.0005))
    sizzle = mul(bandpass(noise(t, rng), 5000, 2.0), decay(t, 0.08, 0.005))
    return mix(zap, mul(burst, 0.8), mul(sizzle, 1.2))


def impact2():
    """Cannonball hitting ground: a thud and scattering gravel."""
    rng = seeded("impact2")
    t = 0.6
    thud = _thump(90, 45, t, 0.1)
    dirt = mul(lowpass(noise(t, rng), 800), decay(t, 0.12, 0.002))
    gravel = mul(bandpass(crackle(t, rng, 90), 2200, 1.0), curve([(0, 1), (0.4, 0.3), (t, 0)], t))
    return mix(thud, mul(dirt, 1.4), mul(gravel, 2.5))


# --- explosions ------------------------------------------------------------

def _blast(rng, t, size):
    """One explosion: crack, falling roar, rumble and sub-bass thump; `size`
    stretches the decays and lowers the roar."""
    roar = lowpass(noise(t, rng), sweep(5000 / size, 300 / size, t, 1.2 * size))
    roar = mul(roar, decay(t, 0.45 * size, 0.004))
    rumble = mul(lowpass(noise(t, rng), 120), decay(t, 0.8 * size, 0.02))
    return mix(roar, mul(rumble, 3.0), mul(_thump(60, 30, t, 0.3 * size), 0.8),
               mul(_click(rng, 0.03, 1000), 0.7))


def explosion1():
    """Ships and enemies blowing up."""
    rng = seeded("explosion1")
    t = 2.5
    return mix(_blast(rng, t, 1.0),
               mul(bandpass(crackle(t, rng, 60, 0.003), 1800, 0.8), curve([(0, 0), (0.1, 1), (1.5, 0)], t)))


def explosion2():
    """The level target going up: a main blast and two echoes, then debris."""
    rng = seeded("explosion2")
    t = 3.2
    out = _blast(rng, t, 1.3)
    add(out, _blast(rng, 2.2, 0.9), at=0.28, gain=0.6)
    add(out, _blast(rng, 1.8, 0.7), at=0.65, gain=0.45)
    debris = bandpass(crackle(t, rng, 80, 0.004), 1500, 0.7)
    add(out, mul(debris, curve([(0, 0), (0.3, 1.2), (2.6, 0)], t)))
    return out[:samples(t)]


def explosion3():
    """Small blasts: mines, missiles and flak."""
    rng = seeded("explosion3")
    t = 1.2
    pop = lowpass(noise(t, rng), sweep(6000, 800, t, 0.3))
    return mix(mul(pop, decay(t, 0.18, 0.002)), mul(_thump(90, 40, t, 0.12), 0.9),
               mul(_click(rng, 0.01, 2000), 0.6))


def vaporize():
    """A wall dissolving into dust: a crackling hiss with a falling tone."""
    rng = seeded("vaporize")
    t = 1.6
    hiss = highpass(noise(t, rng), 2000)
    flutter = lowpass([abs(v) for v in noise(t, rng)], 30)
    hiss = [h * (0.3 + 4 * f) for h, f in zip(hiss, flutter)]
    pitch = [f * (1 + 0.02 * math.sin(i / RATE * 2 * math.pi * 9)) for i, f in enumerate(sweep(1800, 200, t))]
    tone = mul(osc("triangle", pitch), 0.25)
    env = curve([(0, 0), (0.05, 1), (0.4, 0.7), (t, 0)], t)
    return mul(mix(mul(hiss, 0.6), tone, mul(crackle(t, rng, 50), 0.5)), env)


# --- loops -----------------------------------------------------------------

def engine3():
    """The player's thruster: a filtered roar over a low hum. The game raises
    its pitch from about a third up to one and a half with thrust and speed."""
    rng = seeded("engine3")
    t = 2.0
    roar = periodic(lambda x: lowpass(x, 900, 1.4), noise(t, rng))
    hum = periodic(lambda x: lowpass(x, 400), osc("saw", loop_freq(55, t), t))
    second = osc("sine", loop_freq(110, t), t, 0.25)
    wobble = _lfo(loop_freq(6, t), t, 0.15)
    return mul(mix(mul(roar, 1.5), mul(hum, 0.5), mul(second, 0.2)), wobble)


def engine1():
    """The eraser's engine: a mechanical buzz with a motor whine."""
    rng = seeded("engine1")
    t = 2.0
    buzz = periodic(lambda x: lowpass(x, 1200), osc("square", loop_freq(73, t), t))
    vibrato = _lfo(loop_freq(5, t), t, 0.01)
    whine = osc("sine", [loop_freq(440, t) * v for v in vibrato])
    air = periodic(lambda x: bandpass(x, 800, 0.7), noise(t, rng))
    tremolo = _lfo(loop_freq(12, t), t, 0.2, 0.8)
    return mul(mix(mul(buzz, 0.6), mul(whine, 0.15), mul(air, 0.4)), tremolo)


def shield():
    """The shield: beating electric tones with a faint crackle on top."""
    rng = seeded("shield")
    t = 2.0
    out = silence(t)
    for freq, amp in ((220, 0.4), (221.5, 0.4), (330, 0.25), (331, 0.25), (440, 0.15), (442, 0.15)):
        add(out, osc("sine", loop_freq(freq, t), t, rng.random()), gain=amp)
    hum = periodic(lambda x: lowpass(x, 500), osc("saw", loop_freq(60, t), t))
    fizz = periodic(lambda x: bandpass(x, 5000, 1.5), noise(t, rng))
    fizz = mul(fizz, _lfo(loop_freq(3, t), t, 0.5, 0.6))
    return mix(out, mul(hum, 0.2), mul(fizz, 0.5))


def laser():
    """The laser beam: a harsh electric buzz with a crackling edge."""
    rng = seeded("laser")
    t = 1.0
    buzz = mix(osc("saw", loop_freq(120, t), t), mul(osc("saw", loop_freq(240.0, t), t, 0.3), 0.5))
    buzz = periodic(lambda x: bandpass(x, 1500, 0.8), buzz)
    ring = _lfo(loop_freq(50, t), t, 0.3, 0.7)
    vibrato = _lfo(loop_freq(30, t), t, 0.004)
    edge = osc("sine", [loop_freq(1800, t) * v for v in vibrato])
    spark = periodic(lambda x: highpass(x, 4000), crackle(t, rng, 120, wrap=True))
    return mix(mul(buzz, ring), mul(edge, 0.12), mul(spark, 0.06))


def jammer():
    """The target's jammer: a warbling radio tone that the game pulses."""
    rng = seeded("jammer")
    t = 2.0
    step = [1.0 if math.sin(2 * math.pi * loop_freq(8, t) * i / RATE) >= 0 else 1.06
            for i in range(samples(t))]
    step = periodic(lambda x: lowpass(x, 40), step)  # round the corners of the warble
    carrier = osc("triangle", [loop_freq(400, t) * s for s in step])
    static = periodic(lambda x: bandpass(x, 2000, 2.0), noise(t, rng))
    static = mul(static, _lfo(loop_freq(2, t), t, 0.5, 0.5))
    return mix(mul(carrier, 0.7), mul(static, 0.5))


def garage():
    """The garage servicing the ship: a motor whirr over a mains hum."""
    rng = seeded("garage")
    t = 2.0
    hum = mix(osc("sine", loop_freq(100, t), t), mul(osc("sine", loop_freq(200, t), t, 0.1), 0.4))
    motor = periodic(lambda x: lowpass(x, 900, 2.0), osc("saw", loop_freq(180, t), t))
    motor = mul(motor, _lfo(loop_freq(16, t), t, 0.35, 0.65))
    air = periodic(lambda x: highpass(x, 3000), noise(t, rng))
    return mix(mul(hum, 0.4), mul(motor, 0.6), mul(air, 0.08))


# --- neon signs ------------------------------------------------------------

def _neon(name, mains, flicker, tink):
    """A neon tube striking: the mains buzz switches on and off a few times
    (`flicker`: on/off edge times), then burns and fades."""
    rng = seeded(name)
    t = 0.7
    buzz = lowpass(osc("square", mains, t), 3000)
    gate = [0.0] * samples(t)
    on = False
    edges = flicker + [t]
    level = 0.0
    for i in range(len(gate)):
        while edges and i / RATE >= edges[0]:
            edges.pop(0)
            on = not on
        level += ((1.0 if on else 0.0) - level) * 0.02  # a few ms, so edges buzz without popping
        gate[i] = level
    out = mul(buzz, mul(gate, curve([(0, 1), (0.35, 1), (t, 0)], t)))
    for edge in flicker[::2]:
        add(out, _click(rng, 0.003, 2500), at=edge, gain=0.6)
    add(out, mul(osc("sine", tink, t), decay(t, 0.15, 0.002)), at=0.0, gain=0.25)
    return out[:samples(t)]


def neon1():
    """The garage sign."""
    return _neon("neon1", 100.0, [0.0, 0.05, 0.09, 0.12, 0.2, 0.24, 0.3], 1800.0)


def neon2():
    """The checkpoint sign: higher tube, a different stutter."""
    return _neon("neon2", 120.0, [0.0, 0.03, 0.08, 0.16, 0.19, 0.21, 0.26], 2200.0)


# --- pickups and triggers --------------------------------------------------

def _bell(freq, seconds, tau, ratio=3.5, brightness=2.0):
    env = decay(seconds, tau, 0.002)
    return mul(fm(freq, seconds, ratio, mul(env, brightness)), env)


def checkpoint():
    """Reaching a checkpoint: a bright rising two-note chime."""
    t = 0.9
    out = silence(t)
    add(out, _bell(880.0, 0.9, 0.25, 2.0), at=0.0)
    add(out, _bell(1318.5, 0.8, 0.3, 2.0), at=0.09)
    return out[:samples(t)]


def accelerator():
    """An accelerator pad: a rushing boost."""
    rng = seeded("accelerator")
    t = 0.8
    rush = bandpass(noise(t, rng), sweep(400, 4000, t, 0.5), 2.0)
    rise = osc("saw", sweep(200, 1200, t, 0.5))
    rise = lowpass(rise, 2500)
    env = curve([(0, 0), (0.15, 1), (0.3, 0.8), (t, 0)], t)
    return mul(mix(mul(rush, 1.5), mul(rise, 0.3)), env)


def powerup1():
    """Picking up a power-up: a quick sparkling arpeggio."""
    t = 0.55
    out = silence(t)
    for k, note in enumerate((1046.5, 1318.5, 1568.0, 2093.0)):
        tone = mix(osc("square", note, 0.25), mul(osc("sine", note * 2, 0.25), 0.5))
        add(out, mul(lowpass(tone, 5000), decay(0.25, 0.07, 0.002)), at=0.055 * k, gain=0.6)
    add(out, _bell(4186.0, 0.35, 0.1, 1.41, 1.0), at=0.2, gain=0.3)
    return out[:samples(t)]


def rebirth():
    """The ship reappearing: a rising shimmer that blooms and settles."""
    rng = seeded("rebirth")
    t = 1.6
    rise = lowpass(osc("saw", sweep(110, 880, t, 1.2)), sweep(400, 6000, t, 1.2))
    whoosh = bandpass(noise(t, rng), sweep(300, 5000, t, 1.3), 1.5)
    out = mix(mul(rise, 0.5), mul(whoosh, 0.8))
    out = mul(out, curve([(0, 0), (1.0, 1), (1.25, 0.8), (t, 0)], t))
    for _ in range(28):
        at = 1.25 * rng.random() ** 0.5  # thicker towards the bloom
        add(out, _bell(rng.uniform(2000, 6000), 0.2, 0.05, 1.0, 0.5), at=at, gain=0.25)
    return out[:samples(t)]


# --- interface sounds (2-D) ------------------------------------------------

def _blip(freq, seconds, tau=None):
    tone = mix(osc("sine", freq, seconds), mul(osc("square", freq, seconds), 0.15))
    env = adsr(seconds, 0.003, 0.02, 0.8, 0.03) if tau is None else decay(seconds, tau, 0.003)
    return mul(lowpass(tone, 6000), env)


def beep():
    """A counter's beep in its last seconds."""
    return _blip(1000.0, 0.15)


def sms():
    """A phone message arriving: two quick double chirps."""
    t = 0.6
    out = silence(t)
    for at in (0.0, 0.09, 0.3, 0.39):
        add(out, mix(_blip(1760.0, 0.07), mul(_blip(2637.0, 0.07), 0.4)), at=at)
    return out[:samples(t)]


def notify():
    """A soft notice: a two-tone chime."""
    t = 0.7
    out = silence(t)
    add(out, _bell(783.99, 0.6, 0.2, 1.0, 1.2), at=0.0)
    add(out, _bell(1174.7, 0.55, 0.22, 1.0, 1.2), at=0.13)
    return out[:samples(t)]


def countdown():
    """The race start: three beeps, one a second, and a long high 'go' three
    seconds in; the game hands over control at that moment."""
    t = 4.6
    out = silence(t)
    for second in (0, 1, 2):
        add(out, _blip(880.0, 0.18), at=second)
    go = mix(_blip(1760.0, 1.5, 0.5), mul(_blip(2637.0, 1.5, 0.4), 0.35))
    add(out, fade_out(go, 0.5), at=3.0)
    return out[:samples(t)]
