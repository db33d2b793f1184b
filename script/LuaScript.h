#pragma once
// A component that binds one Lua chunk to one scene object. The chunk runs in a private
// table whose reads fall back to the global table; its functions named after lifecycle
// moments ("Awake", "Start", "Update", ...) are called at those moments, every call
// shielded by SafeInvoke so that a script error is logged and the engine goes on.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/assets/TextAsset.h"
#include "engine/core/Component.h"
#include "engine/core/TypeRegistry.h"
#include "engine/lua/LuaRef.h"

namespace kest {

// An engine object handed to the chunk by name.
struct Variable {
    std::string name;
    engine::Ref<engine::Object> value;
};

// A text handed to the chunk by name.
struct Parameter {
    std::string name;
    std::string value;
};

class LuaScript : public engine::Behaviour {
public:
    ~LuaScript() override;

    std::shared_ptr<engine::TextAsset> bindScript;
    std::vector<Variable> bindVariables;
    std::vector<Parameter> bindParameters;
    std::int32_t updateOrder = 0;
    std::function<void()> luaStart;
    std::function<void()> luaUpdate;
    std::function<void()> luaLateUpdate;
    std::function<void()> luaOnDestroy;
    std::function<void()> luaOnHide;
    std::function<void()> luaOnShow;
    std::function<void()> luaOnDealyShow;
    engine::lua::LuaTable bindTable;
    float delayTime = 0.3f;
    float delayCurTime = 0;

    // Compiled chunks by key; cleared when the environment is torn down.
    static inline std::map<int, engine::lua::LuaFunction> CachedChunks;

    // The private table, built first when missing and the component is alive.
    engine::lua::LuaTable scriptData();
    std::string ScriptName() const;
    void SetupScriptData();
    // Takes effect only when the table is built later.
    void SetParameter(const std::string& name, const std::string& value);

    // Calls action; an exception is logged with LogTool.LogError and swallowed.
    static void SafeInvoke(const std::function<void()>& action);

    void OnUpdate();
    void OnLateUpdate();
    // The per-frame call of the walk, given once for all scripts the environment's state
    // and the stack index of a message handler pushed on it.
    void OnUpdateIn(lua_State* L, bool late, int handler);
    // SafeInvoke of the registry function ref for a caller whose stack top is the message
    // handler at index handler; the stack is left as it was.
    static void InvokeAtTop(lua_State* L, int ref, int handler) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        if (lua_pcall(L, 0, 0, handler) != LUA_OK) {
            LogCallError(L, handler);
        }
    }
    // Logs the error value on top of the stack with LogTool.LogError and drops everything
    // above base.
    static void LogCallError(lua_State* L, int base);
    void OnDelayShow();

    virtual void DoAwake();
    virtual void DoDestroy();

    static void ClearCachedChunks() { CachedChunks.clear(); }

    // Reflects bindVariables and bindParameters (lists of {"name", "value"} maps) so that
    // prefabs and scenes can fill them.
    static bool ReflectBindings();

protected:
    // The chunk's per-frame functions as handles, called without the callback wrapper on
    // the hot path (the callback fields stay the public face).
    engine::lua::LuaFunction updateFn_;
    engine::lua::LuaFunction lateUpdateFn_;
    // Their registry slots (valid while the handles are held; SyncWalkState after a change).
    int updateRef_ = LUA_NOREF;
    int lateUpdateRef_ = LUA_NOREF;

    void Awake() override;
    // Final: they keep LuaManager's copy of the active state current.
    void OnEnable() final;
    void Start() override;
    void OnDisable() final;
    void OnDestroy() override;

    // Copies the per-frame refs and the active state to LuaManager's walk table; must run
    // after every change of either before the next walk.
    void SyncWalkState();

private:
    friend class LuaManager;
    static constexpr std::uint32_t kNoWalkSlot = UINT32_MAX;
    // The slot of LuaManager's walk table, taken when first added to the sorted list.
    std::uint32_t walkSlot_ = kNoWalkSlot;

    std::uint32_t EnsureWalkSlot();
};

KEST_TYPE(LuaScript, (engine::Behaviour), (bindScript, updateOrder, delayTime, delayCurTime))
inline const bool kest_luascript_bindings_reflected = LuaScript::ReflectBindings();

} // namespace kest
