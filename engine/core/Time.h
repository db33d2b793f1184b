#pragma once
// Frame time as the engine keeps it. The frame loop (Engine) advances it; tests step it
// with a fixed delta.
namespace engine {

class Time {
public:
    // Scaled duration of the last frame, seconds.
    static float deltaTime;
    // Unscaled duration of the last frame, seconds.
    static float unscaledDeltaTime;
    // Scaled time since start-up, seconds.
    static float time;
    // Unscaled real time since start-up, seconds. Follows the wall clock in the app and
    // the stepped time in fixed-delta runs, unless a test overrides it.
    static double realtimeSinceStartup;
    static float timeScale;
    static int frameCount;

    static void Reset();
};

} // namespace engine
