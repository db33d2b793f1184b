#pragma once
// The one Lua environment of the process: creation and teardown, the script loaders, the
// entry module and the cached script entry points, and the per-frame calls of script
// components (one sorted list walked by this component instead of one engine callback
// per component; registrations are batched through a pending list).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/TypeRegistry.h"
#include "engine/lua/LuaEnv.h"

namespace kest {

class LuaScript;

class LuaManager : public engine::Behaviour {
public:
    using Loader = engine::lua::LuaEnv::Loader;
    using StateLoader = engine::lua::LuaEnv::StateLoader;

    static constexpr const char* kSceneObjectName = "LuaManager";

    // A per-frame subscriber of the update event; Lua subscribers are identified by their
    // function so that scripts can remove them again.
    struct UpdateSubscriber {
        int token = 0;
        std::function<void()> fn;
        engine::lua::LuaFunction lua;
    };

    static inline std::unique_ptr<engine::lua::LuaEnv> m_LuaEnv;
    static inline engine::Ref<engine::GameObject> m_SceneObject;
    static inline engine::Ref<LuaManager> m_Instance;
    static inline std::vector<UpdateSubscriber> update;

    // What the per-frame walk reads of a registered script, kept in one dense table apart
    // from the scattered component objects so that a frame over many scripts does not miss
    // the cache once per component. The script keeps its slot current
    // (LuaScript::SyncWalkState); activeAndEnabled is true only while the script is alive.
    struct WalkState {
        int updateRef = LUA_NOREF;
        int lateUpdateRef = LUA_NOREF;
        bool activeAndEnabled = false;
    };
    // A script in the sorted list, held strongly so that the walk needs no weak lock; a
    // destroyed script is dropped at the next walk.
    struct UpdateEntry {
        std::shared_ptr<LuaScript> script;
        std::uint32_t slot = 0; // its WalkState
    };

    static inline std::vector<std::shared_ptr<LuaScript>> pendingUpdateBehaviours;
    static inline std::vector<UpdateEntry> updateBehaviours;
    static inline std::vector<std::shared_ptr<LuaScript>> delayBehaviours;

    static inline std::function<void(int)> newStateluaFunc;
    static inline std::function<void(std::uint8_t, std::int16_t)> netPacketPassFunc;
    static inline std::function<void(int, int, std::string)> httpDispath;
    static inline std::function<void(int, std::string, std::string)> gameEventDispath;
    static inline std::function<void(int, std::string, std::string, std::string)> gameEventResult;
    static inline std::function<void(std::string)> SetskillEditorData;

    static void Initialize();
    // Requires "Main", calls "LoadLuaModule", caches the entry points, calls "Main".
    // Script errors surface as engine::lua::LuaException.
    static void LoadLuaModule();
    static void Deinitialize();
    static void AddLoader(Loader loader);
    static void AddLuaLoader(StateLoader loader);

    static void RegisterForUpdate(LuaScript* lua);
    static void RegisterForDelay(LuaScript* lua);

    // The update event; returns a token for RemoveUpdate.
    static int AddUpdate(std::function<void()> fn);
    static int AddUpdate(engine::lua::LuaFunction fn);
    static void RemoveUpdate(int token);
    static void RemoveUpdate(const engine::lua::LuaFunction& fn);

    static engine::lua::LuaEnv* LuaEnv() { return m_LuaEnv.get(); }
    static LuaManager* instance() { return m_Instance.get(); }

    // Kilobytes in use by Lua (the collector's count) and held by its allocator.
    static int TotalUsedMemory();
    static int TotalAppliedMemory();

    // The per-frame steps (public for benchmarks and tests that drive them directly).
    static void FlushPendingUpdateBehaviours();
    static void UpdateBehaviours(bool late);
    static void UpdateDelayBehaviours(float deltaTime);

protected:
    void Awake() override;
    void Update() override;
    void LateUpdate() override;
    void OnDestroy() override;

private:
    friend class LuaScript;
    static void AddUpdateBehaviour(LuaScript* lua);
    static std::uint32_t AcquireWalkSlot();
    static void ReleaseWalkSlot(std::uint32_t slot);
    static WalkState& walkState(std::uint32_t slot);
    static inline int lastUpdateToken_ = 0;
};

KEST_TYPE(LuaManager, (engine::Behaviour), ())

} // namespace kest
