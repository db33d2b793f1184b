/*
 * Checks how routines started on a behaviour suspend, resume and get freed as the engine is
 * stepped by hand. Host's routines append the current frame number to a log, so each test can
 * compare exact strings and prove in which frame and in what order code ran. A counter object
 * inside Host's routine bodies tracks how many are alive, and the fixture checks after the engine
 * reset that the count is back to zero. Frame numbers in the expected logs start from 0, because
 * the fixture resets the engine before each test.
 */
#include "EngineFixture.h"

#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/Time.h"

#include <string>
#include <vector>

using namespace engine;

namespace {

int gLiveFrames = 0;
// Counts coroutine frames alive: one per routine invocation.
struct FrameCounter {
    FrameCounter() { ++gLiveFrames; }
    ~FrameCounter() { --gLiveFrames; }
    // A copy would be destroyed without having been counted, pulling the total below the real
    // number of live bodies.
    FrameCounter(const FrameCounter&) = delete;
};

class Op : public AsyncOperation {
public:
    // Lets a test complete the operation at a moment of its choosing, between two steps.
    void Done() { Finish(); }
};

class Host : public Behaviour {
public:
    std::vector<std::string> log;

    Routine Frames(int n) {
        FrameCounter c;
        for (int i = 0; i < n; ++i) {
            // The first pass runs inside StartCoroutine, before any step, so it logs frame 0 in a
            // fresh engine. Frames(2) then logs frame 1 and finishes in frame 2.
            log.push_back("frame " + std::to_string(Time::frameCount));
            co_await nullptr;
        }
        log.push_back("done " + std::to_string(Time::frameCount));
    }
    Routine Seconds(float s) {
        FrameCounter c;
        co_await WaitForSeconds{s};
        log.push_back("seconds " + std::to_string(Time::frameCount));
    }
    Routine Realtime(float s) {
        FrameCounter c;
        co_await WaitForSecondsRealtime{s};
        log.push_back("realtime " + std::to_string(Time::frameCount));
    }
    Routine Child() {
        FrameCounter c;
        log.push_back("child in");
        co_await nullptr;
        co_await nullptr;
        log.push_back("child out " + std::to_string(Time::frameCount));
    }
    Routine Parent() {
        FrameCounter c;
        log.push_back("parent in");
        // Parent and child bodies are alive together here, so one started Parent counts as two.
        co_await Child();
        log.push_back("parent out " + std::to_string(Time::frameCount));
    }
    // Taking the shared_ptr by value keeps the operation alive in the coroutine's own frame while
    // it is suspended.
    Routine Await(std::shared_ptr<Op> op) {
        FrameCounter c;
        co_await op;
        log.push_back("op " + std::to_string(Time::frameCount));
    }
    // Has no normal end, so its locals, and those of the Child it is waiting for, are released
    // only when the routine is stopped from outside.
    Routine Forever() {
        FrameCounter c;
        for (;;) {
            co_await Child();
        }
    }
    Routine EndOfFrame() {
        FrameCounter c;
        co_await WaitForEndOfFrame{};
        log.push_back("eof " + std::to_string(Time::frameCount));
        // Awaited while already in the end-of-frame phase, so it must resume at the end of the
        // next frame and not in the current one.
        co_await WaitForEndOfFrame{};
        log.push_back("eof " + std::to_string(Time::frameCount));
    }
    Routine Throws() {
        FrameCounter c;
        // Suspending first makes the exception surface while the engine resumes the routine in a
        // step, not inside StartCoroutine.
        co_await nullptr;
        throw std::runtime_error("routine failed");
    }

protected:
    void LateUpdate() override { log.push_back("late " + std::to_string(Time::frameCount)); }
};

class RoutineTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // Zeroed after the base reset, so that a body released by that reset cannot drive the
        // count negative.
        gLiveFrames = 0;
        go = GameObject::Create("host");
        host = go->AddComponent<Host>();
    }
    void TearDown() override {
        EngineFixture::TearDown();
        // Must follow the base reset, which removes the host and with it any routine a test left
        // suspended.
        EXPECT_EQ(gLiveFrames, 0) << "coroutine frames leaked";
    }
    // Filters out entries by prefix. Host logs a "late" line per frame while it is enabled, which
    // would clutter tests that only care about routines.
    std::vector<std::string> Without(const std::string& prefix) {
        std::vector<std::string> out;
        for (auto& s : host->log) {
            // With position 0, rfind can match only at the start of the string, which makes this a
            // starts-with test.
            if (s.rfind(prefix, 0) != 0) {
                out.push_back(s);
            }
        }
        return out;
    }
    GameObject* go = nullptr;
    Host* host = nullptr;
};

TEST_F(RoutineTest, FrameWaitsRunOncePerFrameAndFreeTheirFrame) {
    auto c = host->StartCoroutine(host->Frames(2));
    EXPECT_TRUE(c.IsRunning());
    EXPECT_EQ(gLiveFrames, 1);
    Engine::StepFrames(3);
    EXPECT_EQ(Without("late"), (std::vector<std::string>{"frame 0", "frame 1", "done 2"}));
    EXPECT_FALSE(c.IsRunning());
    EXPECT_EQ(gLiveFrames, 0);
}

