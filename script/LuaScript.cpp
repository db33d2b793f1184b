/*
 * Binds one component to one Lua script: it builds a table for the script, runs the chunk with it,
 * and turns the component's lifecycle calls into calls of the table's functions. DoAwake caches
 * those functions and DoDestroy lets them go. Per-frame calls come from LuaManager's walk, which
 * reads the copy of the refs and the enabled state that SyncWalkState writes, so a change to
 * either must be followed by a sync. Errors raised by the script's callbacks are logged instead of
 * passed on.
 */
#include "script/LuaScript.h"

#include <exception>

#include "boot/GlobalManager.h"
#include "boot/LogTool.h"
#include "engine/core/GameObject.h"
#include "script/LuaDataManager.h"
#include "script/LuaLookup.h"
#include "script/LuaManager.h"
#include "script/LuaScriptsSheet.h"

namespace kest {
namespace {

engine::lua::LuaEnv* LiveEnv() {
    auto* env = LuaManager::LuaEnv();
    return env != nullptr && !env->IsDisposed() ? env : nullptr;
}

// SafeInvoke of a Lua function without arguments, straight on the stack: the per-frame
// walk calls it for every component each frame.
// handler: the stack index of the message handler, or 0 to push one for this call.
void CallLogged(lua_State* L, int ref, int handler = 0) {
    int base = lua_gettop(L);
    if (handler == 0) {
        lua_pushcfunction(L, &engine::lua::detail::ErrorHandler);
        handler = base + 1;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    if (lua_pcall(L, 0, 0, handler) != LUA_OK) {
        LuaScript::LogCallError(L, base);
        return;
    }
    lua_settop(L, base);
}

std::function<void()> ToCallback(const engine::lua::LuaFunction& f) {
    // An empty handle gives an empty callback, so callers can test the callback itself. The
    // captured copy of the handle keeps the Lua function referenced.
    if (!f.valid()) {
        return {};
    }
    return [f] { f.Call(); };
}

template <class Record>
engine::Value ListOf(const std::vector<Record>& records) {
    engine::ValueList list;
    for (const auto& r : records) {
        engine::ValueMap map;
        map.push_back({"name", engine::Value(r.name)});
        if constexpr (std::is_same_v<Record, Variable>) {
            auto* obj = r.value.get();
            map.push_back(
                {"value", engine::Value(engine::ObjectRef{obj ? obj->GetInstanceID() : 0})});
        } else {
            map.push_back({"value", engine::Value(r.value)});
        }
        list.push_back(engine::Value(std::move(map)));
    }
    return engine::Value(std::move(list));
}

template <class Record>
bool FromList(const engine::Value& value, std::vector<Record>& out) {
    const auto* list = value.get_if<engine::ValueList>();
    if (list == nullptr) {
        // No value at all means an empty list; a value of another kind is refused.
        return value.isNone() ? (out.clear(), true) : false;
    }
    // Built aside, so a bad item fails the call and leaves out unchanged.
    std::vector<Record> result;
    for (const auto& item : *list) {
        const engine::Value* name = item.Find("name");
        const engine::Value* v = item.Find("value");
        if (name == nullptr || name->get_if<std::string>() == nullptr) {
            return false;
        }
        Record r;
        r.name = *name->get_if<std::string>();
        if (v != nullptr) {
            if constexpr (std::is_same_v<Record, Variable>) {
                if (!engine::reflect::FromValue(*v, r.value)) {
                    return false;
                }
            } else if (const auto* s = v->get_if<std::string>()) {
                r.value = *s;
            } else {
                r.value = v->AsString();
            }
        }
        result.push_back(std::move(r));
    }
    out = std::move(result);
    return true;
}

template <class Record>
engine::FieldInfo BindingField(const char* name, std::vector<Record> LuaScript::*member) {
    engine::FieldInfo f;
    f.name = name;
    f.kind = engine::ValueKind::List;
    f.get = [member](const engine::Object& o) {
        return ListOf(static_cast<const LuaScript&>(o).*member);
    };
    f.set = [member](engine::Object& o, const engine::Value& v) {
        return FromList(v, static_cast<LuaScript&>(o).*member);
    };
    return f;
}

} // namespace

LuaScript::~LuaScript() {
    if (walkSlot_ != kNoWalkSlot) {
        LuaManager::ReleaseWalkSlot(walkSlot_);
    }
}

void LuaScript::LogCallError(lua_State* L, int base) {
    const char* message = lua_tostring(L, -1);
    // Copied before the stack is cut, as Lua may free the message once it is popped. An error
    // value such as a table has no text, and lua_tostring gives null.
    std::string text = message != nullptr ? message : "(error object is not a string)";
    lua_settop(L, base);
    LogTool::LogError(text);
}

std::uint32_t LuaScript::EnsureWalkSlot() {
    if (walkSlot_ == kNoWalkSlot) {
        walkSlot_ = LuaManager::AcquireWalkSlot();
    }
    SyncWalkState();
    return walkSlot_;
}

// Does nothing until EnsureWalkSlot has given the script a slot; that call syncs too, so earlier
// changes are not lost.
void LuaScript::SyncWalkState() {
    if (walkSlot_ != kNoWalkSlot) {
        LuaManager::walkState(walkSlot_) = {updateRef_, lateUpdateRef_,
                                            isActiveAndEnabled() && !IsDestroyed()};
    }
}

bool LuaScript::ReflectBindings() {
    auto* info = const_cast<engine::TypeInfo*>(engine::TypeRegistry::Find<LuaScript>());
    // The first field stands for both, so a second call adds nothing, and the two must be added
    // together.
    if (info == nullptr || info->FindField("bindVariables") != nullptr) {
        return info != nullptr;
    }
    info->fields.push_back(BindingField("bindVariables", &LuaScript::bindVariables));
    info->fields.push_back(BindingField("bindParameters", &LuaScript::bindParameters));
    return true;
}

// Builds the table on first request, possibly before Awake; DoAwake then finds it valid and does
// not run the chunk again.
engine::lua::LuaTable LuaScript::scriptData() {
    if (!bindTable.valid() && engine::IsAlive(this)) {
        SetupScriptData();
    }
    return bindTable;
}

std::string LuaScript::ScriptName() const {
    return bindScript ? bindScript->name() : std::string();
}

// Appends without a duplicate check; on setup the later value wins. A table already built does not
// receive it.
void LuaScript::SetParameter(const std::string& name, const std::string& value) {
    bindParameters.push_back(Parameter{name, value});
}

void LuaScript::SetupScriptData() {
    engine::lua::LuaEnv* env = LiveEnv();
    if (env == nullptr) {
        return;
    }
    // Assigned before the chunk runs, so a scriptData call from inside the chunk returns this
    // table instead of starting a second setup.
    bindTable = env->NewTable();
    {
        engine::lua::LuaTable meta = env->NewTable();
        // Names the script does not define are read from the globals; its own values hide them.
        meta.Set("__index", env->Global());
        bindTable.SetMetaTable(meta);
    }
    bindTable.Set("self", this);
    for (const auto& v : bindVariables) {
        bindTable.Set(v.name, v.value.get());
    }
    // Parameters follow variables, so a parameter replaces a variable of the same name.
    for (const auto& p : bindParameters) {
        bindTable.Set(p.name, p.value);
    }
    if (!bindScript) {
        return;
    }
    std::string name = bindScript->name();
    const std::vector<std::uint8_t>* bytes = nullptr;
    if (auto* store = GlobalManager::mLuaDataManager.get()) {
        // The store is asked first, with the name in lower case, so Main is looked up as main;
        // without a match the bytes of bindScript are used.
        bytes = store->GetBytes(ToLowerAscii(name), true);
    }
    if (bytes == nullptr) {
        bytes = &bindScript->bytes();
    }
    std::string_view chunk(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    env->DoString(chunk, name, bindTable);
}

void LuaScript::SafeInvoke(const std::function<void()>& action) {
    if (!action) {
        return;
    }
    try {
        action();
    } catch (const std::exception& e) {
        LogTool::LogError(e.what());
    } catch (...) {
        LogTool::LogError("unknown exception in a script call");
    }
}

void LuaScript::DoAwake() {
    if (!bindTable.valid()) {
        SetupScriptData();
    }
    if (!bindTable.valid()) {
        return;
    }
    // Functions are taken from the table once, here, so a later redefinition in Lua is not picked
    // up. The lookup follows __index, so a global function named Update serves a script that has
    // none.
    engine::lua::LuaFunction awake = LookupFunction(bindTable, "Awake");
    luaStart = ToCallback(LookupFunction(bindTable, "Start"));
    updateFn_ = LookupFunction(bindTable, "Update");
    lateUpdateFn_ = LookupFunction(bindTable, "LateUpdate");
    // The bare refs belong to updateFn_ and lateUpdateFn_ and are valid only as long as those
    // handles; change them together and sync.
    updateRef_ = updateFn_.valid() ? updateFn_.ref() : LUA_NOREF;
    lateUpdateRef_ = lateUpdateFn_.valid() ? lateUpdateFn_.ref() : LUA_NOREF;
    SyncWalkState();
    luaUpdate = ToCallback(updateFn_);
    luaLateUpdate = ToCallback(lateUpdateFn_);
    luaOnDestroy = ToCallback(LookupFunction(bindTable, "OnDestroy"));
    luaOnHide = ToCallback(LookupFunction(bindTable, "OnHide"));
    luaOnShow = ToCallback(LookupFunction(bindTable, "OnShow"));
    luaOnDealyShow = ToCallback(LookupFunction(bindTable, "OnDelayShow"));
    if (awake.valid()) {
        SafeInvoke(ToCallback(awake));
    }
}

void LuaScript::DoDestroy() {
    // The script's own handler runs before anything it may use is cleared; without a live
    // environment it is skipped.
    if (LiveEnv() != nullptr) {
        SafeInvoke(luaOnDestroy);
        bindTable = {};
    }
    bindVariables.clear();
    bindParameters.clear();
    luaStart = nullptr;
    luaUpdate = nullptr;
    luaLateUpdate = nullptr;
    luaOnDestroy = nullptr;
    luaOnHide = nullptr;
    luaOnShow = nullptr;
    luaOnDealyShow = nullptr;
    updateFn_ = {};
    lateUpdateFn_ = {};
    updateRef_ = LUA_NOREF;
    lateUpdateRef_ = LUA_NOREF;
    SyncWalkState();
    bindTable = {};
}

void LuaScript::OnUpdate() {
    if (!luaUpdate || !isActiveAndEnabled()) {
        return;
    }
    if (updateFn_.valid() && LiveEnv() != nullptr) {
        CallLogged(updateFn_.state(), updateRef_);
    } else {
        SafeInvoke(luaUpdate);
    }
}

void LuaScript::OnLateUpdate() {
    if (!luaLateUpdate || !isActiveAndEnabled()) {
        return;
    }
    if (lateUpdateFn_.valid() && LiveEnv() != nullptr) {
        CallLogged(lateUpdateFn_.state(), lateUpdateRef_);
    } else {
        SafeInvoke(luaLateUpdate);
    }
}

void LuaScript::OnUpdateIn(lua_State* L, bool late, int handler) {
    int ref = late ? lateUpdateRef_ : updateRef_;
    if (ref == LUA_NOREF) {
        // Callbacks set from C++ (or none): the general path.
        if (late) {
            OnLateUpdate();
        } else {
            OnUpdate();
        }
        return;
    }
    // Checked on the component itself, since the walk sends inactive scripts here too.
    if (isActiveAndEnabled()) {
        CallLogged(L, ref, handler);
    }
}

void LuaScript::OnDelayShow() {
    SafeInvoke(luaOnDealyShow);
}

void LuaScript::Awake() {
    DoAwake();
}

void LuaScript::OnEnable() {
    SyncWalkState();
    if (LiveEnv() != nullptr && luaOnShow) {
        SafeInvoke(luaOnShow);
    }
}

void LuaScript::Start() {
    SafeInvoke(luaStart);
    // Start has run by now, so callbacks it sets count here. One registration covers both phases.
    if (luaUpdate || luaLateUpdate) {
        LuaManager::RegisterForUpdate(this);
    }
    if (luaOnDealyShow) {
        delayCurTime = 0;
        LuaManager::RegisterForDelay(this);
    }
}

void LuaScript::OnDisable() {
    // The script keeps its place in the list while disabled; the synced state makes the walk pass
    // over it.
    SyncWalkState();
    if (LiveEnv() != nullptr && luaOnHide) {
        SafeInvoke(luaOnHide);
    }
}

void LuaScript::OnDestroy() {
    DoDestroy();
}

} // namespace kest
