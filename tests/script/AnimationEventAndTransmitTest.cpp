/*
 * Checks two script components inside a live engine: one hands an animation label to a trigger and
 * then to keyed callbacks, the other passes pointer events on to a chosen target object. Both
 * fixtures reset the engine before and after each test, so objects do not carry over. The
 * animation tests record into a vector of the fixture, while the pointer tests record into one at
 * namespace level, where the probe component can reach it and which SetUp therefore has to clear.
 * Pointer input enters through EventSystem, so the forwarding tests also depend on the element's
 * place on the screen.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "script/Animator.h"
#include "script/EventTransmit.h"
#include "script/LuaAnimationEvent.h"

using kest::Animator;
using kest::EventTransmit;
using kest::LuaAnimationEvent;

namespace {

class EngineOnly : public ::testing::Test {
protected:
    void SetUp() override { engine::Engine::Reset(); }
    void TearDown() override { engine::Engine::Reset(); }
};

// ---- LuaAnimationEvent ----

class LuaAnimationEventTest : public EngineOnly {
protected:
    void SetUp() override {
        EngineOnly::SetUp();
        auto* go = engine::GameObject::Create("Hero");
        // The animator goes on first, so that it is already on the object when LuaAnimationEvent
        // is created and binds to it.
        animator = go->AddComponent<Animator>();
        events = go->AddComponent<LuaAnimationEvent>();
    }
    // A callback recording "<name>:<label>".
    LuaAnimationEvent::Callback Recorder(std::string name) {
        // The name is captured by value because the callback outlives this call. The captured
        // fixture pointer stays good for the whole test.
        return [this, name](const std::string& label) { heard.push_back(name + ":" + label); };
    }

    // Both components belong to the engine's object, so these pointers are good only until the
    // reset in TearDown.
    Animator* animator = nullptr;
    LuaAnimationEvent* events = nullptr;
    std::vector<std::string> heard;
};

TEST_F(LuaAnimationEventTest, CreationBindsObjectAndAnimator) {
    EXPECT_EQ(events->objID, events->gameObject()->GetInstanceID());
    EXPECT_EQ(events->mAnimator.get(), animator);
}

TEST_F(LuaAnimationEventTest, EventRaisesTriggerFirstThenEveryCallbackWithTheLabel) {
    events->eventTrigger.AddListener(
        [this](const std::string& label) { heard.push_back("trigger:" + label); });
    events->AddListener(Recorder("a"), "a");
    events->AddListener(Recorder("b"), "b");
    events->AddListener(nullptr, "empty"); // an empty callback is not stored

    events->AnimationEvent("hit");
    // One entry from the trigger plus one each from a and b; the null callback adds none. This has
    // to be an ASSERT, since the lines below index up to heard[2].
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[0], "trigger:hit");
    // The map's order is not part of the contract: only that each callback ran once.
    EXPECT_EQ((std::vector<std::string>{heard[1], heard[2]}),
              (std::vector<std::string>{"a:hit", "b:hit"}));
    EXPECT_EQ(events->dic.count("empty"), 0u);
}

TEST_F(LuaAnimationEventTest, SameKeyKeepsTheSecondCallback) {
    events->AddListener(Recorder("first"), "k");
    events->AddListener(Recorder("second"), "k");
    events->AnimationEvent("x");
    // Adding under a key in use replaces the callback. Were both kept, first:x would be recorded
    // as well.
    EXPECT_EQ(heard, (std::vector<std::string>{"second:x"}));
}

TEST_F(LuaAnimationEventTest, RemoveAndClearListeners) {
    events->AddListener(Recorder("a"), "a");
    events->AddListener(Recorder("b"), "b");
    events->RemoveListener("a");
    events->RemoveListener("missing"); // no effect, no error
    events->AnimationEvent("1");
    EXPECT_EQ(heard, (std::vector<std::string>{"b:1"}));

    events->ClearListener();
    events->AnimationEvent("2");
    // The record is not cleared after the first event, so finding it unchanged shows that the
    // second event reached nobody.
    EXPECT_EQ(heard, (std::vector<std::string>{"b:1"}));
}

TEST_F(LuaAnimationEventTest, CallbackMayChangeTheMapWhileBeingCalled) {
    events->AddListener(
        [this](const std::string& label) {
            heard.push_back("self:" + label);
            // This empties the map while AnimationEvent is still delivering, and removes the very
            // callback that is running. The call has to survive that, and the second event then
            // finds no callback.
            events->ClearListener();
        },
        "self");
    events->AnimationEvent("1");
    events->AnimationEvent("2");
    EXPECT_EQ(heard, (std::vector<std::string>{"self:1"}));
}

TEST_F(LuaAnimationEventTest, PlayAndSetTriggerReachTheAnimator) {
    events->Play("Attack");
    events->SetTrigger("Jump");
    EXPECT_EQ(animator->currentState, "Attack");
    EXPECT_TRUE(animator->IsTriggerSet("Jump"));
    // The animator's log keeps the order of the calls, so this also shows that each request
    // arrived exactly once.
    EXPECT_EQ(animator->calls, (std::vector<std::string>{"play:Attack", "trigger:Jump"}));

    // Without an animator the calls are dropped quietly.
    auto* bare = engine::GameObject::Create("Bare")->AddComponent<LuaAnimationEvent>();
    EXPECT_FALSE(bare->mAnimator);
    bare->Play("Attack");
    bare->SetTrigger("Jump");
}

// ---- EventTransmit ----

std::vector<std::string> gPointer;

class PointerProbe : public engine::Behaviour,
                     public engine::IPointerDownHandler,
                     public engine::IPointerUpHandler,
                     public engine::IPointerClickHandler {
public:
    void OnPointerDown(engine::PointerEventData& d) override { Add("down", d); }
    void OnPointerUp(engine::PointerEventData& d) override { Add("up", d); }
    void OnPointerClick(engine::PointerEventData& d) override { Add("click", d); }

private:
    // Records object, kind and x position cut to a whole number, so a press at {20, 20} on Target
    // becomes Target:down@20.
    void Add(const char* kind, const engine::PointerEventData& d) {
        gPointer.push_back(gameObject()->name() + ":" + kind + "@" +
                           std::to_string(static_cast<int>(d.position.x)));
    }
};

class EventTransmitTest : public EngineOnly {
protected:
    void SetUp() override {
        EngineOnly::SetUp();
        gPointer.clear();
        engine::Screen::width = 800;
        engine::Screen::height = 600;
        auto* canvas = engine::GameObject::CreateUI("Canvas");
        canvas->AddComponent<engine::Canvas>();
        // A 100x100 element at the bottom-left corner of the screen.
        auto* element = engine::GameObject::CreateUI("Element", canvas->transform());
        element->AddComponent<engine::Image>();
        auto* rt = static_cast<engine::RectTransform*>(element->transform());
        // With both anchors on one point, sizeDelta is the plain size. Pivot and anchors at zero
        // make the rectangle span 0 to 100 on both axes, so {20, 20} hits it and {500, 500}
        // misses.
        rt->anchorMin = rt->anchorMax = {0, 0};
        rt->pivot = {0, 0};
        rt->sizeDelta = {100, 100};
        transmit = element->AddComponent<EventTransmit>();
        // The target is off the hit path: only forwarding can reach it.
        target = engine::GameObject::Create("Target");
        target->AddComponent<PointerProbe>();
    }

    EventTransmit* transmit = nullptr;
    engine::GameObject* target = nullptr;
};

TEST_F(EventTransmitTest, ClickIsForwardedOncePerTargetWhilePressesKeepIt) {
    transmit->SetTargetTransform(target->transform());
    engine::EventSystem::Click({20, 20});
    EXPECT_EQ(gPointer,
              (std::vector<std::string>{"Target:down@20", "Target:up@20", "Target:click@20"}));
    // The press and the release leave the target set; forwarding the click is what drops it. The
    // next click at {30, 30} therefore records nothing.
    EXPECT_FALSE(transmit->target);

    gPointer.clear();
    engine::EventSystem::Click({30, 30});
    EXPECT_TRUE(gPointer.empty());

    // A new target is forwarded to again.
    transmit->SetTargetTransform(target->transform());
    engine::EventSystem::Click({40, 40});
    EXPECT_EQ(gPointer,
              (std::vector<std::string>{"Target:down@40", "Target:up@40", "Target:click@40"}));
}

TEST_F(EventTransmitTest, PressAndReleaseWithoutClickKeepTheTarget) {
    transmit->SetTargetTransform(target->transform());
    engine::EventSystem::PointerDown({20, 20});
    engine::EventSystem::PointerUp({500, 500}); // released off the element: no click
    // The release is forwarded although it happens 400 pixels outside the element, with its real
    // position, hence up@500.
    EXPECT_EQ(gPointer, (std::vector<std::string>{"Target:down@20", "Target:up@500"}));
    EXPECT_EQ(transmit->target.get(), target);

    gPointer.clear();
    engine::EventSystem::Click({30, 30});
    EXPECT_EQ(gPointer,
              (std::vector<std::string>{"Target:down@30", "Target:up@30", "Target:click@30"}));
}

TEST_F(EventTransmitTest, NothingIsForwardedWithoutATarget) {
    engine::EventSystem::Click({20, 20});
    transmit->SetTargetTransform(target->transform());
    transmit->ResetTarget();
    engine::EventSystem::Click({20, 20});
    transmit->SetTargetTransform(nullptr);
    engine::EventSystem::Click({20, 20});
    // A destroyed target counts as none.
    transmit->SetTargetTransform(target->transform());
    // The target was set again just before, because the null above had cleared it. So this case
    // covers a reference to a destroyed object, not one that was empty already.
    engine::Object::DestroyImmediate(target);
    engine::EventSystem::Click({20, 20});
    // A single check at the end covers all four clicks, as nothing clears the record in between.
    EXPECT_TRUE(gPointer.empty());
}

} // namespace