TEST_F(RoutineTest, ScaledSecondsFollowTimeScaleAndRealtimeDoesNot) {
    // Started at time 0, this wait needs scaled time to reach 1.0. It gets 0.5 after two frames,
    // 0.75 after four and 0.875 after five, stays there for the three paused frames, and passes
    // 1.0 in frame 9.
    host->StartCoroutine(host->Seconds(1.0f));
    host->StartCoroutine(host->Realtime(1.0f));
    Engine::StepFrames(2, 0.25f); // 0.5 s
    Time::timeScale = 0.5f;
    Engine::StepFrames(2, 0.25f); // scaled 0.75, real 1.0
    EXPECT_EQ(Without("late"), (std::vector<std::string>{"realtime 4"}));
    Engine::StepFrames(1, 0.25f); // scaled 0.875
    Time::timeScale = 0.0f;
    Engine::StepFrames(3, 0.25f); // paused
    EXPECT_EQ(Without("late").size(), 1u);
    Time::timeScale = 1.0f;
    Engine::StepFrames(1, 0.25f); // scaled 1.125
    EXPECT_EQ(Without("late"), (std::vector<std::string>{"realtime 4", "seconds 9"}));
}

TEST_F(RoutineTest, NestedRoutineResumesParentWhenDone) {
    host->StartCoroutine(host->Parent());
    // Parent ran into Child within StartCoroutine, without a step.
    EXPECT_EQ(gLiveFrames, 2);
    Engine::StepFrames(3);
    EXPECT_EQ(Without("late"),
              (std::vector<std::string>{"parent in", "child in", "child out 2", "parent out 2"}));
    EXPECT_EQ(gLiveFrames, 0);
}

TEST_F(RoutineTest, AsyncOperationResumesInTheFrameItCompletes) {
    auto op = std::make_shared<Op>();
    host->StartCoroutine(host->Await(op));
    Engine::StepFrames(2);
    EXPECT_TRUE(Without("late").empty());
    op->Done();
    Engine::Step(0.1f);
    EXPECT_EQ(Without("late"), (std::vector<std::string>{"op 3"}));

    // Already done: no suspension at all.
    host->log.clear();
    // No step has happened since the operation finished, so the frame number is still 3 and the
    // line appears before StartCoroutine returns.
    host->StartCoroutine(host->Await(op));
    EXPECT_EQ(host->log, (std::vector<std::string>{"op 3"}));
}

TEST_F(RoutineTest, EndOfFrameRunsAfterLateUpdate) {
    Engine::Step(0.1f);
    // Drops the line from frame 1, so the expected log begins with frame 2.
    host->log.clear();
    host->StartCoroutine(host->EndOfFrame());
    Engine::StepFrames(2);
    EXPECT_EQ(host->log, (std::vector<std::string>{"late 2", "eof 2", "late 3", "eof 3"}));
}

TEST_F(RoutineTest, StoppedByDestroyAndDeactivateButNotByDisable) {
    auto a = host->StartCoroutine(host->Forever());
    host->set_enabled(false);
    Engine::StepFrames(3);
    EXPECT_TRUE(a.IsRunning());

    go->SetActive(false);
    // Deactivation takes effect at once, with no step in between, and frees the nested Child body
    // too.
    EXPECT_FALSE(a.IsRunning());
    EXPECT_EQ(gLiveFrames, 0);

    go->SetActive(true);
    host->set_enabled(true);
    auto b = host->StartCoroutine(host->Forever());
    auto c = host->StartCoroutine(host->Frames(100));
    // Forever and its Child make two, Frames(100) the third.
    EXPECT_EQ(gLiveFrames, 3);
    host->StopCoroutine(c);
    EXPECT_EQ(gLiveFrames, 2);
    Object::Destroy(go);
    // Destroy is deferred to the end of a frame, so a step is needed before the routine is gone.
    Engine::Step(0.1f);
    EXPECT_FALSE(b.IsRunning());
    EXPECT_EQ(gLiveFrames, 0);
}

TEST_F(RoutineTest, StartOnInactiveObjectFailsAndExceptionsEndTheRoutine) {
    ConsoleCapture console;
    auto c = host->StartCoroutine(host->Throws());
    Engine::Step(0.1f);
    EXPECT_FALSE(c.IsRunning());
    EXPECT_TRUE(console.Contains("routine failed"));

    go->SetActive(false);
    // The Routine is created as an argument before StartCoroutine can refuse it, so the zero count
    // below also covers a routine that was rejected.
    auto d = host->StartCoroutine(host->Frames(1));
    EXPECT_FALSE(d);
    EXPECT_TRUE(console.Contains("inactive"));
    EXPECT_EQ(gLiveFrames, 0);
}

// Free functions: a capturing lambda coroutine would outlive its captures.
Routine WaitForFlag(const bool& ready, int& resumed) {
    // The predicate reads the caller's bool through a reference. Both referenced variables must
    // therefore outlive the suspended routine.
    co_await WaitUntil{[&ready] { return ready; }};
    ++resumed;
}

// The handle is taken by value, so the copy in the coroutine's frame stays valid whatever happens
// to the caller's variable.
Routine Follow(Coroutine other, int& resumed) {
    co_await other;
    ++resumed;
}

TEST_F(RoutineTest, WaitUntilAndWaitForAnotherRoutine) {
    bool ready = false;
    int resumed = 0;
    host->StartCoroutine(WaitForFlag(ready, resumed));
    auto other = host->StartCoroutine(host->Frames(2));
    host->StartCoroutine(Follow(other, resumed));
    Engine::StepFrames(1);
    EXPECT_EQ(resumed, 0);
    Engine::StepFrames(1); // Frames(2) ends in frame 2; its follower resumes in the same phase
    EXPECT_EQ(resumed, 1);
    ready = true;
    Engine::StepFrames(1);
    EXPECT_EQ(resumed, 2);
}

} // namespace
