#pragma once
// Singleton bases of the shell's managers.
//  - Singleton<T>: a plain object made on first use with T's parameterless constructor.
//  - EngineNormalSingleton<T>: a component; Instance finds a live T in the loaded scenes,
//    or creates a scene object named after T's full type name carrying a new T.
//  - EngineSingleton<T>: the same, and the instance's scene object survives scene changes.
#include "engine/core/GameObject.h"
#include "engine/core/TypeRegistry.h"

#include <memory>
#include <string>

namespace kest {

template <class T>
class Singleton {
public:
    static T& Instance() {
        if (!_instance) {
            _instance = std::make_unique<T>();
        }
        return *_instance;
    }
    // Drops the instance (tests, shutdown); the next Instance() makes a new one.
    static void DestroyInstance() { _instance.reset(); }

protected:
    static inline std::unique_ptr<T> _instance;
};

namespace detail {
// T's full type name: the registered one, else derived from the C++ name.
template <class T>
std::string FullTypeName() {
    if (const auto* info = engine::TypeRegistry::Find<T>()) {
        return info->fullName;
    }
    return engine::TypeRegistry::FullNameFromCpp(engine::TypeRegistry::Demangle(typeid(T).name()));
}

template <class T>
T* FindOrCreate(engine::Ref<T>& instance, bool persistent) {
    if (!instance) {
        T* found = engine::GameObject::FindObjectOfType<T>();
        if (found == nullptr) {
            auto* go = engine::GameObject::Create(FullTypeName<T>());
            found = go->template AddComponent<T>();
        }
        instance = engine::Ref<T>(found);
        if (persistent) {
            engine::DontDestroyOnLoad(found->gameObject());
        }
    }
    return instance.get();
}
} // namespace detail

template <class T>
class EngineNormalSingleton : public engine::Behaviour {
public:
    static T* Instance() { return detail::FindOrCreate(_instance, false); }

protected:
    static inline engine::Ref<T> _instance;
    BOOST_DESCRIBE_CLASS(EngineNormalSingleton, (engine::Behaviour), (), (), ())
};

template <class T>
class EngineSingleton : public engine::Behaviour {
public:
    static T* Instance() { return detail::FindOrCreate(_instance, true); }

protected:
    static inline engine::Ref<T> _instance;
    BOOST_DESCRIBE_CLASS(EngineSingleton, (engine::Behaviour), (), (), ())
};

} // namespace kest
