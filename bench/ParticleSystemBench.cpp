// The cost of a full particle system per tick and per frame, at three sizes,
// to show that both grow linearly with the number of particles. Drawing
// needs an OpenGL window; run it on a display or under Xvfb.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <GL/gl.h>
#include <SDL.h>
#include <unistd.h>

#include "Engine.h"
#include "ParameterMap.h"
#include "Particle.h"
#include "ParticleQuad.h"
#include "ParticleStyle.h"
#include "ParticleSystem.h"
#include "RandomGenerator.h"
#include "SimpleEmitter.h"
#include "Texture.h"
#include "TextureManager.h"
#include "Video.h"

namespace {

using Clock = std::chrono::steady_clock;

double microsecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Two normal and two additive styles, one of each kind of render mode and
// one animated, all on the particle sheet's 32 x 32 frames.
void registerStyles(ParticleSystem& system, const BasicResourceHandle<Texture>& sheet)
{
    ParticleStyle smoke;
    smoke.texture = sheet;
    smoke.frames = {Vec2i(0, 0)};
    smoke.frameWidth = smoke.frameHeight = 32;
    system.registerParticleStyle(0, smoke);

    ParticleStyle debris = smoke;
    debris.mode = ParticleRenderMode::VELOCITY_ALIGNED;
    debris.frames = {Vec2i(32, 0)};
    system.registerParticleStyle(1, debris);

    ParticleStyle spark = smoke;
    spark.mode = ParticleRenderMode::VELOCITY_STRETCHED;
    spark.stretch = 0.05f;
    spark.frames = {Vec2i(64, 0)};
    spark.dstBlend = ParticleStyle::blendOne;
    system.registerParticleStyle(2, spark);

    ParticleStyle fire = smoke;
    fire.frames = {Vec2i(0, 32), Vec2i(32, 32), Vec2i(64, 32), Vec2i(96, 32)};
    fire.framesPerSecond = 12;
    fire.dstBlend = ParticleStyle::blendOne;
    system.registerParticleStyle(3, fire);
}

// Fills the system to its capacity with long-lived particles spread over the
// view, and adds emitters that keep replacing the oldest, as a big explosion
// over a busy level does.
void fill(ParticleSystem& system, std::uint32_t count)
{
    for (std::uint32_t i = 0; i < count; ++i) {
        Particle p{};
        p.timeToLive = 1e6f;
        p.position = Vec2f(randFloat(-500, 500), randFloat(-370, 370));
        p.velocity = randVec2fDir() * randFloat(20, 120);
        p.angle = randFloat(-3, 3);
        p.angularVelocity = randFloat(-6, 6);
        p.color = Vec4f(1, randFloat(0.5f, 1), randFloat(0, 1), 0.8f);
        p.colorDelta = Vec4f(0, 0, 0, -1e-6f);
        p.size = randFloat(6, 14);
        p.sizeDelta = -1e-6f;
        p.friction = 0.7f;
        p.gravityFactor = 1;
        system.addParticle(i % 4, p);
    }
    for (unsigned int style = 0; style < 4; ++style) {
        SimpleEmitter* emitter = system.createSimpleEmitter();
        emitter->addParticleStyle(style);
        emitter->setRate(static_cast<float>(count) / 4); // a quarter of the style each second
        emitter->setVisibilityBehavior(true, 0);
        emitter->setParticleTimeToLive(1e6f, 0);
        emitter->setParticleEndSize(10, 0);
        emitter->setPosition(Vec2f(-300.0f + 200.0f * style, 0));
    }
}

struct Figures
{
    double updatePerTick;  // microseconds
    double buildPerFrame;  // microseconds, the quads alone
    double renderPerFrame; // microseconds, both passes to the finished picture
};

// A frame without particles: the clear, the finish and the swap that every
// measured frame pays as well.
double emptyFrame(Video& video)
{
    constexpr int frames = 60;
    glFinish();
    const Clock::time_point start = Clock::now();
    for (int f = 0; f < frames; ++f) {
        video.clear(Vec3f(0, 0, 0));
        glFinish();
        SDL_GL_SwapBuffers();
    }
    return microsecondsSince(start) / frames;
}

Figures measure(Engine& engine, const BasicResourceHandle<Texture>& sheet, std::uint32_t count)
{
    constexpr int ticks = 400;
    constexpr int frames = 60;

    ParticleSystem system(engine.getVideo(), engine.getTickDuration());
    system.setCapacity(count);
    system.setGravity(Vec2f(0, 50));
    registerStyles(system, sheet);
    fill(system, count);
    for (int i = 0; i < 50; ++i) // past the first growth of every list
        system.update();

    Figures figures;
    Clock::time_point start = Clock::now();
    for (int i = 0; i < ticks; ++i)
        system.update();
    figures.updatePerTick = microsecondsSince(start) / ticks;

    // The vertex build on its own, over what the frame draws.
    volatile float sink = 0;
    start = Clock::now();
    for (int f = 0; f < frames; ++f) {
        ParticleQuad quad;
        for (unsigned int style = 0; style < 4; ++style) {
            ParticleStyle probe;
            probe.frames = {Vec2i(0, 0)};
            probe.mode = style == 1   ? ParticleRenderMode::VELOCITY_ALIGNED
                         : style == 2 ? ParticleRenderMode::VELOCITY_STRETCHED
                                      : ParticleRenderMode::ROTATED;
            for (const Particle& p : system.getParticles(style))
                if (quad.build(probe, p, system.getTicksPerSecond())) sink = sink + quad.corners[2].x();
        }
    }
    figures.buildPerFrame = microsecondsSince(start) / frames;

    Video& video = engine.getVideo();
    glFinish();
    start = Clock::now();
    for (int f = 0; f < frames; ++f) {
        video.clear(Vec3f(0, 0, 0));
        system.render(true, false);
        system.render(false, true);
        glFinish();
        SDL_GL_SwapBuffers();
    }
    figures.renderPerFrame = microsecondsSince(start) / frames;
    return figures;
}

} // namespace

