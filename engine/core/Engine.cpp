/*
 * Drives the frame loop. StepFrame advances the clocks and then runs hooks, starts, updates,
 * routines, late updates and destruction in a fixed order. Step calls it with a given time step,
 * Run with measured time until a quit request or a limit. Frame hooks and reset listeners sit in
 * one LoopState and draw their tokens from the same counter. Reset clears the shared engine state
 * but leaves hooks and listeners registered.
 */
#include "engine/core/Engine.h"

#include "engine/core/Application.h"
#include "engine/core/Coroutine.h"
#include "engine/core/Debug.h"
#include "engine/core/EngineState.h"
#include "engine/core/PlayerPrefs.h"
#include "engine/core/SceneManager.h"
#include "engine/core/Time.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <thread>

namespace engine {
namespace {

struct Hook {
    int token;
    FramePhase phase;
    int order;
    std::function<void()> fn;
    std::string name;
};

struct LoopState {
    std::vector<Hook> hooks; // sorted by phase, order, token
    std::map<int, std::function<void()>> resetListeners;
    int nextToken = 1;
};

LoopState& L() {
    static LoopState state;
    return state;
}

void RunHooks(FramePhase phase) {
    // Works on copies, so a hook may add or remove hooks during the loop; one added now waits
    // until the phase is next run.
    std::vector<Hook> hooks;
    for (auto& h : L().hooks) {
        if (h.phase == phase) {
            hooks.push_back(h);
        }
    }
    for (auto& h : hooks) {
        if (!Engine::HasFrameHook(h.token)) {
            continue; // removed by an earlier hook
        }
        try {
            h.fn();
        } catch (const std::exception& e) {
            Debug::LogError("Frame hook " + h.name + ": " + e.what());
        }
    }
}

void RunStarts() {
    auto& state = EngineState::Get();
    // Starts may add components that start in this same phase.
    for (int pass = 0; pass < 64 && !state.pendingStart.empty(); ++pass) {
        auto pending = std::move(state.pendingStart);
        state.pendingStart.clear();
        for (Behaviour* b : pending) {
            // Forget cannot reach this local list. A behaviour destroyed by an earlier Start is
            // missing from behaviours, and the search compares pointers without touching the
            // object.
            if (std::find(state.behaviours.begin(), state.behaviours.end(), b) !=
                state.behaviours.end()) {
                LifecycleAccess::CallStart(b);
            }
        }
    }
}

template <class F>
void ForEachBehaviour(F&& f) {
    // Copied because callbacks may add or remove behaviours. One added during the loop is not
    // visited in it.
    auto snapshot = EngineState::Get().behaviours;
    for (Behaviour* b : snapshot) {
        // Destroyed ones stay in memory (graveyard) until the end of the frame.
        if (!b->IsDestroyed()) {
            f(b);
        }
    }
}

void StepFrame(float dt, double realtime) {
    auto& state = EngineState::Get();
    // A nested step would empty the graveyard while the outer frame's loops still hold raw
    // pointers to objects in it.
    if (state.inFrame) {
        Debug::LogError("Engine::Step called from inside a frame");
        return;
    }
    state.inFrame = true;
    Time::frameCount += 1;
    Time::unscaledDeltaTime = dt;
    // The scale affects deltaTime and time only: with dt 0.02 and timeScale 0.5, deltaTime is 0.01
    // while unscaledDeltaTime stays 0.02.
    Time::deltaTime = dt * Time::timeScale;
    Time::time += Time::deltaTime;
    Time::realtimeSinceStartup = realtime;

    RunHooks(FramePhase::EarlyUpdate);
    RunStarts();
    ForEachBehaviour(&LifecycleAccess::CallUpdate);
    detail::Scheduler::RunFramePhase();
    RunHooks(FramePhase::PreLateUpdate);
    ForEachBehaviour(&LifecycleAccess::CallLateUpdate);
    RunHooks(FramePhase::PostLateUpdate);
    detail::Scheduler::RunEndOfFramePhase();
    Engine::FlushDestroyed();
    state.graveyard.clear();
    state.inFrame = false;
}

} // namespace

void Engine::Step(float dt) {
    StepFrame(dt, Time::realtimeSinceStartup + dt);
}

void Engine::StepFrames(int frames, float dt) {
    for (int i = 0; i < frames; ++i) {
        Step(dt);
    }
}

int Engine::Run(const RunOptions& options) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const double realtimeAtStart = Time::realtimeSinceStartup;
    auto last = start;
    int frames = 0;
    while (!Application::IsQuitRequested()) {
        int fps = Application::targetFrameRate > 0 ? Application::targetFrameRate : 60;
        auto frameStart = Clock::now();
        // last begins equal to start, so the first frame gets a step close to zero.
        float dt = std::chrono::duration<float>(frameStart - last).count();
        last = frameStart;
        // Measured from the start of the run and not summed from the float steps, so rounding
        // errors don't build up.
        double realtime =
            realtimeAtStart + std::chrono::duration<double>(frameStart - start).count();
        StepFrame(dt, realtime);
        ++frames;
        if (options.maxFrames > 0 && frames >= options.maxFrames) {
            break;
        }
        if (options.maxSeconds > 0 &&
            std::chrono::duration<double>(Clock::now() - start).count() >= options.maxSeconds) {
            break;
        }
        // The deadline counts from the start of the frame, so work is part of the budget: at 60
        // fps a frame has about 16.7 ms, and 10 ms of work leave about 6.7 ms of sleep. A frame
        // that overran doesn't sleep.
        std::this_thread::sleep_until(frameStart + std::chrono::duration<double>(1.0 / fps));
    }
    // Read before Shutdown, which resets the quit state.
    int code = Application::ExitCode();
    Shutdown();
    return code;
}

