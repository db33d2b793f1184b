/*
 * Gives each object a process-wide id and a two-stage destruction. Construction enters the object
 * in a map from id to raw pointer, and the destructor takes it out, so the map never keeps an
 * object alive. Destroy goes through an overridable hook that may defer the teardown, while
 * DestroyImmediate runs the teardown directly.
 */
#include "engine/core/Object.h"

#include "engine/core/TypeRegistry.h"

#include <unordered_map>

namespace engine {
namespace {

// Main-thread only, like every engine object.
std::unordered_map<int, Object*>& Registry() {
    static std::unordered_map<int, Object*> registry;
    return registry;
}

int NextInstanceId() {
    static int next = 0;
    // Increments before returning, so the first id is 1 and 0 stays free.
    return ++next;
}

} // namespace

Object::Object() : Object(std::string()) {}

Object::Object(std::string name) : instanceId_(NextInstanceId()), name_(std::move(name)) {
    Registry().emplace(instanceId_, this);
}

Object::~Object() {
    Registry().erase(instanceId_);
}

std::shared_ptr<Object> Object::FindObjectFromInstanceID(int id) {
    auto& reg = Registry();
    auto it = reg.find(id);
    if (it == reg.end() || it->second->IsDestroyed()) {
        return nullptr;
    }
    // Objects not (yet) owned by a shared_ptr cannot be handed out.
    return it->second->weak_from_this().lock();
}

void Object::Destroy(Object* obj) {
    // The request flag makes a second Destroy a no-op while a deferred teardown is still waiting.
    if (obj == nullptr || obj->destroyed_ || obj->destroyRequested_) {
        return;
    }
    obj->destroyRequested_ = true;
    obj->OnDestroyRequested();
}

void Object::DestroyImmediate(Object* obj) {
    // Ignores destroyRequested_, so an object already queued by Destroy can still be torn down
    // now.
    if (obj == nullptr || obj->destroyed_) {
        return;
    }
    obj->destroyRequested_ = true;
    obj->DestroyNow();
}

std::string_view Object::TypeName() const {
    const TypeInfo* info = TypeRegistry::Of(*this);
    return info != nullptr ? std::string_view(info->name) : std::string_view("Object");
}

void Object::OnDestroyRequested() {
    DestroyNow();
}

void Object::DestroyNow() {
    MarkDestroyed();
}

} // namespace engine
