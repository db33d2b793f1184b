/*
 * Checks the manager that holds the Lua environment: loading the entry module, caching its global
 * functions as host callbacks, running per-frame subscribers and disposing of it all. Tests that
 * need an entry module first register a loader serving it from memory and then call LoadLuaModule.
 * The host calls into Lua through the cached static callbacks, and the effects are read back by
 * running small chunks in the same environment.
 */
#include <gtest/gtest.h>

#include <map>

#include "ScriptFixture.h"
#include "engine/lua/LuaException.h"

using kest::LuaManager;

namespace {

class LuaManagerTest : public ScriptFixture {
protected:
    // Modules served by name, like a content package.
    void Serve(std::map<std::string, std::string> modules) {
        // The loader holds its own copy of the map, because it is called long after Serve has
        // returned. An unknown name gives nullopt, which keeps a missing module distinct from an
        // empty one.
        LuaManager::AddLoader(
            [modules](std::string& name) -> std::optional<std::vector<std::uint8_t>> {
                auto it = modules.find(name);
                if (it == modules.end()) {
                    return std::nullopt;
                }
                return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
            });
    }
};

TEST_F(LuaManagerTest, EntryPointsAreLookedUpByWholeKeyAndMainRunsLast) {
    Serve({{"Main", R"(
        calls = {}
        function LoadLuaModule() table.insert(calls, 'LoadLuaModule') end
        function Main() table.insert(calls, 'Main') end
        _G["NetManager.receiveNetState"] = function(s) state = s end
        NetManager = { receiveFromCPP_v2 = function() end } -- a path, not a key: not found
        _G["KestHttp.dispatchHttpState"] = function(i, s, t) http = i .. ':' .. s .. ':' .. t end
    )"}});
    LuaManager::LoadLuaModule();
    EXPECT_EQ(Calls(), "LoadLuaModule,Main");
    ASSERT_TRUE(LuaManager::newStateluaFunc);
    LuaManager::newStateluaFunc(3);
    EXPECT_EQ(env().DoString<int>("return state"), 3);
    // The chunk defines receiveFromCPP_v2 only as a field of the NetManager table, while the
    // lookup takes the whole dotted text as one key of _G. So this callback stays empty.
    EXPECT_FALSE(LuaManager::netPacketPassFunc);
    ASSERT_TRUE(LuaManager::httpDispath);
    LuaManager::httpDispath(4, 1, "timeout");
    EXPECT_EQ(env().DoString<std::string>("return http"), "4:1:timeout");
}

TEST_F(LuaManagerTest, MissingEntryFunctionsAreLoggedAndCallbacksStillCached) {
    Serve({{"Main", "_G['NetManager.receiveFromCPP_v2'] = function(c, i) got = c * 1000 + i end"}});
    LuaManager::LoadLuaModule();
    EXPECT_TRUE(Logged("E:LoadLuaModule is error"));
    EXPECT_TRUE(Logged("E:main is error"));
    ASSERT_TRUE(LuaManager::netPacketPassFunc);
    LuaManager::netPacketPassFunc(2, 7);
    // 2 * 1000 + 7 = 2007; swapped arguments would give 7002.
    EXPECT_EQ(env().DoString<int>("return got"), 2007);
}

TEST_F(LuaManagerTest, ScriptErrorsInTheEntryModuleSurfaceAsExceptions) {
    for (const char* source :
         {"error('raised at load')", "local x = = 1", "function Main() error('in main') end"}) {
        SCOPED_TRACE(source);
        // Each source needs a fresh environment, so the fixture is cycled by hand. Every TearDown
        // here is followed by a SetUp, which leaves gtest's own final TearDown a fixture to take
        // down.
        TearDown();
        SetUp();
        Serve({{"Main", source}});
        EXPECT_THROW(LuaManager::LoadLuaModule(), engine::lua::LuaException);
    }
    TearDown();
    SetUp();
    // EXPECT_THROW would not give access to the message, and the message has to name the module
    // that was asked for.
    try {
        env().DoString("require 'Nowhere.Module'");
        FAIL() << "require of a missing module succeeded";
    } catch (const engine::lua::LuaException& e) {
        EXPECT_NE(std::string(e.what()).find("module 'Nowhere.Module' not found"),
                  std::string::npos)
            << e.what();
    }
}

TEST_F(LuaManagerTest, UpdateEventSubscribersRunEachFrameUntilRemoved) {
    env().DoString(R"(
        ticks = 0
        tick = function() ticks = ticks + 1 end
        LuaManager.AddUpdate(tick)
    )");
    engine::Engine::StepFrames(2, 0.1f);
    // tick is a global so that this later chunk can pass the same function value that was added.
    // Two frames before the removal and two after leave ticks at 2.
    env().DoString("LuaManager.RemoveUpdate(tick)");
    engine::Engine::StepFrames(2, 0.1f);
    EXPECT_EQ(env().DoString<int>("return ticks"), 2);
}

TEST_F(LuaManagerTest, FailingSubscriberEndsTheFramesWork) {
    AddScript("S", "function Update() _G.calls = _G.calls or {} table.insert(_G.calls, 'S') end");
    int token = LuaManager::AddUpdate([] { throw std::runtime_error("subscriber failed"); });
    engine::Engine::Step(0.1f);
    // The exception does not escape Step, but it ends the frame's work before the script walk, so
    // S is not updated until the subscriber is gone.
    EXPECT_EQ(Calls(), "");
    LuaManager::RemoveUpdate(token);
    engine::Engine::Step(0.1f);
    EXPECT_EQ(Calls(), "S");
}

TEST_F(LuaManagerTest, MemoryFiguresFollowTheState) {
    int before = LuaManager::TotalUsedMemory();
    // The table is a global, so a collection between the two readings cannot take it away and hide
    // the growth.
    env().DoString("big = {} for i = 1, 100000 do big[i] = i end");
    int after = LuaManager::TotalUsedMemory();
    EXPECT_GT(before, 0);
    EXPECT_GT(after, before + 500);
    EXPECT_GT(LuaManager::TotalAppliedMemory(), before + 500);
    // Running the chunk allocates a little itself, so the two readings are compared within 16 and
    // not for equality.
    EXPECT_NEAR(env().DoString<int>("return LuaManager.TotalUsedMemory"),
                LuaManager::TotalUsedMemory(), 16);
}

TEST_F(LuaManagerTest, DeinitializeDisposesAndLeavesCallbacksInert) {
    Serve({{"Main", "_G['NetManager.receiveNetState'] = function() end"}});
    LuaManager::LoadLuaModule();
    AddScript("S", "function Update() end");
    engine::Engine::Step(0.1f);
    // Without this check, the empty list expected after Deinitialize would prove nothing.
    ASSERT_FALSE(LuaManager::updateBehaviours.empty());

    LuaManager::Deinitialize();
    EXPECT_TRUE(Logged("I:[LuaManager] LuaEnv disposed"));
    EXPECT_EQ(LuaManager::LuaEnv(), nullptr);
    EXPECT_TRUE(LuaManager::updateBehaviours.empty());
    ASSERT_TRUE(LuaManager::newStateluaFunc);
    // The cached callback still tests as set after disposal, so a caller cannot detect the dead
    // environment that way; calling it throws.
    EXPECT_THROW(LuaManager::newStateluaFunc(1), engine::lua::LuaException);
    engine::Engine::StepFrames(2, 0.1f); // components outliving the environment stay quiet

    LuaManager::Initialize(); // a fresh environment
    EXPECT_EQ(env().DoString<int>("return 1 + 1"), 2);
}

TEST_F(LuaManagerTest, PrintAndJsonAreWired) {
    // A JSON null decodes to the marker json.null and not to nil, so the array keeps its third
    // element.
    env().DoString(R"(
        print('hello', nil, 3)
        local json = require 'rapidjson'
        local t = json.decode('{"a": [1, 2, null]}')
        assert(t.a[2] == 2 and t.a[3] == json.null)
        assert(LuaUtil.textasset_tostring ~= nil and LuaUtil.begin_sample ~= nil)
    )");
    // A nil argument keeps its place in the printed line, and the parts are joined with a bar.
    EXPECT_TRUE(Logged("I:hello|nil|3"));
}

} // namespace
