#pragma once
// The frame loop. One frame (Step) runs, in this order:
//   1. time: frameCount + 1, deltaTime = dt * timeScale, time, realtimeSinceStartup
//   2. EarlyUpdate hooks, by ascending order (web request pump 100, asset load pump 200,
//      asynchronous scene loads 300)
//   3. Start of every Behaviour waiting for it (repeated until none is left)
//   4. Update
//   5. routines waiting for a frame, seconds, an operation or a condition
//   6. PreLateUpdate hooks
//   7. LateUpdate
//   8. PostLateUpdate hooks
//   9. routines waiting for the end of the frame
//  10. deferred destruction (Object::Destroy of scene objects and components)
#include <functional>
#include <string>

namespace engine {

enum class FramePhase { EarlyUpdate, PreLateUpdate, PostLateUpdate };

struct RunOptions {
    // Stop after this many frames (0: no limit).
    int maxFrames = 0;
    // Stop after this many seconds of real time (0: no limit).
    double maxSeconds = 0;
};

class Engine {
public:
    static constexpr int kWebRequestHookOrder = 100;
    static constexpr int kAssetLoadHookOrder = 200;
    static constexpr int kSceneLoadHookOrder = 300;

    // One frame with a fixed delta time (seconds, unscaled).
    static void Step(float dt);
    // Several frames of dt each.
    static void StepFrames(int frames, float dt = 1.0f / 60.0f);
    // Real-time frames paced by Application::targetFrameRate (-1 or 0: 60) until
    // Application::Quit or a limit; returns Application::ExitCode(). Calls Shutdown.
    static int Run(const RunOptions& options = {});

    // Hooks run once per frame in their phase, by ascending order, then registration order.
    // Returns a token for RemoveFrameHook. Hooks survive Reset.
    static int AddFrameHook(FramePhase phase, int order, std::function<void()> hook,
                            std::string name = {});
    static void RemoveFrameHook(int token);
    static bool HasFrameHook(int token);

    // Called at the start of Reset, so facilities can drop their own state.
    static int AddResetListener(std::function<void()> listener);
    static void RemoveResetListener(int token);

    // Destroys every scene object and scene at once (OnDisable/OnDestroy run), stops every
    // routine, drops in-memory preferences (the file stays), resets time and the quit flag.
    // Used between tests and by Shutdown.
    static void Reset();
    // Saves the preferences, then Reset.
    static void Shutdown();

    // Runs the deferred destruction now (end of frame work outside Step).
    static void FlushDestroyed();
    // Inside Step.
    static bool InFrame();
};

} // namespace engine
