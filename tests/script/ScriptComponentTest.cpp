/*
 * Steps engine frames over LuaScript components and checks how LuaManager walks them: which ones
 * register, in what order they update, and what disabling, destroying or failing scripts do to the
 * walk. Many of the scripts append their name to a shared Lua list that Calls() returns joined by
 * commas, so an expected text such as B,C,A is the order of the walk itself. Other tests cover the
 * delayed show, bound variables, scripts taken from a sheet, and components created while there is
 * no environment.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "ScriptFixture.h"
#include "boot/GlobalManager.h"
#include "engine/core/Debug.h"
#include "engine/core/SceneDescription.h"
#include "script/LuaDataManager.h"

using kest::LuaManager;
using kest::LuaScript;

namespace {

// Each script appends its name to the global list `calls` in Update.
std::string Recorder(const std::string& name) {
    // A chunk's own globals land in its private table, so the list is reached through _G. A plain
    // assignment would give each script a list of its own.
    return "function Update() _G.calls = _G.calls or {}; table.insert(_G.calls, '" + name +
           "') end";
}

class ScriptComponentTest : public ScriptFixture {};

TEST_F(ScriptComponentTest, SortedWalkRunsLowerOrdersFirstAndLaterEqualsBeforeEarlier) {
    AddScript("A", Recorder("A"), 5);
    AddScript("B", Recorder("B"), 1);
    AddScript("C", Recorder("C"), 5);
    engine::Engine::Step(0.1f);
    // B has order 1 and goes first. A and C tie at 5, and among equals the one added later runs
    // first, so C comes before A.
    EXPECT_EQ(Calls(), "B,C,A");
}

TEST_F(ScriptComponentTest, DestroyedScriptsLeaveTheListAndDisabledOnesWait) {
    LuaScript* a = AddScript("A", Recorder("A"));
    LuaScript* b = AddScript("B", Recorder("B"));
    AddScript("C", Recorder("C"));
    engine::Engine::Step(0.1f);
    ASSERT_EQ(LuaManager::updateBehaviours.size(), 3u);

    engine::Object::Destroy(a->gameObject());
    b->set_enabled(false);
    env().DoString("calls = {}");
    // Destruction takes effect at the end of the frame, so this step is not judged. The list is
    // emptied again and the next step is the one that counts.
    engine::Engine::Step(0.1f); // a goes at the end of this frame
    env().DoString("calls = {}");
    engine::Engine::Step(0.1f);
    EXPECT_EQ(Calls(), "C");
    // B and C remain: a disabled script is passed over but keeps its entry, while a destroyed one
    // loses it.
    EXPECT_EQ(LuaManager::updateBehaviours.size(), 2u);

    b->set_enabled(true);
    env().DoString("calls = {}");
    engine::Engine::Step(0.1f);
    EXPECT_EQ(Calls(), "C,B");
}

TEST_F(ScriptComponentTest, ActivationChangesMadeDuringTheWalkApplyToTheSameWalk) {
    auto* parent = engine::GameObject::Create("Parent");
    auto* child = engine::GameObject::Create("B");
    child->transform()->SetParent(parent->transform());
    AddScript("B", Recorder("B"), 1, child);
    // The chunk defines Update twice. The second version keeps the recorder as a local, calls it
    // first and then switches the target, so A is recorded before the change takes effect.
    AddScript("A", Recorder("A") + " local update = Update function Update() update() "
                                   "if target then target:SetActive(wanted) target = nil end end");
    engine::Engine::Step(0.1f);
    EXPECT_EQ(Calls(), "A,B");

    struct Case {
        bool wanted;
        const char* calls;
    };
    // A runs before B in each walk. With false, A switches off Parent and B, its child, is skipped
    // in the same frame, giving A. With true, Parent is back on before the walk reaches B, giving
    // A,B.
    for (const Case& c : {Case{false, "A"}, Case{true, "A,B"}}) {
        SCOPED_TRACE(c.wanted);
        env().Global().Set("target", parent);
        env().Global().Set("wanted", c.wanted);
        env().DoString("calls = {}");
        engine::Engine::Step(0.1f);
        EXPECT_EQ(Calls(), c.calls);
    }
    // Being switched off through the parent did not cost B its registration.
    EXPECT_EQ(LuaManager::updateBehaviours.size(), 2u);
}

TEST_F(ScriptComponentTest, ScriptsCreatedAfterOthersWereDestroyedKeepTheirOwnState) {
    engine::Object::Destroy(AddScript("Old1", Recorder("Old1"))->gameObject());
    engine::Object::Destroy(AddScript("Old2", Recorder("Old2"))->gameObject());
    engine::Engine::StepFrames(2, 0.1f);
    // The test is about reusing a list that has held other scripts, so the old entries have to be
    // gone before new ones are added.
    ASSERT_TRUE(LuaManager::updateBehaviours.empty());

    AddScript("D", Recorder("D"));
    LuaScript* e = AddScript("E", Recorder("E"));
    AddScript("F", Recorder("F"));
    env().DoString("calls = {}");
    engine::Engine::Step(0.1f);
    EXPECT_EQ(Calls(), "F,E,D");
    // Only E may fall silent. If a new script had picked up state left by a destroyed one, the
    // wrong name would be missing below.
    e->set_enabled(false);
    env().DoString("calls = {}");
    engine::Engine::Step(0.1f);
    EXPECT_EQ(Calls(), "F,D");
}

TEST_F(ScriptComponentTest, UpdateCallbacksSetFromTheHostRunWhileEnabledAndErrorsAreLogged) {
    LuaScript* s = AddScript("Native", "");
    int calls = 0;
    // The chunk is empty, so the script has an update only because the host sets one here, before
    // the first frame.
    s->luaUpdate = [&calls] {
        if (++calls == 3) {
            throw std::runtime_error("native update failed");
        }
    };
    AddScript("After", Recorder("After"), 1);
    engine::Engine::Step(0.1f);
    s->set_enabled(false);
    engine::Engine::Step(0.1f);
    s->set_enabled(true);
    engine::Engine::StepFrames(2, 0.1f);
    // One call in the first frame, none while disabled, then two more; the third throws. After
    // still runs in all four frames, including the one with the error.
    EXPECT_EQ(calls, 3);
    EXPECT_TRUE(Logged("E:native update failed"));
    EXPECT_EQ(Calls(), "After,After,After,After");
}

TEST_F(ScriptComponentTest, RegistrationFollowsTheFunctionsTheChunkDefines) {
    AddScript("OnlyUpdate", "function Update() end");
    AddScript("OnlyLate", "function LateUpdate() _G.calls = {'late'} end");
    AddScript("Neither", "function Start() end");
    engine::Engine::Step(0.1f);
    // OnlyLate is listed here too, although it defines no Update. Start alone does not register a
    // script.
    EXPECT_EQ(LuaManager::updateBehaviours.size(), 2u);
    EXPECT_EQ(Calls(), "late");
}

TEST_F(ScriptComponentTest, DelayedShowFiresOnceInTheFourthPassOfTenthSecondFrames) {
    LuaScript* s =
        AddScript("D", "count = 0 function OnDelayShow() count = count + 1 "
                       "_G.calls = _G.calls or {} table.insert(_G.calls, tostring(pass)) end");
    env().DoString("pass = 0");
    for (int i = 1; i <= 8; ++i) {
        // pass is a global raised before each step, so the script records the number of the frame
        // in which it fires.
        env().DoString("pass = pass + 1");
        engine::Engine::Step(0.1f);
        if (i == 5) {
            // By the fifth frame the show has fired. Switching the script off and on must not arm
            // it again for the three frames left.
            s->set_enabled(false);
            s->set_enabled(true);
        }
    }
    EXPECT_EQ(Calls(), "4");
    EXPECT_EQ(s->scriptData().Get<int>("count"), 1);
    EXPECT_TRUE(LuaManager::delayBehaviours.empty());
}

TEST_F(ScriptComponentTest, NeighboursInTheDelayListFireInTheSameFrame) {
    const char* chunk = "function OnDelayShow() _G.calls = _G.calls or {} table.insert(_G.calls, "
                        "self.gameObject.name) end";
    AddScript("X", chunk);
    AddScript("Y", chunk);
    AddScript("Z", "function OnDelayShow() end")->delayTime = 5;
    engine::Engine::StepFrames(4, 0.1f);
    // X and Y come due together. An entry that leaves the list as it fires must not make the walk
    // skip its neighbour.
    EXPECT_EQ(Calls(), "X,Y");
    // Z waits 5 seconds and only 0.4 have passed, so it is the one entry left.
    EXPECT_EQ(LuaManager::delayBehaviours.size(), 1u);
}

TEST_F(ScriptComponentTest, ErrorInStartIsLoggedAndTheScriptStillRegisters) {
    AddScript("Bad", "function Start() error('start failed') end " + Recorder("Bad"));
    engine::Engine::Step(0.1f);
    EXPECT_TRUE(Logged("E:"));
    EXPECT_TRUE(Logged("start failed"));
    // The update already runs in the frame in which Start failed, so the error does not even delay
    // it.
    EXPECT_EQ(Calls(), "Bad");
    engine::Engine::Step(0.1f);
    EXPECT_EQ(Calls(), "Bad,Bad");
}

TEST_F(ScriptComponentTest, ErrorInOneUpdateDoesNotStopTheWalk) {
    AddScript("A", "function Update() error('boom') end", 0);
    AddScript("B", Recorder("B"), 1);
    engine::Engine::StepFrames(2, 0.1f);
    // An error in a script's Update costs only that script its turn. An exception from a
    // LuaManager update subscriber, by contrast, ends the work of the whole frame.
    EXPECT_EQ(Calls(), "B,B");
    EXPECT_TRUE(Logged("boom"));
}

TEST_F(ScriptComponentTest, PrivateTableFallsBackToGlobalsAndParametersOverrideVariables) {
    env().DoString("shared = 'from global'");
    auto* go = engine::GameObject::Create("Panel");
    // The object is switched off before the component is added, so the chunk does not run until
    // SetActive(true) below. By then the variables, the parameter and the script are all in place.
    go->SetActive(false);
    auto* icon = engine::GameObject::Create("IconObject");
    auto* s = go->AddComponent<LuaScript>();
    s->bindVariables.push_back({"icon", engine::Ref<engine::Object>(icon)});
    s->bindVariables.push_back({"target", engine::Ref<engine::Object>(icon)});
    // icon now has both a bound object and a parameter, and the parameter wins. target has only
    // the binding, so the chunk sees the object.
    s->SetParameter("icon", "icon.png");
    const std::string chunk =
        "seen = shared; mine = 1; selfName = self.gameObject.name; targetName = target.name";
    s->bindScript = std::make_shared<engine::TextAsset>(
        "Panel", std::vector<std::uint8_t>(chunk.begin(), chunk.end()));
    go->SetActive(true);

    auto t = s->scriptData();
    EXPECT_EQ(t.Get<std::string>("icon"), "icon.png");
    EXPECT_EQ(t.Get<std::string>("seen"), "from global");
    EXPECT_EQ(t.Get<std::string>("selfName"), "Panel");
    EXPECT_EQ(t.Get<std::string>("targetName"), "IconObject");
    EXPECT_EQ(env().DoString<std::optional<int>>("return mine"), std::nullopt)
        << "chunk globals stay private";
}

// Prefabs bind variables by reference to other objects of the same description.
TEST_F(ScriptComponentTest, DescriptionsBindVariablesByReference) {
    // The capture has to exist before Build, or a complaint about the reference would be missed.
    engine::ConsoleCapture console;
    // The reference is a path from the root object, and it names a child that the description
    // lists after the component using it.
    auto desc = engine::ValueFromJson(boost::json::parse(R"({"objects": [{
        "name": "Login",
        "components": [{"type": "LuaScript", "fields": {"bindVariables": [
            {"name": "button", "value": {"$ref": "Login/Ok"}}]}}],
        "children": [{"name": "Ok"}]}]})"));
    auto roots = engine::SceneDescription::Build(desc);
    ASSERT_EQ(roots.size(), 1u);
    auto* script = roots[0]->GetComponent<LuaScript>();
    ASSERT_NE(script, nullptr);
    ASSERT_EQ(script->bindVariables.size(), 1u);
    EXPECT_EQ(script->bindVariables[0].name, "button");
    ASSERT_TRUE(script->bindVariables[0].value);
    EXPECT_EQ(script->bindVariables[0].value->name(), "Ok");
    EXPECT_FALSE(console.Contains("bad value"));
}

TEST_F(ScriptComponentTest, SheetEntryByKeyRunsInsteadOfTheAssetBytes) {
    auto sheet = std::make_shared<kest::LuaScriptsSheet>();
    const std::string fromSheet = "origin = 'sheet'";
    // The entry's key is in lower case while the script is named UIMain, so the match does not
    // depend on the case of the script's name.
    sheet->list.push_back({"uimain", "ui.main", {fromSheet.begin(), fromSheet.end()}});
    auto* store = engine::GameObject::Create("Store")->AddComponent<kest::LuaDataManager>();
    store->SetSheet(sheet);
    // The store has to be in place before AddScript, as the source is chosen when the script runs
    // its chunk.
    kest::GlobalManager::mLuaDataManager = engine::Ref<kest::LuaDataManager>(store);

    LuaScript* s = AddScript("UIMain", "origin = 'asset'");
    EXPECT_EQ(s->scriptData().Get<std::string>("origin"), "sheet");
    // A name without an entry in the sheet falls back to the bytes of its own asset.
    LuaScript* other = AddScript("Other", "origin = 'asset'");
    EXPECT_EQ(other->scriptData().Get<std::string>("origin"), "asset");
}

TEST_F(ScriptComponentTest, LifecycleFunctionsRunAtTheirMoments) {
    LuaScript* s = AddScript("L", R"(
        calls = {}
        local function add(x) table.insert(calls, x) end
        function Awake() add('Awake') end
        function OnShow() add('OnShow') end
        function Start() add('Start') end
        function OnHide() add('OnHide') end
        function OnDestroy() add('OnDestroy') end
    )");
    engine::Engine::Step(0.1f);
    s->gameObject()->SetActive(false);
    // The list is private to the chunk, so Calls() cannot see it. Taking the table before the
    // object is destroyed keeps it readable afterwards, when OnDestroy has added its entry.
    auto table = s->scriptData();
    engine::Object::Destroy(s->gameObject());
    engine::Engine::Step(0.1f);
    std::string out;
    table.Get<engine::lua::LuaTable>("calls").ForEach<int, std::string>(
        [&](int, const std::string& v) { out += (out.empty() ? "" : ",") + v; });
    EXPECT_EQ(out, "Awake,OnShow,Start,OnHide,OnDestroy");
}

TEST_F(ScriptComponentTest, ComponentCreatedWithoutEnvironmentStaysInert) {
    engine::Engine::Reset(); // disposes the environment
    ASSERT_EQ(LuaManager::LuaEnv(), nullptr);
    LuaScript* s =
        AddScript("Inert", "function Start() error('must not run') end function Update() end");
    // An environment that appears later does not revive the component: its Start does not run and
    // it is not registered.
    LuaManager::Initialize();
    engine::Engine::StepFrames(2, 0.1f);
    EXPECT_TRUE(LuaManager::updateBehaviours.empty());
    EXPECT_FALSE(Logged("must not run"));
    EXPECT_TRUE(s->scriptData().valid()) << "reading scriptData builds the table later";
}

TEST_F(ScriptComponentTest, ChunkThatFailsToCompileLeavesATableWithoutFunctions) {
    LuaScript* s = AddScript("Broken", "function Update( end");
    engine::Engine::Step(0.1f);
    // A syntax error still leaves the script with a valid table, but as no function was defined
    // there is nothing to register for updates.
    EXPECT_TRUE(s->bindTable.valid());
    EXPECT_FALSE(s->luaUpdate);
    EXPECT_TRUE(LuaManager::updateBehaviours.empty());
}

} // namespace
