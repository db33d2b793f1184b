// Bound calls beside hand-written Lua C API code, in the same run: the ratio of each pair
// is what matters (goal: within 1.5x of the hand-written reference).
#include <benchmark/benchmark.h>

#include <string>

#include "engine/lua/Lua.h"

using namespace engine::lua;

namespace {

// Measures the cost of crossing between C++ and Lua in both directions. Towards C++, one Lua loop
// calls Work through a hand-written wrapper or a binding; towards Lua, C++ calls the same small
// function by raw pcall, LuaFunction or typed callback. Each benchmark has its own LuaEnv, so
// globals do not mix.
int sink = 0;

// The same body serves both wrappers, so only the crossing differs. For (3, 2.5, "name") it adds 3
// + 2 + 4 = 9.
void Work(int a, float b, const std::string& c) {
    sink += a + static_cast<int>(b) + static_cast<int>(c.size());
}

// The luaL_check calls raise a Lua error on a wrong type, before any C++ string exists that would
// need destroying.
int HandWritten(lua_State* L) {
    int a = static_cast<int>(luaL_checkinteger(L, 1));
    auto b = static_cast<float>(luaL_checknumber(L, 2));
    std::size_t len = 0;
    const char* s = luaL_checklstring(L, 3, &len);
    Work(a, b, std::string(s, len));
    return 0;
}

// Looping inside Lua spreads the cost of entering it over 1000 calls.
constexpr const char* kLoop = "local f = ... for i = 1, 1000 do f(i, 2.5, 'name') end";

void RunLoop(benchmark::State& state, LuaEnv& env, const char* global) {
    LuaFunction loop = env.LoadString(kLoop, "loop");
    LuaFunction f = env.Global().Get<LuaFunction>(global);
    for (auto _ : state) {
        loop.Call(f);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_LuaToCpp_HandWritten(benchmark::State& state) {
    LuaEnv env;
    lua_register(env.L(), "Work", &HandWritten);
    RunLoop(state, env, "Work");
}
BENCHMARK(BM_LuaToCpp_HandWritten);

void BM_LuaToCpp_Bound(benchmark::State& state) {
    LuaEnv env;
    env.Function("Work", &Work);
    RunLoop(state, env, "Work");
}
BENCHMARK(BM_LuaToCpp_Bound);

constexpr const char* kTarget = "function OnFrame(category, id) last = category + id end";

void BM_CppToLua_RawPcall(benchmark::State& state) {
    LuaEnv env;
    env.DoString(kTarget);
    lua_State* L = env.L();
    lua_getglobal(L, "OnFrame");
    // luaL_ref pops the function, so the loop starts with a level stack.
    int ref = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
        lua_pushinteger(L, 3);
        lua_pushinteger(L, 1001);
        // On success pcall removes the function and both arguments and leaves no result, so the
        // stack does not grow.
        if (lua_pcall(L, 2, 0, 0) != LUA_OK) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
    }
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
}
BENCHMARK(BM_CppToLua_RawPcall);

void BM_CppToLua_LuaFunction(benchmark::State& state) {
    LuaEnv env;
    env.DoString(kTarget);
    LuaFunction f = env.Global().Get<LuaFunction>("OnFrame");
    for (auto _ : state) {
        f.Call(std::uint8_t{3}, std::int16_t{1001});
    }
}
BENCHMARK(BM_CppToLua_LuaFunction);

void BM_CppToLua_TypedCallback(benchmark::State& state) {
    LuaEnv env;
    env.DoString(kTarget);
    auto callback =
        env.Global().Get<LuaFunction>("OnFrame").Cast<void(std::uint8_t, std::int16_t)>();
    for (auto _ : state) {
        callback(3, 1001);
    }
}
BENCHMARK(BM_CppToLua_TypedCallback);

} // namespace

BENCHMARK_MAIN();