int main()
{
    if (chdir(BRIMWICK_SOURCE_DIR) != 0) {
        std::fprintf(stderr, "bench_particles: cannot enter %s\n", BRIMWICK_SOURCE_DIR);
        return 1;
    }

    ParameterMap options;
    options.set<unsigned int>("Engine.TickDuration", 10);
    options.set<bool>("Video.Windowed", true);
    options.set<bool>("Video.VSync", false);
    options.set<int>("Engine.LogLevel", 0);
    // Only X11 has OpenGL; without this SDL would fall back to drivers that
    // take over the terminal before they fail.
    setenv("SDL_VIDEODRIVER", "x11", 0);
    // Particles make no sound; a machine without an audio device runs it too.
    options.set<bool>("Audio.NoSound", true);
    Engine engine(options);
    if (const int error = engine.getError(); error != 0) {
        // The engine's construction codes: which of its parts did not start.
        const char* reason = error == 1   ? "SDL did not start"
                             : error == 2 ? "the video component found no OpenGL window (set DISPLAY)"
                             : error == 3 ? "the audio component did not start"
                                          : "the engine did not start";
        std::fprintf(stderr, "bench_particles: %s (engine error %d)\n", reason, error);
        return 1;
    }
    const BasicResourceHandle<Texture> sheet = engine.getTextureManager().get("data\\particles.png");
    if (!sheet) {
        std::fprintf(stderr, "bench_particles: data\\particles.png did not load\n");
        return 1;
    }

    RandomGenerator::inst().seed(2024);
    std::printf("Full particle system: 4 styles (2 normal, 2 additive; rotated, aligned, stretched, "
                "animated),\n%u ms own tick, 4 emitters replacing the oldest particles.\n\n",
                engine.getTickDuration());
    const double empty = emptyFrame(engine.getVideo());
    std::printf("%9s  %12s  %14s  %14s  %14s  %14s\n", "particles", "update/tick", "per particle",
                "quads/frame", "render/frame", "per particle");
    for (std::uint32_t count : {1024u, 2048u, 4096u}) {
        const Figures f = measure(engine, sheet, count);
        const double render = f.renderPerFrame - empty;
        std::printf("%9u  %9.1f us  %11.1f ns  %11.1f us  %11.1f us  %11.1f ns\n", count, f.updatePerTick,
                    1000.0 * f.updatePerTick / count, f.buildPerFrame, render, 1000.0 * render / count);
    }
    std::printf("\nupdate/tick: one own tick with its emitters. quads/frame: the vertex build alone.\n"
                "render/frame: both passes to the finished picture in a %dx%d window, less the\n"
                "%.1f us of a frame without particles (clear, glFinish, swap).\n",
                engine.getVideo().getResolution().x(), engine.getVideo().getResolution().y(), empty);
    return 0;
}
