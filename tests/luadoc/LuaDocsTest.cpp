/*
 * Checks the Lua documentation generator from two sides. The fixture tests share one set of
 * documents generated from the source tree and compare it with the committed files, a live Lua
 * state and the binding registry. The plain tests hand small registries to the Markdown and
 * annotation writers and search the returned text. Lua states sit in a unique_ptr whose deleter is
 * lua_close, so an ASSERT that leaves a test early still closes them.
 */
#include <lua.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <unistd.h>

#include "engine/lua/LuaApiRegistry.h"
#include "pack/luadoc/LuaDocWriter.h"
#include "pack/luadoc/ScriptInterface.h"

namespace {

namespace fs = std::filesystem;
using kest::LuaDocWriter;

// The documents are generated once per suite and only read by the tests, so the order of the tests
// does not matter.
class LuaDocsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        docs_ = std::make_unique<kest::LuaDocs>(LuaDocWriter::Generate(KEST_SOURCE_DIR));
    }
    static void TearDownTestSuite() { docs_.reset(); }
    static inline std::unique_ptr<kest::LuaDocs> docs_;
};

// The scratch round trip shows that Write and Differences agree with each other, so a difference
// reported in the second half comes from the tree.
TEST_F(LuaDocsTest, CommittedDocumentsMatchTheBindings) {
    // Regenerate into a scratch folder as the tool would, then compare with the tree.
    fs::path scratch = fs::temp_directory_path() / ("kest-luadoc-" + std::to_string(::getpid()));
    // A process id can come round again, so a folder left by an earlier run is cleared before
    // writing.
    fs::remove_all(scratch);
    LuaDocWriter::Write(*docs_, scratch);
    EXPECT_TRUE(LuaDocWriter::Differences(*docs_, scratch).empty());
    fs::remove_all(scratch);

    auto stale = LuaDocWriter::Differences(*docs_, KEST_SOURCE_DIR);
    // ADD_FAILURE does not stop the test, so one run lists all stale files.
    for (const auto& rel : stale) {
        ADD_FAILURE() << rel << " differs from what the bindings generate: run scripts/gen-docs.sh";
    }
}

TEST_F(LuaDocsTest, AnnotationsAreLuaThatDefinesTheRegisteredTables) {
    std::unique_ptr<lua_State, decltype(&lua_close)> L(luaL_newstate(), &lua_close);
    luaL_openlibs(L.get());
    const std::string& text = docs_->annotations;
    // Loading compiles the text and leaves either the chunk or an error message on the stack. The
    // chunk stays there for lua_pcall below to run.
    ASSERT_EQ(luaL_loadbuffer(L.get(), text.data(), text.size(), "=kest.d.lua"), LUA_OK)
        << lua_tostring(L.get(), -1);
    // Running it proves more than parsing: dotted names need their parent tables first.
    ASSERT_EQ(lua_pcall(L.get(), 0, 0, 0), LUA_OK) << lua_tostring(L.get(), -1);

    engine::lua::LuaApiRegistry registry = LuaDocWriter::ShellRegistry();
    // An empty registry would let the loop below pass without checking anything.
    ASSERT_FALSE(registry.classes().empty());
    for (const auto& c : registry.classes()) {
        // The name is pasted in as an expression, so a dotted name is looked up table by table and
        // a missing parent raises an error.
        EXPECT_EQ(luaL_dostring(L.get(), ("return type(" + c.name + ")").c_str()), LUA_OK);
        EXPECT_STREQ(lua_tostring(L.get(), -1), "table") << c.name;
        lua_settop(L.get(), 0);
    }
}

TEST_F(LuaDocsTest, EventTableAgreesWithDefineConst) {
    // The hand-kept event table must name exactly the ids the scripts see in DefineConst.
    engine::lua::LuaApiRegistry registry = LuaDocWriter::ShellRegistry();
    const engine::lua::LuaApiClass* defineConst = registry.FindClass("DefineConst");
    ASSERT_NE(defineConst, nullptr);
    // Maps make the comparison independent of declaration order, and a missing, extra or
    // renumbered id shows up as unequal maps.
    std::map<std::string, std::string> registered;
    for (const auto& m : defineConst->members) {
        if (m.kind == engine::lua::LuaApiMemberKind::Constant) {
            registered[m.name] = m.value;
        }
    }
    std::map<std::string, std::string> documented;
    for (const auto& e : kest::ScriptInterface::Events()) {
        // Registered constants carry their value as text, so the id is converted to decimal text
        // to match.
        documented[e.constName] = std::to_string(e.id);
    }
    EXPECT_EQ(documented, registered);
}

