/*
 * Drives the shell's API from Lua chunks: logging, events with their argument banks, registry
 * fields, engine properties and the generated API docs. A failed Lua assert raises an error out of
 * DoString and so fails the test, while the C++ checks read the captured log, Lua globals or
 * engine state afterwards. The event test leaves the globals got and handler behind for its later
 * chunks.
 */
#include <gtest/gtest.h>

#include "ScriptFixture.h"
#include "boot/DefineConst.h"
#include "boot/GlobalManager.h"
#include "engine/core/Application.h"
#include "engine/lua/LuaApiDocs.h"

namespace {

class ShellApiTest : public ScriptFixture {};

TEST_F(ShellApiTest, LogToolJoinsAnyValuesAndKeepsTheSeparatorOfNil) {
    // A nil keeps its place as an empty field, so 'a', nil, 3, true becomes "a||3|true".
    // LogWarning without arguments only has to return without an error.
    env().DoString(
        "LogTool.Log('a', nil, 3, true) LogTool.LogError('bad', 1.5) LogTool.LogWarning()");
    EXPECT_TRUE(Logged("I:a||3|true"));
    EXPECT_TRUE(Logged("E:bad|1.5"));
}

TEST_F(ShellApiTest, ScriptsListenToAndDispatchEventsWithBanks) {
    // If the repeated AddEventListener added a second entry, got would hold "42:click" twice.
    // Event 1004 has no listener, so its dispatch returns false, while 1003 still returns true
    // after its handler was removed, without calling it.
    env().DoString(R"(
        got = {}
        handler = function(bank)
            table.insert(got, bank:GetInt(0) .. ':' .. bank:GetString(1))
        end
        GlobalManager.AddEventListener(DefineConst.Event_DiapathEvent, handler)
        GlobalManager.AddEventListener(DefineConst.Event_DiapathEvent, handler) -- once only
        local bank = VarBank.CreateVarBank():AddInt(42):AddString('click')
        assert(GlobalManager.DispatchEvent(1003, bank))
        assert(not GlobalManager.DispatchEvent(1004, VarBank.CreateVarBank()))
        assert(GlobalManager.HasEventListener(1003))
        GlobalManager.RemoveEventListener(1003, handler)
        assert(GlobalManager.DispatchEvent(1003, nil)) -- an emptied list still counts
    )");
    EXPECT_EQ(env().DoString<std::string>("return table.concat(got, ',')"), "42:click");

    // A bank dispatched from the shell reaches the Lua handler.
    env().DoString("GlobalManager.AddEventListener(1003, handler)");
    auto bank = kest::VarBank::CreateVarBank();
    bank->AddInt(7).AddString("open");
    kest::GlobalManager::DispatchEvent(kest::DefineConst::Event_DiapathEvent, bank);
    // The dispatch leaves the bank flagged as destroyed, so the sender should treat it as used up.
    // The handler has read 7 and "open" during the call.
    EXPECT_TRUE(bank->bDestroy);
    EXPECT_EQ(env().DoString<std::string>("return table.concat(got, ',')"), "42:click,7:open");
}

TEST_F(ShellApiTest, RegistryFieldsAndEngineBasicsAreReadable) {
    auto* container = engine::GameObject::Create("Container");
    kest::GlobalManager::container = engine::Ref<engine::GameObject>(container);
    // mSoundMgr is not set here and has to read as nil instead of raising an error. The pcall
    // turns the refused assignment into a false result, so the chunk can go on to Quit.
    env().DoString(R"(
        assert(GlobalManager.container.name == 'Container')
        assert(GlobalManager.mSoundMgr == nil)
        assert(type(Time.deltaTime) == 'number' and type(Time.frameCount) == 'number')
        assert(LuaManager.TotalAppliedMemory > 0)
        local ok = pcall(function() Time.deltaTime = 1 end)
        assert(not ok, 'read-only static property accepted a value')
        Application.Quit(5)
    )");
    EXPECT_TRUE(engine::Application::IsQuitRequested());
    EXPECT_EQ(engine::Application::ExitCode(), 5);
    // The quit request is static state and would otherwise still be set for later tests in this
    // process.
    engine::Application::ResetQuit();
}

TEST_F(ShellApiTest, RegistrationsDescribeTheApiForTheDocs) {
    std::string md = engine::lua::LuaApiDocs::Markdown(env().Api());
    for (const char* name : {"GlobalManager", "AddEventListener", "VarBank", "LuaScript",
                             "SetParameter", "LogTool", "LuaDataManager", "TotalUsedMemory"}) {
        EXPECT_NE(md.find(name), std::string::npos) << name;
    }
}

} // namespace
