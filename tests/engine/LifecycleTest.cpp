/*
 * Checks the order in which the engine calls a behaviour's callbacks as objects are added,
 * enabled, deactivated and destroyed. Recorder writes each callback into a shared log, and a table
 * of cases pairs a scenario with the full log it must produce. Frame puts a separator in the log
 * before each step, so the expected lists show which callbacks came before the first frame and
 * which followed a given step. A separate test covers a callback that throws.
 */
#include "EngineFixture.h"

#include "engine/core/Debug.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"

#include <functional>
#include <string>
#include <vector>

using namespace engine;

namespace {

std::vector<std::string> gLog;

class Recorder : public Behaviour {
public:
    std::string id = "R";
    std::function<void(Recorder&)> onUpdate;

protected:
    void Awake() override { gLog.push_back(id + ".Awake"); }
    void OnEnable() override { gLog.push_back(id + ".OnEnable"); }
    void Start() override { gLog.push_back(id + ".Start"); }
    void Update() override {
        gLog.push_back(id + ".Update");
        if (onUpdate) {
            // Called through a copy because the callback may clear onUpdate. Assigning null to it
            // destroys the stored closure, and a callback that captured a pointer would then read
            // it from freed storage while still running.
            auto f = onUpdate;
            f(*this);
        }
    }
    void LateUpdate() override { gLog.push_back(id + ".LateUpdate"); }
    void OnDisable() override { gLog.push_back(id + ".OnDisable"); }
    void OnDestroy() override { gLog.push_back(id + ".OnDestroy"); }
};

// Adds a Recorder and gives it an id. It renames every logged line that starts with "R.", so no
// other recorder may still have lines under the default id when this is called. On an inactive
// object nothing has been logged yet, and Awake later uses the new id directly.
Recorder* AddRecorder(GameObject* go, const std::string& id) {
    auto* r = go->AddComponent<Recorder>();
    // The add already ran Awake/OnEnable under the default id; rename in the log.
    for (auto& line : gLog) {
        if (line.rfind("R.", 0) == 0) {
            // Keeps the dot: "R.Awake" with id "A" becomes "A" plus ".Awake".
            line = id + line.substr(1);
        }
    }
    r->id = id;
    return r;
}

void Frame() {
    // Written before the step, so callbacks triggered between two frames land in the segment of
    // the earlier one.
    gLog.push_back("--");
    Engine::Step(0.1f);
}

struct LifecycleCase {
    const char* name;
    std::function<void()> run;
    std::vector<std::string> expected;
};

class LifecycleTest : public EngineFixture, public ::testing::WithParamInterface<LifecycleCase> {};

TEST_P(LifecycleTest, RunsCallbacksInEngineOrder) {
    // The log is global to the file and compared as a whole, so lines left by another test would
    // break the match.
    gLog.clear();
    GetParam().run();
    EXPECT_EQ(gLog, GetParam().expected);
}

const LifecycleCase kCases[] = {
    {"AddedBeforeFrame",
     [] {
         AddRecorder(GameObject::Create("a"), "A");
         Frame();
         Frame();
     },
     {"A.Awake", "A.OnEnable", "--", "A.Start", "A.Update", "A.LateUpdate", "--", "A.Update",
      "A.LateUpdate"}},
    {"AddedDuringUpdateStartsNextFrame",
     [] {
         auto* a = AddRecorder(GameObject::Create("a"), "A");
         a->onUpdate = [](Recorder& self) {
             self.onUpdate = nullptr;
             // Uses AddComponent directly, so Awake and OnEnable stay in the log as "R". The id is
             // changed before the next frame, so Start already appears as "B".
             auto* b = self.gameObject()->AddComponent<Recorder>();
             b->id = "B";
         };
         Frame();
         Frame();
     },
     {"A.Awake", "A.OnEnable", "--", "A.Start", "A.Update", "R.Awake", "R.OnEnable", "A.LateUpdate",
      "--", "B.Start", "A.Update", "B.Update", "A.LateUpdate", "B.LateUpdate"}},
    {"DisabledWaitsForEnableThenStartsOnce",
     [] {
         auto* go = GameObject::Create("a");
         go->SetActive(false);
         auto* a = AddRecorder(go, "A");
         // Disabled while its object is inactive and before Awake has run.
         a->set_enabled(false);
         go->SetActive(true); // Awake only: it is disabled
         Frame();
         a->set_enabled(true);
         Frame();
         a->set_enabled(false);
         // Toggling logs OnDisable and OnEnable immediately, but the next frame has no second
         // Start.
         a->set_enabled(true);
         Frame();
     },
     {"A.Awake", "--", "A.OnEnable", "--", "A.Start", "A.Update", "A.LateUpdate", "A.OnDisable",
      "A.OnEnable", "--", "A.Update", "A.LateUpdate"}},
    {"InactiveParentDefersAwakeAndStopsUpdates",
     [] {
         auto* parent = GameObject::Create("p");
         auto* child = GameObject::Create("c", parent->transform());
         // The child keeps its own active flag. Being under an inactive parent is enough to hold
         // back its Awake.
         parent->SetActive(false);
         AddRecorder(child, "C");
         Frame();
         parent->SetActive(true);
         Frame();
         parent->SetActive(false);
         Frame();
         parent->SetActive(true);
         Frame();
     },
     {"--", "C.Awake", "C.OnEnable", "--", "C.Start", "C.Update", "C.LateUpdate", "C.OnDisable",
      "--", "C.OnEnable", "--", "C.Update", "C.LateUpdate"}},
    {"DestroyedDuringUpdateGoesAtEndOfFrame",
     [] {
         auto* a = AddRecorder(GameObject::Create("a"), "A");
         auto* b = AddRecorder(GameObject::Create("b"), "B");
         Frame();
         a->onUpdate = [b](Recorder& self) {
             self.onUpdate = nullptr;
             // B still gets Update and LateUpdate in this frame. OnDisable and OnDestroy follow
             // after the last LateUpdate, and the third frame has only A.
             Object::Destroy(b->gameObject());
         };
         Frame();
         Frame();
     },
     {"A.Awake",  "A.OnEnable", "B.Awake",      "B.OnEnable",   "--",           "A.Start",
      "B.Start",  "A.Update",   "B.Update",     "A.LateUpdate", "B.LateUpdate", "--",
      "A.Update", "B.Update",   "A.LateUpdate", "B.LateUpdate", "B.OnDisable",  "B.OnDestroy",
      "--",       "A.Update",   "A.LateUpdate"}},
    {"DestroyComponentOnly",
     [] {
         auto* go = GameObject::Create("a");
         auto* a = AddRecorder(go, "A");
         // Destroyed before its first frame, the component still starts and updates once, because
         // removal waits for the end of that frame.
         Object::Destroy(a);
         Frame();
         // A failing ASSERT returns only from this lambda, and the log comparison in the test body
         // still runs.
         ASSERT_EQ(go->GetComponent<Recorder>(), nullptr);
         ASSERT_FALSE(go->IsDestroyed());
     },
     {"A.Awake", "A.OnEnable", "--", "A.Start", "A.Update", "A.LateUpdate", "A.OnDisable",
      "A.OnDestroy"}},
    {"NeverAwokenIsNotDestroyedLoudly",
     [] {
         auto* go = GameObject::Create("a");
         go->SetActive(false);
         AddRecorder(go, "A");
         // Awake never ran, so neither OnDisable nor OnDestroy is expected and the log holds just
         // the frame separator.
         Object::DestroyImmediate(go);
         Frame();
     },
     {"--"}},
};

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, LifecycleTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

class Thrower : public Behaviour {
public:
    int updates = 0;

protected:
    void Update() override {
        // Counted before the throw. Reaching 2 after two steps shows that an exception does not
        // disable the component.
        ++updates;
        throw std::runtime_error("boom");
    }
};

TEST_F(EngineFixture, ExceptionInCallbackIsLoggedAndFrameGoesOn) {
    ConsoleCapture console;
    auto* go = GameObject::Create("t");
    auto* t = go->AddComponent<Thrower>();
    auto* r = go->AddComponent<Recorder>();
    // Cleared after both components were added, so the LateUpdate found below must come from the
    // stepped frames.
    gLog.clear();
    Engine::Step(0.1f);
    Engine::Step(0.1f);
    EXPECT_EQ(t->updates, 2);
    EXPECT_TRUE(console.Contains("boom"));
    EXPECT_NE(std::find(gLog.begin(), gLog.end(), "R.LateUpdate"), gLog.end());
    (void)r;
}

} // namespace
