/*
 * Takes behaviours through their lifecycle and forwards component queries to the owning scene
 * object. Activate runs Awake once, then OnEnable, and queues Start in EngineState; CallStart,
 * CallUpdate and CallLateUpdate run the later callbacks, steered by the flags awoken_,
 * activeAndEnabled_, startQueued_ and started_. Callbacks run inside Guarded, so an exception ends
 * in the log and not in the frame loop. EngineState lists behaviours by raw pointer, so Forget has
 * to take them out before they are freed.
 */
#include "engine/core/Component.h"

#include "engine/core/Debug.h"
#include "engine/core/EngineState.h"
#include "engine/core/Transform.h"

#include <algorithm>
#include <exception>
#include <string>

namespace engine {
namespace {

// Turns whatever the callback throws into a logged error, so the caller carries on with its next
// steps: a behaviour whose Awake throws still gets OnEnable and its place in the start queue.
template <class F>
void Guarded(Behaviour* b, const char* what, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        Debug::LogError(std::string(what) + " of " + b->name() + ": " + e.what());
    } catch (...) {
        Debug::LogError(std::string(what) + " of " + b->name() + ": unknown exception");
    }
}

// The value itself is not used; the initialiser runs for its side effect during static
// initialisation. If Behaviour is not registered by then, Find returns null and the field is left
// out without a message.
const bool kBehaviourFields = [] {
    if (auto* info = const_cast<TypeInfo*>(TypeRegistry::Find<Behaviour>())) {
        FieldInfo f;
        f.name = "enabled";
        f.kind = ValueKind::Bool;
        f.get = [](const Object& o) { return Value(static_cast<const Behaviour&>(o).enabled()); };
        f.set = [](Object& o, const Value& v) {
            bool b = false;
            if (!reflect::FromValue(v, b)) {
                return false;
            }
            static_cast<Behaviour&>(o).set_enabled(b);
            return true;
        };
        info->fields.push_back(std::move(f));
    }
    return true;
}();

} // namespace

EngineState& EngineState::Get() {
    static EngineState state;
    return state;
}

Component::Component() = default;
Component::~Component() = default;

Transform* Component::transform() const {
    return gameObject_ ? gameObject_->transform() : nullptr;
}

const std::string& Component::tag() const {
    // Static because tag() returns a reference, which has to outlive the call.
    static const std::string untagged = "Untagged";
    return gameObject_ ? gameObject_->tag() : untagged;
}

bool Component::CompareTag(std::string_view t) const {
    return tag() == t;
}

Component* Component::GetComponent(std::string_view typeName) const {
    return gameObject_ ? gameObject_->GetComponent(typeName) : nullptr;
}

void Component::OnDestroyRequested() {
    if (dynamic_cast<Transform*>(this) != nullptr && gameObject_ != nullptr &&
        gameObject_->transform() == this) {
        Debug::LogError("Destroying the transform component is not permitted. Destroy the "
                        "scene object instead.");
        return;
    }
    // The queue holds shared ownership, which keeps the component alive until
    // Engine::FlushDestroyed reaches it.
    EngineState::Get().pendingDestroy.push_back(shared_from_this());
}

void Component::DestroyNow() {
    if (IsDestroyed()) {
        return;
    }
    if (gameObject_ != nullptr) {
        gameObject_->DestroyComponentNow(this);
    } else {
        MarkDestroyed();
    }
}

void Behaviour::set_enabled(bool value) {
    if (enabled_ == value) {
        return;
    }
    // Stored before the early return, so a value set before Awake is kept and Activate reads it
    // once the object becomes active.
    enabled_ = value;
    if (gameObject() == nullptr || !awoken_ || IsDestroyed()) {
        return;
    }
    if (value) {
        LifecycleAccess::Activate(this);
    } else {
        LifecycleAccess::Deactivate(this);
    }
}

Coroutine Behaviour::StartCoroutine(Routine routine) {
    return detail::Scheduler::Start(this, std::move(routine));
}

void Behaviour::StopCoroutine(Coroutine routine) {
    if (routine) {
        detail::Scheduler::Stop(routine.id());
    }
}

void Behaviour::StopAllCoroutines() {
    detail::Scheduler::StopAll(this);
}

void LifecycleAccess::Activate(Behaviour* b) {
    GameObject* go = b->gameObject();
    if (go == nullptr || b->IsDestroyed() || !go->activeInHierarchy()) {
        return;
    }
    auto& state = EngineState::Get();
    if (!b->awoken_) {
        // Set before the callback, so a nested Activate, for instance from set_enabled inside
        // Awake, does not run Awake a second time.
        b->awoken_ = true;
        state.behaviours.push_back(b);
        Guarded(b, "Awake", [b] { b->Awake(); });
        // Awake may have deactivated or destroyed it.
        if (b->IsDestroyed() || b->gameObject() == nullptr ||
            !b->gameObject()->activeInHierarchy()) {
            return;
        }
    }
    // Looks at enabled_ only after Awake: a behaviour that disables itself there gets neither
    // OnEnable nor a place in the start queue.
    if (b->enabled_ && !b->activeAndEnabled_) {
        b->activeAndEnabled_ = true;
        Guarded(b, "OnEnable", [b] { b->OnEnable(); });
        // A behaviour switched off and on again before its Start is still queued, and startQueued_
        // keeps it from entering twice.
        if (!b->started_ && !b->startQueued_) {
            b->startQueued_ = true;
            state.pendingStart.push_back(b);
        }
    }
}

void LifecycleAccess::Deactivate(Behaviour* b) {
    if (!b->activeAndEnabled_) {
        return;
    }
    // Cleared before the callback, so a nested Deactivate returns at once and OnDisable runs once
    // for each OnEnable.
    b->activeAndEnabled_ = false;
    Guarded(b, "OnDisable", [b] { b->OnDisable(); });
}

void LifecycleAccess::CallStart(Behaviour* b) {
    // Cleared before the checks: a behaviour disabled while it waited is dropped here, and its
    // next Activate can queue it again.
    b->startQueued_ = false;
    if (b->started_ || b->IsDestroyed() || !b->activeAndEnabled_) {
        return;
    }
    b->started_ = true;
    Guarded(b, "Start", [b] { b->Start(); });
}

void LifecycleAccess::CallUpdate(Behaviour* b) {
    if (b->started_ && b->activeAndEnabled_ && !b->IsDestroyed()) {
        Guarded(b, "Update", [b] { b->Update(); });
    }
}

void LifecycleAccess::CallLateUpdate(Behaviour* b) {
    if (b->started_ && b->activeAndEnabled_ && !b->IsDestroyed()) {
        Guarded(b, "LateUpdate", [b] { b->LateUpdate(); });
    }
}

void LifecycleAccess::CallOnDestroy(Behaviour* b) {
    b->StopAllCoroutines();
    if (b->awoken_) {
        Guarded(b, "OnDestroy", [b] { b->OnDestroy(); });
    }
}

// Also takes a behaviour out of the engine's lists and stops its routines, since the lists and the
// routine records hold raw pointers to it.
void LifecycleAccess::MarkDestroyed(Component* c) {
    c->MarkDestroyed();
    if (auto* b = dynamic_cast<Behaviour*>(c)) {
        Forget(b);
        b->StopAllCoroutines();
    }
}

void LifecycleAccess::Forget(Behaviour* b) {
    auto& state = EngineState::Get();
    std::erase(state.behaviours, b);
    std::erase(state.pendingStart, b);
}

} // namespace engine
