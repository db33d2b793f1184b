/*
 * Builds, searches, activates and tears down the tree of scene objects. Creation gives an object
 * its Transform first, hands ownership to a Scene, then links it under a parent or into the
 * scene's root list. Changes of the active state walk down the tree and reach each Behaviour
 * through LifecycleAccess. Destruction comes in two steps: a request only queues the object in
 * EngineState, and DestroyNow later runs the callbacks, releases the hierarchy from its scene and
 * parks it in the graveyard. Component lists are copied before lifecycle callbacks run over them,
 * because a callback may change the original list.
 */
#include "engine/core/GameObject.h"

#include "engine/core/Debug.h"
#include "engine/core/EngineState.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneManager.h"
#include "engine/core/Transform.h"
#include "engine/core/TypeRegistry.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

namespace engine {
namespace {

// Gives a new root object a scene to live in. A scene created here is also made active, so that
// later calls find it instead of creating another one.
Scene* TargetScene() {
    Scene* scene = SceneManager::GetActiveScene();
    if (scene == nullptr) {
        scene = SceneManager::CreateScene("Untitled");
        SceneManager::SetActiveScene(scene);
    }
    return scene;
}

// False means that the callback asked to stop, and it is passed up through every level to end the
// whole walk. A skipped object returns true, so its siblings are still visited while its own
// subtree is not.
bool Visit(const GameObject& go, bool includeInactive,
           const std::function<bool(const GameObject&)>& visit) {
    if (go.IsDestroyed() || (!includeInactive && !go.activeInHierarchy())) {
        return true;
    }
    if (!visit(go)) {
        return false;
    }
    // A copy, so that a visitor that changes the child list does not invalidate this loop.
    auto children = go.transform()->children();
    for (Transform* child : children) {
        if (child->gameObject() != nullptr &&
            !Visit(*child->gameObject(), includeInactive, visit)) {
            return false;
        }
    }
    return true;
}

// Pre-order list of a hierarchy.
void Collect(GameObject* go, std::vector<GameObject*>& out) {
    // The object goes in before its children; DestroyNow reads the list forwards for callbacks and
    // backwards for teardown.
    out.push_back(go);
    for (Transform* child : go->transform()->children()) {
        Collect(child->gameObject(), out);
    }
}

} // namespace

GameObject::GameObject(std::string name) : Object(std::move(name)) {}

GameObject::~GameObject() = default;

GameObject* GameObject::Create(std::string name) {
    return Create(std::move(name), nullptr);
}

// A child joins its parent's scene, which need not be the active one. A parent without a scene
// object counts as no parent, and the new object becomes a root.
GameObject* GameObject::Create(std::string name, Transform* parent) {
    auto go = std::make_shared<GameObject>(std::move(name));
    auto t = std::make_shared<Transform>();
    t->gameObject_ = go.get();
    // The transform must take the first slot: ReplaceTransform swaps components_.front().
    go->components_.push_back(t);
    go->transform_ = t.get();
    Scene* scene = (parent != nullptr && parent->gameObject() != nullptr)
                       ? parent->gameObject()->scene_
                       : TargetScene();
    // Taken before the move below, which leaves go empty once the scene owns the object.
    GameObject* raw = go.get();
    raw->scene_ = scene;
    scene->Adopt(std::move(go));
    if (parent != nullptr && parent->gameObject() != nullptr) {
        // Both directions of the link are set by hand. Only objects without a parent enter the
        // scene's root list.
        raw->transform_->parent_ = parent;
        parent->children_.push_back(raw->transform_);
    } else {
        scene->AddRoot(raw);
    }
    return raw;
}

// Create first makes a plain Transform; adding the RectTransform then replaces it through
// AttachComponent, keeping the place under the parent.
GameObject* GameObject::CreateUI(std::string name, Transform* parent) {
    GameObject* go = Create(std::move(name), parent);
    go->AddComponent<RectTransform>();
    return go;
}

Scene* GameObject::scene() const {
    return scene_;
}

GameObject* GameObject::ParentObject() const {
    Transform* p = transform_ != nullptr ? transform_->parent() : nullptr;
    return p != nullptr ? p->gameObject() : nullptr;
}

// Worked out on each call by walking up to the root, so nothing cached can go stale. With A
// active, B inactive below it and C active below B, the result for C is false although its own
// flag is true.
bool GameObject::activeInHierarchy() const {
    for (const GameObject* go = this; go != nullptr; go = go->ParentObject()) {
        if (!go->activeSelf_ || go->IsDestroyed()) {
            return false;
        }
    }
    return true;
}

void GameObject::SetActive(bool value) {
    if (activeSelf_ == value || IsDestroyed()) {
        return;
    }
    // The effective state is compared before and after the change. Under an inactive parent both
    // are false, so only the flag changes and no callback runs.
    bool was = activeInHierarchy();
    activeSelf_ = value;
    bool now = activeInHierarchy();
    if (was != now) {
        PropagateActivation(now);
    }
}

void GameObject::PropagateActivation(bool nowActive) {
    if (IsDestroyed()) {
        return;
    }
    // The copy shares ownership, so a component removed by a callback stays in memory until the
    // loop ends.
    auto components = components_;
    for (auto& c : components) {
        auto* b = dynamic_cast<Behaviour*>(c.get());
        if (b == nullptr || b->IsDestroyed()) {
            continue;
        }
        if (nowActive) {
            LifecycleAccess::Activate(b);
        } else {
            LifecycleAccess::Deactivate(b);
            // Reached whether or not the Behaviour itself was enabled, so its routines end with
            // the object's activity in either case.
            b->StopAllCoroutines();
        }
        // A callback may have flipped the state again; the inner call handled it.
        if (activeInHierarchy() != nowActive) {
            return;
        }
    }
    auto children = transform_->children();
    for (Transform* child : children) {
        GameObject* go = child->gameObject();
        // A child whose own flag is off was inactive before and still is, so nothing changed for
        // its subtree.
        if (go != nullptr && go->activeSelf_) {
            go->PropagateActivation(nowActive);
        }
    }
}

Component* GameObject::AddComponent(std::string_view typeName) {
    const TypeInfo* info = TypeRegistry::Find(typeName);
    if (info == nullptr || !info->IsA("Component")) {
        Debug::LogError("AddComponent: unknown component type '" + std::string(typeName) + "'");
        return nullptr;
    }
    auto obj = info->Create();
    // The cast yields null for a null object as well, so the check below covers both a failed
    // creation and a wrong type.
    auto comp = std::dynamic_pointer_cast<Component>(obj);
    if (!comp) {
        Debug::LogError("AddComponent: cannot create '" + std::string(typeName) + "'");
        return nullptr;
    }
    return AttachComponent(std::move(comp));
}

// Returns null for a null, destroyed or already attached component, and when this object is
// destroyed. An accepted component is shared between the list and the local pointer, so the
// pointer stays valid while the callbacks below run.
Component* GameObject::AttachComponent(std::shared_ptr<Component> component) {
    if (!component || IsDestroyed() || component->gameObject_ != nullptr ||
        component->IsDestroyed()) {
        return nullptr;
    }
    if (auto t = std::dynamic_pointer_cast<Transform>(component)) {
        ReplaceTransform(std::move(t));
        return transform_;
    }
    if (component->name().empty()) {
        component->set_name(name());
    }
    // Set before activation, because callbacks reach their scene object and sibling components
    // through this pointer.
    component->gameObject_ = this;
    components_.push_back(component);
    // On an inactive object nothing is called yet; PropagateActivation does it once the object
    // becomes active in the hierarchy.
    if (auto* b = dynamic_cast<Behaviour*>(component.get()); b != nullptr && activeInHierarchy()) {
        LifecycleAccess::Activate(b);
    }
    return component.get();
}

// Swaps the transform in place. The new one takes over parent, children and local values, and each
// child is pointed at it, so the rest of the tree keeps its shape.
void GameObject::ReplaceTransform(std::shared_ptr<Transform> t) {
    Transform* old = transform_;
    t->gameObject_ = this;
    t->set_name(name());
    t->parent_ = old->parent_;
    t->children_ = old->children_;
    for (Transform* child : t->children_) {
        child->parent_ = t.get();
    }
    if (t->parent_ != nullptr) {
        // Replacing the entry instead of erasing and appending keeps the sibling order: [a, old,
        // b] becomes [a, new, b].
        auto& siblings = t->parent_->children_;
        std::replace(siblings.begin(), siblings.end(), old, t.get());
    }
    t->CopyLocalFrom(*old);
    old->children_.clear();
    old->parent_ = nullptr;
    // Keeps the old transform alive when its slot is overwritten on the next line; it is still
    // used below and then handed to the graveyard.
    auto oldShared = components_.front();
    components_.front() = t;
    transform_ = t.get();
    LifecycleAccess::MarkDestroyed(oldShared.get());
    oldShared->gameObject_ = nullptr;
    EngineState::Get().graveyard.push_back(std::move(oldShared));
}

// Returns the first match in list order. Components whose type has no registry entry are passed
// over.
Component* GameObject::GetComponent(std::string_view typeName) const {
    for (auto& c : components_) {
        if (c->IsDestroyed()) {
            continue;
        }
        const TypeInfo* info = TypeRegistry::Of(*c);
        if (info != nullptr && info->IsA(typeName)) {
            return c.get();
        }
    }
    return nullptr;
}

void GameObject::VisitHierarchy(bool includeInactive,
                                const std::function<bool(const GameObject&)>& visit) const {
    Visit(*this, includeInactive, visit);
}

void GameObject::VisitAll(bool includeInactive,
                          const std::function<bool(const GameObject&)>& visit) {
    for (Scene* scene : SceneManager::LoadedScenes()) {
        auto roots = scene->GetRootGameObjects();
        for (GameObject* root : roots) {
            if (!Visit(*root, includeInactive, visit)) {
                // Leaves all scenes at once, not just the current one, as the callback wants no
                // more objects.
                return;
            }
        }
    }
}

// A slash anywhere selects the path search. "/Canvas/Panel/Button" loses its leading slash, then
// splits into first = "Canvas" and rest = "Panel/Button", which is resolved below the root's
// transform. "/Canvas" leaves rest empty and yields the root itself.
GameObject* GameObject::Find(std::string_view nameOrPath) {
    if (nameOrPath.find('/') != std::string_view::npos) {
        std::string_view path = nameOrPath;
        while (!path.empty() && path.front() == '/') {
            path.remove_prefix(1);
        }
        auto slash = path.find('/');
        std::string_view first = path.substr(0, slash);
        std::string_view rest = slash == std::string_view::npos ? "" : path.substr(slash + 1);
        for (Scene* scene : SceneManager::LoadedScenes()) {
            for (GameObject* root : scene->GetRootGameObjects()) {
                if (root->name() != first) {
                    continue;
                }
                Transform* t = rest.empty() ? root->transform() : root->transform()->Find(rest);
                // An inactive match does not end the search, so a later root with the same name
                // can still supply the result.
                if (t != nullptr && t->gameObject()->activeInHierarchy()) {
                    return t->gameObject();
                }
            }
        }
        return nullptr;
    }
    GameObject* found = nullptr;
    VisitAll(false, [&](const GameObject& go) {
        if (go.name() == nameOrPath) {
            // The walk hands out const references; the cast gives the caller back a mutable
            // pointer.
            found = const_cast<GameObject*>(&go);
            return false;
        }
        return true;
    });
    return found;
}

GameObject* GameObject::FindWithTag(std::string_view tag) {
    GameObject* found = nullptr;
    VisitAll(false, [&](const GameObject& go) {
        if (go.tag_ == tag) {
            found = const_cast<GameObject*>(&go);
            return false;
        }
        return true;
    });
    return found;
}

std::vector<GameObject*> GameObject::FindGameObjectsWithTag(std::string_view tag) {
    std::vector<GameObject*> out;
    VisitAll(false, [&](const GameObject& go) {
        if (go.tag_ == tag) {
            out.push_back(const_cast<GameObject*>(&go));
        }
        return true;
    });
    return out;
}

// The queue shares ownership, so the object outlives the request. If it is queued twice, the guard
// in DestroyNow turns the second run into nothing.
void GameObject::OnDestroyRequested() {
    EngineState::Get().pendingDestroy.push_back(shared_from_this());
}

void GameObject::DestroyComponentNow(Component* c) {
    auto it = std::find_if(components_.begin(), components_.end(),
                           [c](const auto& p) { return p.get() == c; });
    if (it == components_.end()) {
        return;
    }
    // Holds the component through its callbacks. They may change the list and invalidate the
    // iterator, hence the erase by value below.
    auto keep = *it;
    if (auto* b = dynamic_cast<Behaviour*>(c)) {
        LifecycleAccess::Deactivate(b);
        LifecycleAccess::CallOnDestroy(b);
    }
    LifecycleAccess::MarkDestroyed(c);
    c->gameObject_ = nullptr;
    std::erase(components_, keep);
    EngineState::Get().graveyard.push_back(std::move(keep));
}

void GameObject::DestroyNow() {
    // The second flag stops re-entry when a callback asks for the same object while its
    // destruction is running.
    if (IsDestroyed() || destroying_) {
        return;
    }
    std::vector<GameObject*> all;
    Collect(this, all);
    // The whole hierarchy is marked before any callback runs, so destroying a descendant from a
    // callback does not start a second teardown.
    for (GameObject* go : all) {
        go->destroying_ = true;
    }
    // OnDisable for the whole hierarchy, then OnDestroy, parents before children.
    for (GameObject* go : all) {
        auto components = go->components_;
        for (auto& c : components) {
            if (auto* b = dynamic_cast<Behaviour*>(c.get()); b != nullptr && !b->IsDestroyed()) {
                LifecycleAccess::Deactivate(b);
            }
        }
    }
    for (GameObject* go : all) {
        auto components = go->components_;
        for (auto& c : components) {
            if (auto* b = dynamic_cast<Behaviour*>(c.get()); b != nullptr && !b->IsDestroyed()) {
                LifecycleAccess::CallOnDestroy(b);
            }
        }
    }
    // Callbacks may have added children; collect again before tearing down.
    all.clear();
    Collect(this, all);
    transform_->DetachFromParent();
    auto& state = EngineState::Get();
    // Backwards, so children are released before their parents. The graveyard then keeps each
    // released object in memory for pointers still held this frame.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        GameObject* go = *it;
        for (auto& c : go->components_) {
            LifecycleAccess::MarkDestroyed(c.get());
            c->gameObject_ = nullptr;
        }
        go->MarkDestroyed();
        if (go->scene_ != nullptr) {
            auto owned = go->scene_->Release(go);
            if (owned) {
                state.graveyard.push_back(std::move(owned));
            }
        }
    }
}

// Accepts a scene object or a component, whose owner is then used. Other kinds of object are
// ignored.
void DontDestroyOnLoad(Object* obj) {
    GameObject* go = dynamic_cast<GameObject*>(obj);
    if (go == nullptr) {
        if (auto* c = dynamic_cast<Component*>(obj)) {
            go = c->gameObject();
        }
    }
    if (!IsAlive(go)) {
        return;
    }
    GameObject* root = go->transform()->root()->gameObject();
    SceneManager::MoveGameObjectToScene(root, SceneManager::DontDestroyOnLoadScene());
}

} // namespace engine
