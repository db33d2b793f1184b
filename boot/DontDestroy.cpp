/*
 * Keeps objects alive across scene loads, under a shared root that Start records or singly while
 * there is none.
 */
#include "boot/DontDestroy.h"

#include "engine/core/Debug.h"

namespace kest {

engine::Ref<engine::Transform> DontDestroy::ParentRoot;

void DontDestroy::Start() {
    if (isParent) {
        ParentRoot = engine::Ref<engine::Transform>(transform());
    }
    engine::DontDestroyOnLoad(gameObject());
}

void DontDestroy::NotDestroy(engine::GameObject* obj) {
    if (!engine::IsAlive(obj)) {
        return;
    }
    engine::Transform* root = ParentRoot.get();
    if (root == nullptr) {
        // No persistent root (yet): keep the object alive across scene changes anyway.
        engine::Debug::LogWarning("DontDestroy.NotDestroy: no persistent root for " + obj->name());
        engine::DontDestroyOnLoad(obj);
        return;
    }
    // Start marked the root's own object as persistent, so a child survives scene changes with it.
    obj->transform()->SetParent(root);
}

} // namespace kest
