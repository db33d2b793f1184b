// The engine basics scripts use: objects and scene objects, components, transforms, text
// assets, the application and frame time.
#include <string>

#include "engine/assets/TextAsset.h"
#include "engine/core/Application.h"
#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/lua/LuaEnv.h"
#include "script/LuaApi.h"
#include "script/LuaStaticProperties.h"

namespace kest {
namespace {

// The switch has no default; a platform value without a case leaves it and is reported as
// "Unknown".
std::string PlatformName() {
    switch (engine::Application::platform) {
    case engine::RuntimePlatform::Android:
        return "Android";
    case engine::RuntimePlatform::IPhonePlayer:
        return "IPhonePlayer";
    case engine::RuntimePlatform::LinuxPlayer:
        return "LinuxPlayer";
    case engine::RuntimePlatform::WindowsEditor:
        return "WindowsEditor";
    case engine::RuntimePlatform::LinuxEditor:
        return "LinuxEditor";
    }
    return "Unknown";
}

} // namespace

// Registers the basic classes in order of inheritance: Object, then Component, then the classes
// that build on them. Application and Time have no base and expose accessor functions on their
// statics tables, which LuaStaticProperties then makes readable as plain fields.
void wrap_Engine(engine::lua::LuaEnv& env) {
    using namespace engine;
    using engine::lua::Doc;

    // Destroy is a static, so a script passes the object as an argument instead of calling a
    // method on it. The name setter receives a string of its own and can move it into the object.
    env.Class<Object>("Object", "Base of every engine object.")
        .Method("GetInstanceID", &Object::GetInstanceID, "The object's id (never 0).")
        .Property(
            "name", [](const Object& o) { return o.name(); },
            [](Object& o, std::string n) { o.set_name(std::move(n)); }, "The object's name.")
        .Static(
            "Destroy", [](Object* o) { Object::Destroy(o); },
            Doc("Destroys the object (scene objects and components at the end of the frame).",
                {"obj"}));
    // Components are looked up by type name because a script has no C++ type to give. gameObject
    // and transform are bound with getters alone.
    env.Class<Component, Object>("Component", "A part attached to a scene object.")
        .Property("gameObject", [](const Component& c) { return c.gameObject(); })
        .Property("transform", [](const Component& c) { return c.transform(); })
        .Method(
            "GetComponent",
            [](const Component& c, std::string_view type) { return c.GetComponent(type); },
            Doc("A component of the object by type name, or nil.", {"type"}));
    // Only enabled is given a setter; isActiveAndEnabled can be read but not assigned.
    env.Class<Behaviour, Component>("Behaviour", "A component with an enabled flag.")
        .Property(
            "enabled", [](const Behaviour& b) { return b.enabled(); },
            [](Behaviour& b, bool v) { b.set_enabled(v); })
        .Property("isActiveAndEnabled", [](const Behaviour& b) { return b.isActiveAndEnabled(); });
    // parent has no setter, so re-parenting goes through SetParent. GetChild hands its index to
    // the engine unchanged, without any shift for Lua's habit of counting from 1.
    env.Class<Transform, Component>("Transform", "Place of a scene object in the hierarchy.")
        .Property("parent", [](const Transform& t) { return t.parent(); })
        .Property("childCount", [](const Transform& t) { return t.childCount(); })
        .Method(
            "GetChild", [](const Transform& t, int i) { return t.GetChild(i); },
            Doc("The child at index.", {"index"}))
        .Method(
            "Find", [](const Transform& t, std::string_view path) { return t.Find(path); },
            Doc("A descendant by path of child names, or nil.", {"path"}))
        .Method(
            "SetParent", [](Transform& t, Transform* parent) { t.SetParent(parent); },
            Doc("Re-parents.", {"parent"}));
    // New is the script name of GameObject::Create. The two active flags are bound for reading,
    // and a script changes them through SetActive.
    env.Class<GameObject, Object>("GameObject", "A scene object.")
        .Static(
            "Find", [](std::string_view path) { return GameObject::Find(path); },
            Doc("An active scene object by name or path, or nil.", {"nameOrPath"}))
        .Static(
            "New", [](std::string name) { return GameObject::Create(std::move(name)); },
            Doc("Creates a scene object.", {"name"}))
        .Property("transform", [](const GameObject& g) { return g.transform(); })
        .Property("activeSelf", [](const GameObject& g) { return g.activeSelf(); })
        .Property("activeInHierarchy", [](const GameObject& g) { return g.activeInHierarchy(); })
        .Method("SetActive", &GameObject::SetActive, Doc("Activates or deactivates.", {"value"}))
        .Method(
            "GetComponent",
            [](const GameObject& g, std::string_view type) { return g.GetComponent(type); },
            Doc("A component by type name, or nil.", {"type"}))
        .Method(
            "AddComponent",
            [](GameObject& g, std::string_view type) { return g.AddComponent(type); },
            Doc("Adds a component by type name.", {"type"}));
    // text is copied into a string of its own before it is handed over, so the result does not
    // depend on the asset's storage.
    env.Class<TextAsset, Object>("TextAsset", "Raw bytes of a text or binary file.")
        .Property("text", [](const TextAsset& t) { return std::string(t.text()); })
        .Property("bytes", [](const TextAsset& t) { return t.bytes(); });

    // The class handle is kept in a variable because its statics table is needed again once the
    // accessors have been added.
    auto app = env.Class<Application>("Application", "The application: paths, platform, quitting.");
    // The exit code is optional and defaults to 0, so Quit() passes 0 and Quit(3) passes 3. The
    // get_ and set_ prefixes below are what the metatable looks for, so renaming an accessor
    // removes or renames the property scripts see.
    app.Static(
           "Quit", [](std::optional<int> code) { Application::Quit(code.value_or(0)); },
           Doc("Stops the frame loop after this frame.", {"exitCode"}))
        .Static("get_platform", &PlatformName, "Application.platform: the platform name.")
        .Static(
            "get_persistentDataPath", [] { return Application::persistentDataPath; },
            "Application.persistentDataPath.")
        .Static(
            "get_streamingAssetsPath", [] { return Application::streamingAssetsPath; },
            "Application.streamingAssetsPath.")
        .Static(
            "get_dataPath", [] { return Application::dataPath; }, "Application.dataPath.")
        .Static(
            "get_isEditor", [] { return Application::isEditor; }, "Application.isEditor.")
        .Static(
            "get_targetFrameRate", [] { return Application::targetFrameRate; },
            "Application.targetFrameRate.")
        .Static(
            "set_targetFrameRate", [](int fps) { Application::targetFrameRate = fps; },
            Doc("Application.targetFrameRate = fps.", {"fps"}));
    // From here Application.platform calls get_platform(), and Application.targetFrameRate = 30
    // calls set_targetFrameRate(30). Assigning dataPath raises the read-only error, since it has a
    // getter and no setter. A name with neither is simply stored in the table, so a misspelt
    // property is set without complaint.
    LuaStaticProperties::Enable(env, app.statics());

    // Each getter reads the engine's field when it is called, so a script sees the current value
    // at every access, while a value it saved in a local stays as it was. timeScale is the one
    // entry with a setter.
    auto time = env.Class<Time>("Time", "Frame time, seconds.");
    time.Static(
            "get_deltaTime", [] { return Time::deltaTime; },
            "Time.deltaTime: the last frame, scaled.")
        .Static(
            "get_unscaledDeltaTime", [] { return Time::unscaledDeltaTime; },
            "Time.unscaledDeltaTime.")
        .Static(
            "get_time", [] { return Time::time; }, "Time.time: scaled time since start-up.")
        .Static(
            "get_realtimeSinceStartup", [] { return Time::realtimeSinceStartup; },
            "Time.realtimeSinceStartup.")
        .Static(
            "get_frameCount", [] { return Time::frameCount; }, "Time.frameCount.")
        .Static(
            "get_timeScale", [] { return Time::timeScale; }, "Time.timeScale.")
        .Static(
            "set_timeScale", [](float s) { Time::timeScale = s; },
            Doc("Time.timeScale = s.", {"scale"}));
    // Time.timeScale = 0.5 now calls set_timeScale(0.5), while assigning Time.deltaTime is an
    // error. The accessors stay in the table, so Time.get_deltaTime() works as well.
    LuaStaticProperties::Enable(env, time.statics());
}

} // namespace kest
