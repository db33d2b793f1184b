// The resource manager for scripts: mounting, loads (each returns an operation that the
// script releases exactly once, callbacks as Lua functions), collection and the counts.
// Prefabs are instantiated from their loaded asset.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "engine/assets/Prefab.h"
#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/lua/LuaEnv.h"
#include "resources/ResourceManager.h"
#include "script/LuaApi.h"
#include "script/LuaAssetValue.h"
#include "script/LuaStaticProperties.h"

namespace kest {
namespace {

// The third argument of LoadAssetAsync: the type of the one-name form or the asset name
// of the two-name form (a string), or the callback of the one-name form.
struct TypeOrCallback {
    // Set exactly when the argument was a string, which is how LoadAssetAsync recognises its
    // two-name form. Even a zero-length string counts as set, because the test is on the optional
    // and not on the text.
    std::optional<std::string> text;
    // Holds a function when the argument was one; for a string, nil or a missing argument it stays
    // default-constructed.
    engine::lua::LuaFunction callback;
};

} // namespace
} // namespace kest

namespace engine::lua {

template <>
struct Stack<kest::TypeOrCallback> {
    // Decides by the exact Lua type, without Lua's usual conversions: the number 5 is a type error
    // here, although Lua would turn it into the text "5" elsewhere. At most one of the two members
    // is filled.
    static kest::TypeOrCallback Get(lua_State* L, int idx) {
        switch (lua_type(L, idx)) {
        // LUA_TNONE is an argument left off the end of the call and LUA_TNIL one written as nil.
        // Both give an empty value, which leads to the one-name form without a callback.
        case LUA_TNONE:
        case LUA_TNIL:
            return {};
        case LUA_TSTRING:
            return {Stack<std::string>::Get(L, idx), {}};
        case LUA_TFUNCTION:
            return {std::nullopt, Stack<LuaFunction>::Get(L, idx)};
        default:
            detail::TypeError(L, idx, "string or function");
        }
    }
    // The question mark matches the none and nil cases of Get, which accept a call without this
    // argument.
    static std::string LuaType() { return "string|function?"; }
};

} // namespace engine::lua

