#pragma once
// Scene objects. The engine owns every scene object (through its scene); callers hold raw
// pointers for the moment or Ref<GameObject> across frames. A destroyed object tests as
// none through every Ref and through Object::FindObjectFromInstanceID.
#include "engine/core/Component.h"
#include "engine/core/Object.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace engine {

class Component;
class Behaviour;
class Transform;
class Scene;

class GameObject final : public Object {
public:
    // Creates an active scene object at the root of the active scene (creates the scene
    // "Untitled" when none is loaded). Prefer this over constructing one yourself.
    static GameObject* Create(std::string name = "New Game Object");
    // Creates it as a child of `parent` (null: root of the active scene).
    static GameObject* Create(std::string name, Transform* parent);
    // A scene object whose transform is a RectTransform (UI).
    static GameObject* CreateUI(std::string name, Transform* parent = nullptr);

    // Copies a hierarchy (reflected fields of registered component types, active flags,
    // names, tags, layers, transforms). Object references inside the copied hierarchy are
    // remapped to the copies. The copy is placed under `parent` (null: scene root).
    static GameObject* Instantiate(const GameObject* original, Transform* parent = nullptr,
                                   bool worldPositionStays = false);

    // An active scene object by name anywhere in the loaded scenes, or by path
    // ("Canvas/LoginSplashView": a root object, then child names). Null when not found.
    static GameObject* Find(std::string_view nameOrPath);
    static GameObject* FindWithTag(std::string_view tag);
    static std::vector<GameObject*> FindGameObjectsWithTag(std::string_view tag);

    explicit GameObject(std::string name);
    ~GameObject() override;

    Transform* transform() const { return transform_; }
    Scene* scene() const;

    bool activeSelf() const { return activeSelf_; }
    bool activeInHierarchy() const;
    void SetActive(bool value);

    int layer = 0;
    const std::string& tag() const { return tag_; }
    void set_tag(std::string t) { tag_ = std::move(t); }
    bool CompareTag(std::string_view t) const { return tag_ == t; }

    // Adds a component; for a Transform-derived T the object's transform is replaced
    // (keeping its place in the hierarchy and its local position, rotation and scale).
    template <class T>
    T* AddComponent() {
        static_assert(std::is_base_of_v<Component, T>);
        return static_cast<T*>(AttachComponent(std::make_shared<T>()));
    }
    // By registered type name (short or full); null and an error line when unknown.
    Component* AddComponent(std::string_view typeName);
    // Attaches an existing, not yet attached component.
    Component* AttachComponent(std::shared_ptr<Component> component);

    template <class T>
    T* GetComponent() const {
        for (auto& c : components_) {
            if (auto* t = dynamic_cast<T*>(c.get()); t != nullptr && !c->IsDestroyed()) {
                return t;
            }
        }
        return nullptr;
    }
    // By registered type name (short or full), including derived types.
    Component* GetComponent(std::string_view typeName) const;
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (auto& c : components_) {
            if (auto* t = dynamic_cast<T*>(c.get()); t != nullptr && !c->IsDestroyed()) {
                out.push_back(t);
            }
        }
        return out;
    }
    // This object first, then its children depth-first.
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        T* found = nullptr;
        VisitHierarchy(includeInactive, [&](const GameObject& go) {
            found = go.GetComponent<T>();
            return found == nullptr;
        });
        return found;
    }
    template <class T>
    std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
        std::vector<T*> out;
        VisitHierarchy(includeInactive, [&](const GameObject& go) {
            auto v = go.GetComponents<T>();
            out.insert(out.end(), v.begin(), v.end());
            return true;
        });
        return out;
    }
    template <class T>
    T* GetComponentInParent() const {
        for (const GameObject* go = this; go != nullptr; go = go->ParentObject()) {
            if (auto* t = go->GetComponent<T>()) {
                return t;
            }
        }
        return nullptr;
    }
    // Every live component, the transform first.
    const std::vector<std::shared_ptr<Component>>& components() const { return components_; }

    // Components of T on active objects of the loaded scenes (or all objects).
    template <class T>
    static T* FindObjectOfType(bool includeInactive = false) {
        T* found = nullptr;
        VisitAll(includeInactive, [&](const GameObject& go) {
            found = go.GetComponent<T>();
            return found == nullptr;
        });
        return found;
    }
    template <class T>
    static std::vector<T*> FindObjectsOfType(bool includeInactive = false) {
        std::vector<T*> out;
        VisitAll(includeInactive, [&](const GameObject& go) {
            auto v = go.GetComponents<T>();
            out.insert(out.end(), v.begin(), v.end());
            return true;
        });
        return out;
    }

    // Callback returns false to stop. Visits this object and its descendants (pre-order).
    void VisitHierarchy(bool includeInactive,
                        const std::function<bool(const GameObject&)>& visit) const;
    static void VisitAll(bool includeInactive, const std::function<bool(const GameObject&)>& visit);

protected:
    void OnDestroyRequested() override;
    void DestroyNow() override;

private:
    friend class Transform;
    friend class Component;
    friend class Scene;
    friend class SceneManager;
    friend class Engine;
    friend struct LifecycleAccess;

    GameObject* ParentObject() const;
    void ReplaceTransform(std::shared_ptr<Transform> t);
    // Activation propagation, called after the active-in-hierarchy state changed.
    void PropagateActivation(bool nowActive);
    void DestroyComponentNow(Component* c);

    std::vector<std::shared_ptr<Component>> components_;
    Transform* transform_ = nullptr;
    std::string tag_ = "Untagged";
    bool activeSelf_ = true;
    bool destroying_ = false;
    Scene* scene_ = nullptr;
};

// Marks a root scene object (and so its hierarchy) to survive scene changes: it moves to
// the scene "DontDestroyOnLoad". A child is moved as its root.
void DontDestroyOnLoad(Object* obj);

} // namespace engine

namespace engine {

template <class T>
T* Component::GetComponent() const {
    return gameObject_ ? gameObject_->GetComponent<T>() : nullptr;
}
template <class T>
T* Component::GetComponentInChildren(bool includeInactive) const {
    return gameObject_ ? gameObject_->GetComponentInChildren<T>(includeInactive) : nullptr;
}
template <class T>
T* Component::GetComponentInParent() const {
    return gameObject_ ? gameObject_->GetComponentInParent<T>() : nullptr;
}
template <class T>
std::vector<T*> Component::GetComponents() const {
    return gameObject_ ? gameObject_->GetComponents<T>() : std::vector<T*>{};
}

} // namespace engine
