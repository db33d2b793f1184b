// Load operations for scripts: the handle every load returns. A script releases each one
// exactly once; releasing also drops its Lua callback, so a pending load never calls back.
#include <optional>
#include <string>

#include "engine/lua/LuaEnv.h"
#include "resources/LoadAssetOperation.h"
#include "resources/LoadLevelOperation.h"
#include "resources/LoadOperation.h"
#include "script/LuaApi.h"
#include "script/LuaAssetValue.h"

namespace kest {

// The base class carries the state, the waiting and the release; the two derived classes add only
// what an asset load or a scene load has to offer.
void wrap_LoadOperation(engine::lua::LuaEnv& env) {
    using engine::lua::Doc;
    env.Enum<LoadState>("LoadState",
                        {{"WaitAssetBundle", LoadState::WaitAssetBundle},
                         {"WaitMainAsset", LoadState::WaitMainAsset},
                         {"AllDone", LoadState::AllDone}},
                        "Where a load operation stands.");

    // MoveNext, Reset and Current give the handle the shape of an enumerator: a script can step it
    // while MoveNext returns true, and takes nothing from Current. IsAllDone is bound both as a
    // method and as the property isDone, so the two cannot disagree.
    env.Class<LoadOperation>("LoadOperation",
                             "A load handle; keeps its bundle loaded until released.")
        .Method("MoveNext", &LoadOperation::MoveNext, "True while the load is not done.")
        .Method("Reset", &LoadOperation::Reset, "Does nothing.")
        .Property(
            "Current", [](const LoadOperation&) { return nullptr; }, "Always nil.")
        .Method("IsAllDone", &LoadOperation::IsAllDone, "The load is done.")
        .Property("isDone", &LoadOperation::IsAllDone, "The load is done.")
        .Property("IsAsync", &LoadOperation::IsAsync)
        .Property(
            "BundleName", [](const LoadOperation& op) { return op.BundleName(); },
            "The bundle, after the locale variant mapping.")
        .Property("State", &LoadOperation::State)
        .Method(
            "Release",
            [](LoadOperation& op) {
                // The handle is used again after this call to clear the callback, so the object
                // must outlive its own Release.
                op.Release();
                // Also when the manager is shut down: a released load must not call back.
                op.SetCallback(nullptr);
            },
            "Hands the handle back (exactly once); its callback will not fire.")
        .Method("Preserve", &LoadOperation::Preserve,
                "Keeps the bundle loaded through GC and Clear.")
        .Method("ToString", &LoadOperation::ToString);

    env.Class<LoadAssetOperation, LoadOperation>("LoadAssetOperation",
                                                 "The handle of one asset load.")
        .Method(
            "GetAsset",
            [](const LoadAssetOperation& op, std::optional<std::string> type) {
                // Without a type the asset is taken as it is; with one, the typed lookup decides.
                // Both results go through LuaAssetValue, so they reach the script by the same
                // conversion. AssetName below turns a missing name into an empty string, so a
                // script tests for "" and not for nil.
                return LuaAssetValue{type ? op.GetAsset(*type) : op.GetAsset()};
            },
            Doc("The asset (a text asset as its text), or nil; with a type, nil unless the "
                "asset is of that type.",
                {"type"}))
        .Property(
            "AssetName",
            [](const LoadAssetOperation& op) { return op.AssetName().value_or(std::string()); },
            "The asset's name in its bundle.");

    // A progress of 0 can mean that the bundle is still loading or that the scene load has only
    // just begun.
    env.Class<LoadLevelOperation, LoadOperation>("LoadLevelOperation",
                                                 "The handle of one scene load.")
        .Property("progress", &LoadLevelOperation::progress,
                  "1 when done, else the scene load's progress (0 while the bundle loads).")
        .Property("IsAdditive", &LoadLevelOperation::IsAdditive);
}

} // namespace kest