TEST(LuaDocWriterTest, MarkdownKeepsIntroFirstAndNestsTheReference) {
    engine::lua::LuaApiRegistry registry;
    engine::lua::LuaApiClass& c = registry.GetClass("Widget");
    c.doc = "A | piped doc.";
    c.members.push_back({"Size", engine::lua::LuaApiMemberKind::Field, "", {}, nullptr, true, ""});

    std::string md = LuaDocWriter::Markdown(registry, "# Title\n\nHand-written.");
    // rfind with position 0 can match only at the start, so this is a starts-with check.
    EXPECT_EQ(md.rfind("# Title\n\nHand-written.\n", 0), 0u);
    // The search starts at 1 to pass over the title. A "\n## " heading does not match, because the
    // pattern wants a space right after one hash.
    EXPECT_EQ(md.find("\n# ", 1), std::string::npos) << "only the introduction may open a page";
    EXPECT_NE(md.find("\n## Reference\n"), std::string::npos);
    EXPECT_NE(md.find("\n#### `Widget`\n"), std::string::npos);
    // The registry holds only Widget, so this row and the event rows below must come from outside
    // it.
    EXPECT_NE(md.find("| \"NetManager.receiveFromCPP_v2\" | function | `category: integer`"),
              std::string::npos);
    EXPECT_NE(md.find("| 2001 | `Event_RedPointUpdate` | red-point widgets | none (no bank) |"),
              std::string::npos);
    EXPECT_NE(md.find("| 1004 | `Event_GetEventResult` | not dispatched by the shell |"),
              std::string::npos);
}

TEST(LuaDocWriterTest, EntryPointsAreDeclaredAsGlobalKeysWithDots) {
    std::string lua = LuaDocWriter::Annotations(engine::lua::LuaApiRegistry{});
    // The dotted name is a single key of _G, not a path through a NetManager table.
    EXPECT_NE(lua.find("---@type fun(category: integer, id: integer)\n"
                       "_G[\"NetManager.receiveFromCPP_v2\"] = nil\n"),
              std::string::npos);
    EXPECT_NE(lua.find("---@field OnDelayShow? fun()"), std::string::npos);
    // Declaring NetManager as a table would tell authors the shell walks the path.
    EXPECT_EQ(lua.find("NetManager = "), std::string::npos);
}

TEST(LuaDocWriterTest, AnnotationsRenameKeywordParamsAndExposeStaticGetters) {
    using engine::lua::LuaApiMember;
    using engine::lua::LuaApiSignature;
    // The plus sign turns the lambda into a plain function pointer. A type is given as a function
    // that returns its name, or nullptr for no type.
    auto integer = +[] { return std::string("integer"); };
    auto statics = [](std::string name, LuaApiSignature sig) {
        LuaApiMember m;
        m.name = std::move(name);
        m.kind = engine::lua::LuaApiMemberKind::Static;
        m.overloads.push_back(std::move(sig));
        return m;
    };
    engine::lua::LuaApiRegistry registry;
    engine::lua::LuaApiClass& c = registry.GetClass("Hub");
    // Both names are reserved words in Lua, so the annotations would not compile if they were used
    // as they stand.
    c.members.push_back(statics("On", {{{"end", nullptr}, {"function", nullptr}}, {}}));
    // count has a getter alone and must come out read-only, while level has a getter and a setter
    // and must not.
    c.members.push_back(statics("get_count", {{}, {integer}}));
    c.members.push_back(statics("get_level", {{}, {integer}}));
    c.members.push_back(statics("set_level", {{{"v", integer}}, {}}));
    registry.AddFunction("Hub.util.Each").overloads.push_back({{{"in", nullptr}}, {}});

    std::string lua = LuaDocWriter::Annotations(registry);
    std::unique_ptr<lua_State, decltype(&lua_close)> L(luaL_newstate(), &lua_close);
    // Compiling is enough here, since a reserved word left as a parameter name is a syntax error.
    ASSERT_EQ(luaL_loadbuffer(L.get(), lua.data(), lua.size(), "=fixture"), LUA_OK)
        << lua_tostring(L.get(), -1);
    EXPECT_NE(lua.find("function Hub.On(end_, function_) end"), std::string::npos);
    EXPECT_NE(lua.find("function Hub.util.Each(in_) end"), std::string::npos) << lua;
    EXPECT_NE(lua.find("---@field count integer (read-only)\n"), std::string::npos);
    EXPECT_NE(lua.find("---@field level integer\n"), std::string::npos) << lua;
}

TEST(LuaDocWriterTest, MissingIntroductionIsAnError) {
    EXPECT_THROW(LuaDocWriter::Generate("/nonexistent-kest-root"), std::runtime_error);
}

} // namespace
