/*
 * Holds a scene's objects in two lists: owning pointers for objects at any depth, and raw pointers
 * for the roots in sibling order. Adopt and AddRoot are separate steps, while Release undoes both
 * for one object.
 */
#include "engine/core/Scene.h"

#include "engine/core/GameObject.h"

#include <algorithm>

namespace engine {

Scene::Scene(std::string name, int handle) : name_(std::move(name)), handle_(handle) {}

Scene::~Scene() = default;

GameObject* Scene::FindRoot(const std::string& name) const {
    for (GameObject* go : roots_) {
        if (go->name() == name) {
            return go;
        }
    }
    return nullptr;
}

void Scene::AddRoot(GameObject* go, int index) {
    // Removing first makes this a move for an existing root, and the index counts in the list
    // without it: with A, B, C, adding A at 2 gives B, C, A.
    std::erase(roots_, go);
    if (index < 0 || index > static_cast<int>(roots_.size())) {
        roots_.push_back(go);
    } else {
        roots_.insert(roots_.begin() + index, go);
    }
}

void Scene::RemoveRoot(GameObject* go) {
    std::erase(roots_, go);
}

void Scene::Adopt(std::shared_ptr<GameObject> go) {
    go->scene_ = this;
    objects_.push_back(std::move(go));
}

std::shared_ptr<GameObject> Scene::Release(GameObject* go) {
    auto it = std::find_if(objects_.begin(), objects_.end(),
                           [go](const auto& p) { return p.get() == go; });
    if (it == objects_.end()) {
        return nullptr;
    }
    // Ownership is taken out before the slot is erased, so the object survives as long as the
    // caller keeps the result.
    auto owned = std::move(*it);
    objects_.erase(it);
    std::erase(roots_, go);
    return owned;
}

} // namespace engine
