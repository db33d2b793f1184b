#pragma once
// Internal: the frame loop's lists, shared by the core sources. Not for use outside core.
#include "engine/core/Component.h"

#include <memory>
#include <vector>

namespace engine {

struct EngineState {
    // Awoken, live behaviours in the order they were awoken (Update order).
    std::vector<Behaviour*> behaviours;
    // Behaviours waiting for Start.
    std::vector<Behaviour*> pendingStart;
    // Destroy requests, run at the end of the frame.
    std::vector<std::shared_ptr<Object>> pendingDestroy;
    // Destroyed objects kept in memory until the frame is over, so that pointers taken
    // during the frame stay valid to test.
    std::vector<std::shared_ptr<Object>> graveyard;
    bool inFrame = false;

    static EngineState& Get();
};

// Calls into the protected lifecycle of Behaviour and runs it, logging exceptions.
struct LifecycleAccess {
    // Awake (once) and OnEnable when enabled and active in the hierarchy.
    static void Activate(Behaviour* b);
    // OnDisable when it was active and enabled.
    static void Deactivate(Behaviour* b);
    static void CallStart(Behaviour* b);
    static void CallUpdate(Behaviour* b);
    static void CallLateUpdate(Behaviour* b);
    static void CallOnDestroy(Behaviour* b);
    static void MarkDestroyed(Component* c);
    static void Forget(Behaviour* b);
};

} // namespace engine
