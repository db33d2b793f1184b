#pragma once
// Components: parts attached to a scene object. Behaviour adds the enabled flag, the
// lifecycle callbacks and step-wise routines.
//
// Lifecycle (driven by GameObject and Engine):
//  - Awake: once, when added to an active object, or when its object first becomes active
//    in the hierarchy (also for a disabled Behaviour).
//  - OnEnable: whenever it becomes enabled and active in the hierarchy (right after Awake
//    the first time).
//  - Start: once, before its first Update: in the Start phase of the next frame, or of the
//    current frame when added before the Update phase; a Behaviour that is disabled waits
//    until it is enabled.
//  - Update / LateUpdate: each frame while enabled and active in the hierarchy.
//  - OnDisable: whenever it stops being enabled and active (also before OnDestroy).
//  - OnDestroy: once, at destruction, for a Behaviour that was awoken.
// Object::Destroy of a component or scene object takes effect at the end of the frame.
#include "engine/core/Coroutine.h"
#include "engine/core/Object.h"
#include "engine/core/TypeRegistry.h"

#include <memory>
#include <string_view>
#include <vector>

namespace engine {

class GameObject;
class Transform;

class Component : public Object {
public:
    Component();
    ~Component() override;

    // The owning scene object; null once destroyed.
    GameObject* gameObject() const { return gameObject_; }
    Transform* transform() const;
    const std::string& tag() const;
    bool CompareTag(std::string_view t) const;

    template <class T>
    T* GetComponent() const;
    Component* GetComponent(std::string_view typeName) const;
    template <class T>
    T* GetComponentInChildren(bool includeInactive = false) const;
    template <class T>
    T* GetComponentInParent() const;
    template <class T>
    std::vector<T*> GetComponents() const;

protected:
    void OnDestroyRequested() override;
    void DestroyNow() override;

private:
    friend class GameObject;
    friend struct LifecycleAccess;
    GameObject* gameObject_ = nullptr;
};

class Behaviour : public Component {
public:
    bool enabled() const { return enabled_; }
    void set_enabled(bool value);
    // Enabled, awoken and active in the hierarchy.
    bool isActiveAndEnabled() const { return activeAndEnabled_; }

    Coroutine StartCoroutine(Routine routine);
    void StopCoroutine(Coroutine routine);
    void StopAllCoroutines();

    bool awoken() const { return awoken_; }
    bool started() const { return started_; }

protected:
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update() {}
    virtual void LateUpdate() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}

private:
    friend class GameObject;
    friend class Engine;
    friend struct LifecycleAccess;
    bool enabled_ = true;
    bool awoken_ = false;
    bool activeAndEnabled_ = false;
    bool started_ = false;
    bool startQueued_ = false;
};

KEST_TYPE(Component, (Object), ())
// "enabled" is reflected as a property (set_enabled runs the lifecycle).
KEST_TYPE(Behaviour, (Component), ())

} // namespace engine

// Component's template members are defined with GameObject.
#include "engine/core/GameObject.h"
