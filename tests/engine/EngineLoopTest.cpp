/*
 * Drives the engine loop through Step and Run and checks hook order, clock values, quitting and
 * command-line parsing. Hooks and behaviour callbacks append to one shared list, which makes their
 * relative order within a frame visible. Frame hooks and Application settings outlive an engine
 * reset or a test, so the tests that change them also undo the change.
 */
#include "EngineFixture.h"

#include "engine/core/Application.h"
#include "engine/core/GameObject.h"
#include "engine/core/Time.h"

#include <string>
#include <vector>

using namespace engine;

namespace {

std::vector<std::string> gOrder;

class Tracer : public Behaviour {
protected:
    void Start() override { gOrder.push_back("Start"); }
    void Update() override { gOrder.push_back("Update"); }
    void LateUpdate() override { gOrder.push_back("LateUpdate"); }
};

TEST_F(EngineFixture, HooksRunInTheirPhaseByOrder) {
    gOrder.clear();
    // Registered in a different order from the one expected. Assets goes in before web, yet web
    // runs first, so the order constants decide within a phase and not the time of registration.
    std::vector<int> tokens = {
        Engine::AddFrameHook(FramePhase::PostLateUpdate, 0, [] { gOrder.push_back("post"); }),
        Engine::AddFrameHook(FramePhase::EarlyUpdate, Engine::kAssetLoadHookOrder,
                             [] { gOrder.push_back("assets"); }),
        Engine::AddFrameHook(FramePhase::EarlyUpdate, Engine::kWebRequestHookOrder,
                             [] { gOrder.push_back("web"); }),
        Engine::AddFrameHook(FramePhase::PreLateUpdate, 0, [] { gOrder.push_back("pre"); }),
    };
    GameObject::Create("t")->AddComponent<Tracer>();
    Engine::Step(0.1f);
    EXPECT_EQ(gOrder, (std::vector<std::string>{"web", "assets", "Start", "Update", "pre",
                                                "LateUpdate", "post"}));
    // Hooks survive a reset; removed ones stop.
    Engine::Reset();
    Engine::RemoveFrameHook(tokens[1]);
    gOrder.clear();
    Engine::Step(0.1f);
    // The reset removed the Tracer, so only the three remaining hooks log.
    EXPECT_EQ(gOrder, (std::vector<std::string>{"web", "pre", "post"}));
    for (int t : tokens) {
        // The second token was already removed above, so this loop relies on a repeated removal
        // being accepted.
        Engine::RemoveFrameHook(t);
    }
    EXPECT_FALSE(Engine::HasFrameHook(tokens[0]));
}

TEST_F(EngineFixture, StepAdvancesTime) {
    Time::timeScale = 0.5f;
    Engine::Step(0.2f);
    Engine::Step(0.2f);
    EXPECT_EQ(Time::frameCount, 2);
    // Each 0.2 s step at scale 0.5 gives a delta of 0.1, so two steps make 0.2 s of scaled time
    // and 0.4 s of real time. The real-time clock follows the step argument and not the wall
    // clock, which is why such a tight tolerance holds.
    EXPECT_FLOAT_EQ(Time::deltaTime, 0.1f);
    EXPECT_FLOAT_EQ(Time::unscaledDeltaTime, 0.2f);
    EXPECT_FLOAT_EQ(Time::time, 0.2f);
    EXPECT_NEAR(Time::realtimeSinceStartup, 0.4, 1e-6);
    Engine::Reset();
    EXPECT_EQ(Time::frameCount, 0);
    EXPECT_FLOAT_EQ(Time::timeScale, 1.0f);
}

TEST_F(EngineFixture, RunStopsOnQuitOrFrameLimit) {
    Application::targetFrameRate = 1000;
    int frames = 0;
    int token = Engine::AddFrameHook(FramePhase::EarlyUpdate, 0, [&] {
        if (++frames == 3) {
            Application::Quit(7);
        }
    });
    EXPECT_EQ(Engine::Run(), 7);
    EXPECT_EQ(frames, 3);
    EXPECT_FALSE(Application::IsQuitRequested()); // Run shuts down and resets
    // Starting far below 3 keeps the hook from calling Quit, so only the frame limit can end this
    // run: -100 plus 5 frames is -95.
    frames = -100;
    Engine::Run({.maxFrames = 5});
    EXPECT_EQ(frames, -95);
    // The hook holds a reference to the local counter and must be gone before the test returns.
    Engine::RemoveFrameHook(token);
    Application::targetFrameRate = -1;
}

TEST(ApplicationTest, CommandLineSetsPathsAndReturnsTheRest) {
    std::string saved = Application::persistentDataPath;
    const char* argv[] = {"kest-shell",  "--persistent-data=/tmp/p", "--target-frame-rate=30",
                          "--unknown=1", "--target-frame-rate=x",    "game"};
    auto rest = Application::SetCommandLine(6, argv);
    EXPECT_EQ(Application::persistentDataPath, "/tmp/p");
    EXPECT_EQ(Application::targetFrameRate, 30);
    // The program name and the options that were applied are dropped. An unknown option and one
    // whose value does not parse are both handed back, and the bad value leaves the earlier 30 in
    // place.
    EXPECT_EQ(rest, (std::vector<std::string>{"--unknown=1", "--target-frame-rate=x", "game"}));
    EXPECT_EQ(Application::commandLineArgs.size(), 6u);
    // These settings are static and no fixture resets them here, so they are put back by hand.
    Application::persistentDataPath = saved;
    Application::targetFrameRate = -1;
}

} // namespace
