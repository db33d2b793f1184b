/*
 * Owns the process's Lua environment and drives the scripts each frame. Initialize builds the
 * environment and the scene object, and LoadLuaModule then runs the entry module and caches the
 * script functions the host calls. Scripts register into a pending list, which Update merges into
 * one list sorted by updateOrder; Update and LateUpdate walk that list through a table of walk
 * states that each LuaScript keeps current. The lists are static and outlive the component, so
 * Deinitialize empties them before the environment goes.
 */
#include "script/LuaManager.h"

#include <algorithm>
#include <cstring>

#include "boot/DontDestroy.h"
#include "boot/LogTool.h"
#include "engine/assets/TextAsset.h"
#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/lua/LuaJson.h"
#include "script/LuaApi.h"
#include "script/LuaLookup.h"
#include "script/LuaScript.h"

namespace kest {
namespace {

int TextAssetToString(lua_State* L) {
    auto* asset = engine::lua::Stack<engine::TextAsset*>::Get(L, 1);
    if (asset == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushlstring(L, reinterpret_cast<const char*>(asset->bytes().data()), asset->bytes().size());
    return 1;
}

// Profiler markers: there is no profiler here, so they only accept their arguments.
int BeginSample(lua_State*) {
    return 0;
}
int EndSample(lua_State*) {
    return 0;
}

} // namespace

void LuaManager::Awake() {
    m_Instance = engine::Ref<LuaManager>(this);
}

void LuaManager::Initialize() {
    // While the scene object exists this does nothing, so repeated calls keep the first
    // environment.
    if (m_SceneObject) {
        return;
    }
    m_LuaEnv = std::make_unique<engine::lua::LuaEnv>();
    engine::lua::LuaEnv& env = *m_LuaEnv;
    // The test on jit lets the same chunk run on a Lua without a JIT; where there is one,
    // compilation is turned off and code compiled so far is dropped.
    env.DoString("if jit then jit.off() jit.flush() end", "chunk");
    env.AddBuildin("rapidjson", &engine::lua::LuaJson::Open);
    env.SetPrintSink([](std::string_view text) { LogTool::Log(text); });
    env.Global().Set("print", static_cast<lua_CFunction>(&engine::lua::LuaEnv::NativePrint));
    env.Global().SetInPath("LuaUtil.textasset_tostring",
                           static_cast<lua_CFunction>(&TextAssetToString));
    env.Global().SetInPath("LuaUtil.begin_sample", static_cast<lua_CFunction>(&BeginSample));
    env.Global().SetInPath("LuaUtil.end_sample", static_cast<lua_CFunction>(&EndSample));
    RegisterShellApi(env);

    engine::GameObject* go = engine::GameObject::Create(kSceneObjectName);
    m_SceneObject = engine::Ref<engine::GameObject>(go);
    go->AddComponent<LuaManager>();
    DontDestroy::NotDestroy(go);
}

void LuaManager::LoadLuaModule() {
    LogTool::Log("LoadLuaModule start");
    if (!m_LuaEnv) {
        LogTool::LogError("m_LuaEnv is null");
        throw engine::lua::LuaException("m_LuaEnv is null");
    }
    engine::lua::LuaEnv& env = *m_LuaEnv;
    // Loaders able to find Main must be added between Initialize and here; AddLoader drops them if
    // no environment exists yet.
    env.DoString("require 'Main'", "chunk");
    engine::lua::LuaTable global = env.Global();
    if (auto f = LookupFunction(global, "LoadLuaModule"); f.valid()) {
        f.Call();
    } else {
        LogTool::LogError("LoadLuaModule is error");
    }
    // Returns the module already loaded, unless LoadLuaModule cleared its package.loaded entry;
    // then Main is loaded afresh.
    env.DoString("require 'Main'", "chunk");

    // The whole string is one key in the globals table, so a plain field receiveNetState inside a
    // NetManager table does not match. A name that yields no function leaves the cached callback
    // as it was, here and in the lookups below.
    if (auto f = LookupFunction(global, "NetManager.receiveNetState"); f.valid()) {
        newStateluaFunc = f.Cast<void(int)>();
    }
    if (auto f = LookupFunction(global, "NetManager.receiveFromCPP_v2"); f.valid()) {
        netPacketPassFunc = f.Cast<void(std::uint8_t, std::int16_t)>();
    }
    if (auto f = LookupFunction(global, "KestHttp.dispatchHttpState"); f.valid()) {
        httpDispath = f.Cast<void(int, int, std::string)>();
    }
    if (auto f = LookupFunction(global, "KestGameEventMgr.DiapathEvent"); f.valid()) {
        gameEventDispath = f.Cast<void(int, std::string, std::string)>();
    }
    if (auto f = LookupFunction(global, "KestGameEventMgr.GetEventResult"); f.valid()) {
        gameEventResult = f.Cast<void(int, std::string, std::string, std::string)>();
    }
    if (auto f = LookupFunction(global, "KestGameEventMgr.SetskillEditorData"); f.valid()) {
        SetskillEditorData = f.Cast<void(std::string)>();
    }

    if (auto f = LookupFunction(global, "Main"); f.valid()) {
        f.Call();
    } else {
        LogTool::LogError("main is error");
    }
}

// Also reached from OnDestroy when the scene object goes; by then the lists are empty and the
// environment is null, so a second pass has nothing left to dispose.
void LuaManager::Deinitialize() {
    LuaScript::ClearCachedChunks();
    delayBehaviours.clear();
    pendingUpdateBehaviours.clear();
    updateBehaviours.clear();
    update.clear();
    m_Instance.reset();
    if (engine::GameObject* go = m_SceneObject.get()) {
        engine::Object::Destroy(go);
    }
    m_SceneObject.reset();
    if (m_LuaEnv) {
        // Forced: host callbacks (cached entry points, script components) may still refer
        // to the environment; they are inert afterwards.
        m_LuaEnv->Dispose(true);
        m_LuaEnv.reset();
        LogTool::Log("[LuaManager] LuaEnv disposed");
    }
}

void LuaManager::AddLoader(Loader loader) {
    if (m_LuaEnv) {
        m_LuaEnv->AddLoader(std::move(loader));
    }
}

void LuaManager::AddLuaLoader(StateLoader loader) {
    if (m_LuaEnv) {
        m_LuaEnv->AddLuaLoader(std::move(loader));
    }
}

namespace {

std::shared_ptr<LuaScript> Hold(LuaScript* lua) {
    return std::static_pointer_cast<LuaScript>(lua->shared_from_this());
}

LuaScript* Live(const std::shared_ptr<LuaScript>& lua) {
    return lua && !lua->IsDestroyed() ? lua.get() : nullptr;
}

struct WalkStateTable {
    std::vector<LuaManager::WalkState> states;
    std::vector<std::uint32_t> free;
};

// Never freed: script components may be destroyed during static teardown.
WalkStateTable& WalkStates() {
    static auto* table = new WalkStateTable();
    return *table;
}

} // namespace

// Reuses the slot released last before growing the table: with slots 0 to 2 taken and 1 released,
// the next two calls return 1 and 3. Slots are indices because growth can move the states in
// memory.
std::uint32_t LuaManager::AcquireWalkSlot() {
    WalkStateTable& table = WalkStates();
    if (!table.free.empty()) {
        std::uint32_t slot = table.free.back();
        table.free.pop_back();
        return slot;
    }
    table.states.emplace_back();
    return static_cast<std::uint32_t>(table.states.size() - 1);
}

void LuaManager::ReleaseWalkSlot(std::uint32_t slot) {
    WalkStateTable& table = WalkStates();
    // Back to defaults, so the next owner starts inactive and without function refs.
    table.states[slot] = WalkState{};
    table.free.push_back(slot);
}

LuaManager::WalkState& LuaManager::walkState(std::uint32_t slot) {
    return WalkStates().states[slot];
}

// The script joins the sorted list at the next flush, so registering during a walk does not shift
// the entries being walked. Nothing filters duplicates: a script registered twice is called twice
// a frame.
void LuaManager::RegisterForUpdate(LuaScript* lua) {
    if (engine::IsAlive(lua)) {
        pendingUpdateBehaviours.push_back(Hold(lua));
    }
}

void LuaManager::RegisterForDelay(LuaScript* lua) {
    if (engine::IsAlive(lua)) {
        delayBehaviours.push_back(Hold(lua));
    }
}

int LuaManager::AddUpdate(std::function<void()> fn) {
    // Tokens start at 1, which leaves 0 free as the answer for an invalid Lua function.
    int token = ++lastUpdateToken_;
    update.push_back(UpdateSubscriber{token, std::move(fn), {}});
    return token;
}

int LuaManager::AddUpdate(engine::lua::LuaFunction fn) {
    if (!fn.valid()) {
        return 0;
    }
    int token = ++lastUpdateToken_;
    update.push_back(UpdateSubscriber{token, [fn] { fn.Call(); }, fn});
    return token;
}

void LuaManager::RemoveUpdate(int token) {
    std::erase_if(update, [token](const UpdateSubscriber& s) { return s.token == token; });
}

void LuaManager::RemoveUpdate(const engine::lua::LuaFunction& fn) {
    // One subscription per call, the earliest first (like removing from a multicast event).
    auto it = std::find_if(update.begin(), update.end(), [&fn](const UpdateSubscriber& s) {
        return s.lua.valid() && s.lua == fn;
    });
    if (it != update.end()) {
        update.erase(it);
    }
}

int LuaManager::TotalUsedMemory() {
    return m_LuaEnv ? m_LuaEnv->GetUsedMemoryKB() : 0;
}

int LuaManager::TotalAppliedMemory() {
    return m_LuaEnv ? m_LuaEnv->GetAppliedMemoryKB() : 0;
}

// Inserts before the first live script whose order is equal or higher. With orders 1, 5, 9 a new 5
// lands at index 1, ahead of the older 5. The order is read only here, so a later change does not
// move the entry.
void LuaManager::AddUpdateBehaviour(LuaScript* lua) {
    auto it = std::find_if(updateBehaviours.begin(), updateBehaviours.end(),
                           [lua](const UpdateEntry& entry) {
                               LuaScript* s = Live(entry.script);
                               return s != nullptr && s->updateOrder >= lua->updateOrder;
                           });
    // The entry's strong reference keeps the script from being freed, and so its slot from being
    // released, while the entry is in the list.
    updateBehaviours.insert(it, UpdateEntry{Hold(lua), lua->EnsureWalkSlot()});
}

void LuaManager::FlushPendingUpdateBehaviours() {
    if (pendingUpdateBehaviours.empty()) {
        return;
    }
    // Swapped out first: nothing registered meanwhile can be lost.
    std::vector<std::shared_ptr<LuaScript>> pending;
    pending.swap(pendingUpdateBehaviours);
    for (const auto& ref : pending) {
        if (LuaScript* lua = Live(ref)) {
            AddUpdateBehaviour(lua);
        }
    }
    pending.clear();
    if (pendingUpdateBehaviours.empty()) {
        pendingUpdateBehaviours.swap(pending); // keeps the capacity
    }
}

void LuaManager::UpdateBehaviours(bool late) {
    if (!m_LuaEnv || m_LuaEnv->IsDisposed()) {
        return;
    }
    lua_State* L = m_LuaEnv->L();
    int base = lua_gettop(L);
    lua_pushcfunction(L, &engine::lua::detail::ErrorHandler);
    // Popped however the walk ends (a script may raise a C++ exception through the log).
    engine::lua::detail::StackGuard guard{L, base};
    const int handler = base + 1;
    // Reindexed each time: a script's call may register others and grow the table.
    const std::vector<WalkState>& states = WalkStates().states;
    for (std::size_t i = 0; i < updateBehaviours.size();) {
        const UpdateEntry& entry = updateBehaviours[i];
        const WalkState& state = states[entry.slot];
        const int ref = late ? state.lateUpdateRef : state.updateRef;
        // The common case reads nothing of the component itself.
        if (state.activeAndEnabled && ref != LUA_NOREF) {
            LuaScript::InvokeAtTop(L, ref, handler);
            ++i;
            continue;
        }
        // What gets this far is inactive, destroyed or without a Lua function for this phase.
        // DoDestroy clears the refs, so a destroyed script no longer takes the short path above
        // and is dropped here.
        LuaScript* lua = Live(entry.script);
        if (lua == nullptr) {
            updateBehaviours.erase(updateBehaviours.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        lua->OnUpdateIn(L, late, handler);
        ++i;
    }
}

// Adds up each waiting script's time and calls it once the sum exceeds delayTime. With delayTime 1
// and frames of 0.5 the sums are 0.5, 1.0 and 1.5, so the third frame fires. Being disabled does
// not stop the count.
void LuaManager::UpdateDelayBehaviours(float deltaTime) {
    for (std::size_t i = 0; i < delayBehaviours.size();) {
        LuaScript* lua = Live(delayBehaviours[i]);
        if (lua == nullptr) {
            delayBehaviours.erase(delayBehaviours.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        lua->delayCurTime += deltaTime;
        if (lua->delayCurTime > lua->delayTime) {
            // Reset before the call, so a script that registers itself again from the handler
            // starts from zero; its new entry is at the back, and the search below finds the old
            // one.
            lua->delayCurTime = 0;
            lua->OnDelayShow();
            // The call may have changed the list; remove this very entry.
            auto it =
                std::find_if(delayBehaviours.begin(), delayBehaviours.end(),
                             [lua](const std::shared_ptr<LuaScript>& r) { return r.get() == lua; });
            if (it != delayBehaviours.end()) {
                // The erased position now holds the next entry, so the walk resumes there without
                // skipping one.
                i = static_cast<std::size_t>(it - delayBehaviours.begin());
                delayBehaviours.erase(it);
            }
            continue;
        }
        ++i;
    }
}

void LuaManager::Update() {
    if (!m_LuaEnv) {
        return;
    }
    if (!update.empty()) {
        // A copy: subscribers may subscribe or unsubscribe. An exception ends the frame's
        // work here (the engine logs it).
        auto subscribers = update;
        for (auto& s : subscribers) {
            s.fn();
        }
    }
    // Flushed after the subscribers, so scripts they register run in this same frame; those
    // registered during the walk wait for the next flush.
    FlushPendingUpdateBehaviours();
    UpdateBehaviours(false);
    UpdateDelayBehaviours(engine::Time::deltaTime);
    m_LuaEnv->Tick();
}

void LuaManager::LateUpdate() {
    if (!m_LuaEnv) {
        return;
    }
    UpdateBehaviours(true);
}

void LuaManager::OnDestroy() {
    Deinitialize();
}

} // namespace kest