int Engine::AddFrameHook(FramePhase phase, int order, std::function<void()> hook,
                         std::string name) {
    auto& l = L();
    int token = l.nextToken++;
    l.hooks.push_back({token, phase, order, std::move(hook), std::move(name)});
    // The new hook is at the end and the sort is stable, so hooks with equal phase and order run
    // in the order they were added.
    std::stable_sort(l.hooks.begin(), l.hooks.end(), [](const Hook& a, const Hook& b) {
        return a.phase != b.phase ? a.phase < b.phase : a.order < b.order;
    });
    return token;
}

void Engine::RemoveFrameHook(int token) {
    std::erase_if(L().hooks, [token](const Hook& h) { return h.token == token; });
}

bool Engine::HasFrameHook(int token) {
    // Tokens start at 1, so 0 can stand for no hook.
    if (token == 0) {
        return false;
    }
    auto& hooks = L().hooks;
    return std::any_of(hooks.begin(), hooks.end(),
                       [token](const Hook& h) { return h.token == token; });
}

int Engine::AddResetListener(std::function<void()> listener) {
    int token = L().nextToken++;
    L().resetListeners.emplace(token, std::move(listener));
    return token;
}

void Engine::RemoveResetListener(int token) {
    L().resetListeners.erase(token);
}

void Engine::FlushDestroyed() {
    auto& state = EngineState::Get();
    for (int pass = 0; pass < 64 && !state.pendingDestroy.empty(); ++pass) {
        // Destroying an object may queue more, which land in the emptied list and are handled by
        // the next pass. The local list keeps its objects alive until the pass ends.
        auto pending = std::move(state.pendingDestroy);
        state.pendingDestroy.clear();
        for (auto& obj : pending) {
            Object::DestroyImmediate(obj.get());
        }
    }
}

bool Engine::InFrame() {
    return EngineState::Get().inFrame;
}

void Engine::Reset() {
    // A copy, so a listener can remove itself while it is being called.
    auto listeners = L().resetListeners;
    for (auto& [token, fn] : listeners) {
        fn();
    }
    auto& state = EngineState::Get();
    detail::Scheduler::Reset();
    SceneManager::Reset();
    FlushDestroyed();
    // Repeated because callbacks run during the teardown above may have started new routines.
    detail::Scheduler::Reset();
    state.behaviours.clear();
    state.pendingStart.clear();
    state.pendingDestroy.clear();
    state.graveyard.clear();
    state.inFrame = false;
    Time::Reset();
    Application::ResetQuit();
    PlayerPrefs::Unload();
}

void Engine::Shutdown() {
    // Has to come first, since Reset unloads the preferences.
    PlayerPrefs::Save();
    Reset();
}

} // namespace engine
