// One frame's per-frame walk over 1,000 script components beside a bare loop of 1,000
// lua_pcall of the very same Update functions.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/assets/TextAsset.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "script/LuaManager.h"
#include "script/LuaScript.h"

namespace {

constexpr int kScripts = 1000;

struct Scene {
    std::vector<kest::LuaScript*> scripts;
    std::vector<int> refs;

    Scene() {
        engine::Engine::Reset();
        kest::LuaManager::Initialize();
        const std::string chunk = "local n = 0 function Update() n = n + 1 end";
        for (int i = 0; i < kScripts; ++i) {
            auto* go = engine::GameObject::Create("S" + std::to_string(i));
            go->SetActive(false);
            auto* s = go->AddComponent<kest::LuaScript>();
            s->bindScript = std::make_shared<engine::TextAsset>(
                "S" + std::to_string(i), std::vector<std::uint8_t>(chunk.begin(), chunk.end()));
            s->updateOrder = i % 7;
            go->SetActive(true);
            scripts.push_back(s);
        }
        engine::Engine::Step(1.0f / 60); // Start: every script registers
        lua_State* L = kest::LuaManager::LuaEnv()->L();
        for (auto* s : scripts) {
            s->bindTable.Push(L);
            lua_getfield(L, -1, "Update");
            refs.push_back(luaL_ref(L, LUA_REGISTRYINDEX));
            lua_pop(L, 1);
        }
    }
    ~Scene() {
        lua_State* L = kest::LuaManager::LuaEnv()->L();
        for (int ref : refs) {
            luaL_unref(L, LUA_REGISTRYINDEX, ref);
        }
        engine::Engine::Reset();
    }
};

void BM_PerFrameWalk(benchmark::State& state) {
    Scene scene;
    if (kest::LuaManager::updateBehaviours.size() != kScripts) {
        state.SkipWithError("scripts did not register");
        return;
    }
    for (auto _ : state) {
        kest::LuaManager::UpdateBehaviours(false);
    }
    state.SetItemsProcessed(state.iterations() * kScripts);
}
BENCHMARK(BM_PerFrameWalk)->Unit(benchmark::kMicrosecond);

// Out of line so that an instruction count (callgrind --toggle-collect) can single it out.
[[gnu::noinline]] void BarePcallLoop(lua_State* L, const std::vector<int>& refs) {
    for (int ref : refs) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        if (lua_pcall(L, 0, 0, 0) != LUA_OK) {
            lua_pop(L, 1);
        }
    }
}

void BM_BareLuaPcallLoop(benchmark::State& state) {
    Scene scene;
    lua_State* L = kest::LuaManager::LuaEnv()->L();
    for (auto _ : state) {
        BarePcallLoop(L, scene.refs);
    }
    state.SetItemsProcessed(state.iterations() * kScripts);
}
BENCHMARK(BM_BareLuaPcallLoop)->Unit(benchmark::kMicrosecond);

// The same bare loop over the functions in the walk's (sorted) order: it separates what the
// walk itself costs from what the order of the Lua objects in memory costs.
void BM_BareLuaPcallLoopInWalkOrder(benchmark::State& state) {
    Scene scene;
    lua_State* L = kest::LuaManager::LuaEnv()->L();
    std::vector<int> refs;
    for (const auto& entry : kest::LuaManager::updateBehaviours) {
        for (std::size_t i = 0; i < scene.scripts.size(); ++i) {
            if (scene.scripts[i] == entry.script.get()) {
                refs.push_back(scene.refs[i]);
            }
        }
    }
    if (refs.size() != kScripts) {
        state.SkipWithError("scripts did not register");
        return;
    }
    for (auto _ : state) {
        BarePcallLoop(L, refs);
    }
    state.SetItemsProcessed(state.iterations() * kScripts);
}
BENCHMARK(BM_BareLuaPcallLoopInWalkOrder)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
