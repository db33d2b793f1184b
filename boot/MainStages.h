#pragma once
// The start-up stages that the content update provides. Main creates the stage's scene
// object, adds the component registered under the stage's type name (engine
// TypeRegistry) and calls it with the continuation of the chain. A stage whose type is
// not registered continues the chain at once.
//
// To plug a stage in: derive the component from the interface, register it with
// KEST_TYPE under the name below, and include its header in the program (app/).
#include <functional>

namespace kest {

// Version check (type "AssetsUpdater", scene object "UPDATE").
class IVersionCheckStage {
public:
    virtual ~IVersionCheckStage() = default;
    // Calls complete exactly once when the check (and any patch download) is over.
    virtual void CheckVersion(std::function<void()> complete) = 0;
};

// Script library update (type "LuaUpdate", scene object "UPDATE_LUA").
class ILuaUpdateStage {
public:
    virtual ~ILuaUpdateStage() = default;
    // Calls callback exactly once when the update is over, whatever its outcome.
    virtual void StartUpdateAsset(std::function<void()> callback) = 0;
};

} // namespace kest