namespace kest {

// Registers Prefab and ResourceManager. Most of the lambdas exist because Lua has neither
// overloads nor C++ default arguments: they take optional values, fill in the defaults and pick
// the C++ overload from the arguments that are present. Loads with a callback pass the Lua
// function through ToLoadCallback first.
void wrap_ResourceManager(engine::lua::LuaEnv& env) {
    using engine::lua::Doc;
    using engine::lua::LuaFunction;
    env.Class<engine::Prefab, engine::Object>("Prefab", "A scene-object template.")
        .Method(
            "Instantiate",
            [](const engine::Prefab& p, engine::Transform* parent) {
                // The raw parent pointer is passed straight on, so placing the copy at the scene
                // root for a null parent is left to Prefab::Instantiate.
                return p.Instantiate(parent);
            },
            Doc("A new copy under parent (nil: the scene root).", {"parent"}));

    // Kept in a variable, unlike the Prefab registration above, because its statics table is
    // needed again at the end.
    auto rm = env.Class<ResourceManager, engine::Behaviour>("ResourceManager", "The load service.");
    rm.Static("Initialize", &ResourceManager::Initialize,
              "Mounts the package; does nothing when initialised.")
        .Static("Deinitialize", &ResourceManager::Deinitialize,
                "Unloads everything and unmounts; does nothing when not initialised.")
        .Static("Clear", &ResourceManager::Clear,
                "Unloads every bundle but the preserved ones and their dependencies.")
        .Static(
            "Mount",
            [](const std::string& path, std::optional<bool> append,
               std::optional<std::uint32_t> offset, std::optional<std::uint32_t> length,
               std::optional<std::string> alias) {
                // A call with just a path becomes Mount(path, false, 0, 0, std::string()): the
                // whole file, in front of the search path. Offset and length are unsigned 32-bit
                // values, so a mounted range has to start below 4 GiB and be shorter than that.
                return ResourceManager::Mount(path, append.value_or(false), offset.value_or(0),
                                              length.value_or(0), alias.value_or(std::string()));
            },
            Doc("Mounts a file, a byte range of a file (offset, length; 0, 0: all of it) or a "
                "directory; in front of the search path unless append.",
                {"path", "append", "offset", "length", "alias"}))
        .Static(
            "Unmount",
            [](const std::string& path, std::optional<std::string> alias) {
                // An omitted alias and one given as an empty string look the same to Unmount.
                return ResourceManager::Unmount(path, alias.value_or(std::string()));
            },
            Doc("Unmounts by path or by alias.", {"path", "alias"}))
        .Static(
            "IsLocal",
            [](std::string path) {
                // path is the lambda's own copy, and IsLocal rewrites it in place. The call
                // therefore has to come before the tuple is built, or the script would get its
                // original spelling back.
                bool local = ResourceManager::IsLocal(path);
                // The tuple becomes two Lua results: for "Assets/Hero.prefab" they are false and
                // "assets/hero.prefab".
                return std::make_tuple(local, path);
            },
            Doc("Always false; the second result is the path in lower case.", {"assetPath"}))
        .Static(
            "LoadAssetSync",
            [](std::string first, std::optional<std::string> second,
               std::optional<std::string> third) {
                // The third argument alone selects the form. ("ui", "Panel", "GameObject") loads
                // Panel from the bundle ui, while ("assets/prefabs/panel.prefab", "GameObject")
                // has no third value and is read as path and type. An explicit nil in third place
                // also means the path form, so the second argument is then taken as a type.
                if (third) {
                    return ResourceManager::LoadAssetSync(first, second.value_or(std::string()),
                                                          *third);
                }
                return ResourceManager::LoadAssetSync(std::move(first),
                                                      second.value_or(std::string()));
            },
            Doc("LoadAssetSync(assetPath, type) loads the asset of that lower-cased path from "
                "its own bundle; LoadAssetSync(bundleName, assetName, type) an asset of a "
                "bundle. The operation is done; release it once.",
                {"assetPathOrBundle", "typeOrAssetName", "type"}))
        .Static(
            "LoadAssetAsync",
            [](std::string first, std::optional<std::string> second, TypeOrCallback third,
               std::optional<LuaFunction> fourth) {
                // Text in third place means bundle, asset name, type, with the callback fourth:
                // ("ui", "Panel", "GameObject", fn). Anything else accepted there, a function or
                // nil, means path and type: ("assets/prefabs/panel.prefab", "GameObject", fn).
                if (third.text) {
                    // Without a fourth argument an empty LuaFunction goes through ToLoadCallback,
                    // so a load without a callback takes the same route as one with it.
                    return ResourceManager::LoadAssetAsync(
                        first, second.value_or(std::string()), *third.text,
                        ToLoadCallback(fourth.value_or(LuaFunction{})));
                }
                // The fourth argument is not read in this form, so the callback has to stand in
                // third place; after a nil there, a function in fourth place is not called.
                return ResourceManager::LoadAssetAsync(std::move(first),
                                                       second.value_or(std::string()),
                                                       ToLoadCallback(std::move(third.callback)));
            },
            Doc("LoadAssetAsync(assetPath, type, callback) or LoadAssetAsync(bundleName, "
                "assetName, type, callback): callback(asset) runs once, in a later frame, "
                "unless the operation was released first. Release the operation once.",
                {"assetPathOrBundle", "typeOrAssetName", "typeOrCallback", "callback"}))
        .Static(
            "LoadLevelAsync",
            [](const std::string& levelPath, std::optional<bool> isAdditive,
               std::optional<LuaFunction> callback) {
                // Leaving out isAdditive gives false, so the plain call LoadLevelAsync(path)
                // replaces the current scenes. A script that wants to keep them has to pass true.
                return ResourceManager::LoadLevelAsync(
                    levelPath, isAdditive.value_or(false),
                    ToLoadCallback(callback.value_or(LuaFunction{})));
            },
            Doc("Loads the scene of a scene bundle, additively or replacing the current scenes; "
                "callback(nil) runs once it is in place. Release the operation once.",
                {"levelPath", "isAdditive", "callback"}))
        .Static("LoadAssetBundleManifest", &ResourceManager::LoadAssetBundleManifest,
                "Loads the manifest (once); loads do it themselves.")
        .Static("UnloadUnusedAssets", &ResourceManager::UnloadUnusedAssets,
                "Asks for an unload of unreferenced assets once no load is pending.")
        .Static("GC", &ResourceManager::GC,
                "Unloads every bundle that no unreleased operation needs and that is not "
                "preserved.")
        .Static(
            "Preserve", [](const std::string& name) { ResourceManager::Preserve(name); },
            Doc("Keeps a bundle (and its dependencies) through GC and Clear.", {"bundleName"}))
        .Static(
            "ClearPreserve", [](const std::string& name) { ResourceManager::ClearPreserve(name); },
            Doc("Ends the preservation of a bundle.", {"bundleName"}))
        .Static(
            "LoadedAssetBundlesCount",
            [](std::optional<bool> dump) {
                // The argument is optional here and in the three counters below; without it they
                // return the number and log nothing.
                return ResourceManager::LoadedAssetBundlesCount(dump.value_or(false));
            },
            Doc("Loaded bundles; with dumpToConsole, also logs them.", {"dumpToConsole"}))
        .Static(
            "AsyncLoadTasksCount",
            [](std::optional<bool> dump) {
                return ResourceManager::AsyncLoadTasksCount(dump.value_or(false));
            },
            Doc("Bundle loads in flight; with dumpToConsole, also logs them.", {"dumpToConsole"}))
        .Static(
            "AsyncLoadingOperationsCount",
            [](std::optional<bool> dump) {
                return ResourceManager::AsyncLoadingOperationsCount(dump.value_or(false));
            },
            Doc("Operations still loading; with dumpToConsole, also logs them.", {"dumpToConsole"}))
        .Static(
            "ActiveLoadOperationsCount",
            [](std::optional<bool> dump) {
                // Differs from AsyncLoadingOperationsCount for operations that have finished but
                // were not released: they still count here and still keep their bundles from GC. A
                // figure that keeps growing while nothing loads points to scripts that forget to
                // release.
                return ResourceManager::ActiveLoadOperationsCount(dump.value_or(false));
            },
            Doc("Unreleased operations; with dumpToConsole, also logs them by bundle.",
                {"dumpToConsole"}))
        .Static(
            "get_Locale", [] { return ResourceManager::Locale(); },
            "ResourceManager.Locale: picks bundle variants (from the next start-up on).")
        .Static(
            "set_Locale", [](std::string locale) { ResourceManager::SetLocale(std::move(locale)); },
            Doc("ResourceManager.Locale = locale.", {"locale"}))
        .Static(
            "get_PackagePath", [] { return ResourceManager::PackagePath(); },
            "ResourceManager.PackagePath: the package file (empty: looked up at start-up).")
        .Static(
            "set_PackagePath",
            [](std::string path) { ResourceManager::SetPackagePath(std::move(path)); },
            Doc("ResourceManager.PackagePath = path (takes effect at the next Initialize).",
                {"path"}))
        .Static("get_IsUnloadingUnusedAssets", &ResourceManager::IsUnloadingUnusedAssets,
                "ResourceManager.IsUnloadingUnusedAssets: an unload of unreferenced assets runs.");
    // Runs once the get_ and set_ functions are in the table, so that scripts can read
    // ResourceManager.Locale and assign to it as if it were a plain field.
    LuaStaticProperties::Enable(env, rm.statics());
}

} // namespace kest
