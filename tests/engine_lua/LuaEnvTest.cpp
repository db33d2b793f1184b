/*
 * Tests the Lua environment together with its table and function handles: running chunks, finding
 * modules, releasing handles, closing, counting memory, printing and reporting errors. The tests
 * each create their own environment. A handle occupies a registry slot that is freed at Tick() and
 * not when the handle goes away, so the order of scopes and calls matters in the handle and
 * disposal tests. Errors raised in Lua are expected to reach C++ as LuaException, and several
 * tests check that the Lua stack is empty afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Debug.h"
#include "engine/lua/Lua.h"

using namespace engine::lua;

namespace {

// Gives loaders the byte vector they have to return. No terminating zero is added.
std::vector<std::uint8_t> Bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// The name appears in front of the line number in error texts, so a test can check where an error
// was raised.
std::string ErrorOf(LuaEnv& env, std::string_view chunk, std::string_view name = "chunk") {
    try {
        env.DoString(chunk, name);
    } catch (const LuaException& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

TEST(LuaEnv, ErrorsCarryChunkNameAndTraceback) {
    LuaEnv env;
    std::string runtime = ErrorOf(env, "local function f() error('boom') end\nf()", "MyChunk");
    EXPECT_NE(runtime.find("MyChunk:1: boom"), std::string::npos) << runtime;
    EXPECT_NE(runtime.find("stack traceback:"), std::string::npos) << runtime;
    EXPECT_NE(runtime.find("MyChunk:2"), std::string::npos) << runtime;

    // Fails while compiling, before a line has run, and is still reported with the chunk name and
    // line.
    std::string syntax = ErrorOf(env, "x = = 1", "Broken");
    EXPECT_NE(syntax.find("Broken:1:"), std::string::npos) << syntax;

    // A non-string error value is described, not lost.
    EXPECT_NE(ErrorOf(env, "error({})").find("error object is a table value"), std::string::npos);
    // The environment stays usable after errors.
    EXPECT_EQ(env.DoString<int>("return 40 + 2"), 42);
}

TEST(LuaEnv, EnvironmentTableFallsBackToGlobals) {
    LuaEnv env;
    LuaTable scope = env.NewTable();
    LuaTable meta = env.NewTable();
    // Reads that miss in scope go on to the globals, which is how the chunk finds math. Writes are
    // not redirected and stay in scope.
    meta.Set("__index", env.Global());
    scope.SetMetaTable(meta);

    env.DoString("x = 5; y = math.floor(2.5); function Update() return x * 2 end", "Scoped", scope);
    EXPECT_EQ(scope.Get<int>("x"), 5);
    EXPECT_EQ(scope.Get<int>("y"), 2);
    // The assignment to x went to scope only, so the global is absent and reads as an empty
    // optional.
    EXPECT_FALSE(env.Global().Get<std::optional<int>>("x").has_value());
    // The function keeps the environment it was created in, so it finds x there and returns 5 * 2
    // = 10 although the call comes from outside.
    EXPECT_EQ(scope.Get<LuaFunction>("Update").Call<int>(), 10);
    EXPECT_FALSE(env.Global().Get<LuaFunction>("Update").valid());
}

TEST(LuaEnv, LoaderMayRenameModuleAndNameBecomesChunkName) {
    LuaEnv env;
    std::vector<std::string> asked;
    // The name is passed by reference, so a loader can replace it. An empty result means that this
    // loader does not have the module.
    env.AddLoader([&](std::string& name) -> std::optional<std::vector<std::uint8_t>> {
        asked.push_back(name);
        if (name != "ui.main") {
            return std::nullopt;
        }
        // Changes only the chunk name seen in error texts. The module itself still receives the
        // requested name 'ui.main' through its varargs.
        name = "UI/Main.lua";
        // The function fail is on the second line of this source, which gives the UI/Main.lua:2
        // expected below.
        return Bytes("local m = { loadedAs = ... }\nfunction m.fail() error('bad') end\nreturn m");
    });
    env.AddLoader([&](std::string& name) -> std::optional<std::vector<std::uint8_t>> {
        if (name == "second") {
            return Bytes("return 'from second'");
        }
        return std::nullopt;
    });

    env.DoString("m = require 'ui.main'");
    EXPECT_EQ(env.Global().GetInPath<std::string>("m.loadedAs"), "ui.main");
    std::string err = ErrorOf(env, "m.fail()");
    EXPECT_NE(err.find("UI/Main.lua:2: bad"), std::string::npos) << err;

    // The first loader declines, the next one serves.
    EXPECT_EQ(env.DoString<std::string>("return require 'second'"), "from second");

    std::string missing = ErrorOf(env, "require 'nowhere'");
    EXPECT_NE(missing.find("module 'nowhere' not found"), std::string::npos) << missing;
    EXPECT_NE(missing.find("no custom loader found 'nowhere'"), std::string::npos) << missing;
    // The name is recorded before the loader replaces it, so this is the name as require asked for
    // it.
    EXPECT_EQ(asked.front(), "ui.main");
}

TEST(LuaEnv, LoaderFailuresBecomeLuaErrors) {
    LuaEnv env;
    env.AddLoader([](std::string& name) -> std::optional<std::vector<std::uint8_t>> {
        if (name == "throws") {
            // The exception must not pass through Lua's own frames. It becomes a Lua error that
            // require raises and DoString() reports.
            throw std::runtime_error("store unavailable");
        }
        if (name == "broken") {
            // The module is found but does not compile, which is reported differently from a
            // module that no loader knows.
            return Bytes("return (");
        }
        return std::nullopt;
    });
    EXPECT_NE(ErrorOf(env, "require 'throws'").find("store unavailable"), std::string::npos);
    std::string broken = ErrorOf(env, "require 'broken'");
    EXPECT_NE(broken.find("error loading module 'broken'"), std::string::npos) << broken;
    EXPECT_NE(broken.find("broken:1:"), std::string::npos) << broken;
}

TEST(LuaEnv, LuaLoaderPushesTheChunkItself) {
    LuaEnv env;
    env.AddLuaLoader([](lua_State* L, std::string& name) {
        if (name != "native") {
            return false;
        }
        // A loader of this kind leaves the compiled chunk on the Lua stack and returns true, and
        // require then runs it. When it returns false it has pushed nothing.
        luaL_loadstring(L, "return 7");
        return true;
    });
    EXPECT_EQ(env.DoString<int>("return require 'native'"), 7);
}

TEST(LuaEnv, BinaryChunksAreRefusedUnlessEnabled) {
    LuaEnv env;
    std::string bytecode = env.DoString<std::string>("return string.dump(function() return 3 end)");
    // By default only source text is accepted. The mode "bt" allows binary and text chunks, and
    // then the same bytes run.
    EXPECT_THROW(env.DoString<int>(bytecode, "bin"), LuaException);
    env.SetChunkMode("bt");
    EXPECT_EQ(env.DoString<int>(bytecode, "bin"), 3);
}

TEST(LuaEnv, DroppedHandlesAreReleasedOnlyAtTick) {
    LuaEnv env;
    lua_State* L = env.L();
    env.DoString("T = {} F = function() return 1 end");
    LuaTable g = env.Global();
    // Clears releases still waiting from the calls above, so that the one remaining reference is
    // the slot of g.
    env.Tick();
    std::size_t baseline = env.ReferenceCount();
    EXPECT_EQ(baseline, 1u);

    int tableRef = LUA_NOREF;
    {
        LuaTable t = g.Get<LuaTable>("T");
        LuaTable copy = t; // copies share one registry slot
        LuaFunction f = g.Get<LuaFunction>("F");
        tableRef = t.ref();
        // Three handles use two slots, because copy shares the slot of t.
        EXPECT_EQ(env.ReferenceCount(), baseline + 2);
    }
    // Leaving the scope only queues the two slots. They still count as references, and the table
    // can still be read from its slot.
    EXPECT_EQ(env.PendingReleaseCount(), 2u);
    EXPECT_EQ(env.ReferenceCount(), baseline + 2);
    EXPECT_EQ(lua_rawgeti(L, LUA_REGISTRYINDEX, tableRef), LUA_TTABLE);
    lua_pop(L, 1);

    env.Tick();
    EXPECT_EQ(env.PendingReleaseCount(), 0u);
    EXPECT_EQ(env.ReferenceCount(), baseline);
    // Tick() has given the slot back, so it no longer holds the table. The value read is popped to
    // keep the stack balanced.
    EXPECT_NE(lua_rawgeti(L, LUA_REGISTRYINDEX, tableRef), LUA_TTABLE);
    lua_pop(L, 1);
}

TEST(LuaEnv, ForcedDisposalClosesDespiteLiveHandles) {
    // Held by pointer so that the environment can be destroyed before the handles declared after
    // it.
    auto env = std::make_unique<LuaEnv>();
    env->DoString("function F() return 1 end");
    LuaFunction f = env->Global().Get<LuaFunction>("F");
    // The callback refers to the same Lua function and stays usable apart from f, so it is checked
    // separately after closing.
    std::function<int()> callback = f.Cast<int()>();
    EXPECT_EQ(callback(), 1);

    // Without force, closing is refused while handles are alive, and the refusal must leave the
    // environment fully usable.
    EXPECT_THROW(env->Dispose(false), LuaException);
    EXPECT_FALSE(env->IsDisposed());
    EXPECT_EQ(f.Call<int>(), 1);

    // Closes it in spite of the live handles. From here on, using them must throw and not reach
    // into the closed state.
    env->Dispose(true);
    EXPECT_TRUE(env->IsDisposed());
    EXPECT_THROW(f.Call<int>(), LuaException);
    EXPECT_THROW(callback(), LuaException);
    EXPECT_THROW(env->DoString("return 1"), LuaException);
    env.reset();
    f = LuaFunction(); // dropping a handle of a closed environment is harmless
    callback = nullptr;
}

TEST(LuaEnv, DisposeWithoutHandlesSucceeds) {
    LuaEnv env;
    { LuaTable g = env.Global(); }
    // The handle is gone but no Tick() has run since, so its release may still be queued. That
    // must not count as a live handle.
    env.Dispose(false);
    EXPECT_TRUE(env.IsDisposed());
}

TEST(LuaEnv, MemoryCountersFollowAllocations) {
    LuaEnv env;
    // Collecting first removes leftovers of the setup, which would otherwise blur the comparison
    // with the later values.
    env.FullGc();
    std::size_t used0 = env.UsedMemory();
    EXPECT_GE(env.AppliedMemory(), used0);
    EXPECT_EQ(env.GetUsedMemoryKB(),
              env.DoString<int>("return math.floor(collectgarbage('count'))"));

    env.DoString("big = {} for i = 1, 100000 do big[i] = i end");
    std::size_t used1 = env.UsedMemory();
    // The limit of 1000 KB is about 10 bytes for each of the 100000 entries, far more than small
    // side allocations would add.
    EXPECT_GT(used1, used0 + 1000 * 1024);
    EXPECT_GE(env.AppliedMemory(), used1);
    EXPECT_GE(env.GetAppliedMemoryKB(), env.GetUsedMemoryKB());

    env.DoString("big = nil");
    env.FullGc();
    // The table must be unreachable before the collection, or its memory would still be counted.
    EXPECT_LT(env.UsedMemory(), used1 - 1000 * 1024);
    EXPECT_LT(env.AppliedMemory(), used1);
}

TEST(LuaEnv, PrintJoinsValuesAndGoesToTheSink) {
    LuaEnv env;
    // Replaces Lua's own print, so the output goes through the environment.
    env.Global().Set("print", &LuaEnv::NativePrint);
    {
        // With no sink set, the text goes to the engine console. The values are joined with a bar,
        // not with the tab that Lua's print uses.
        engine::ConsoleCapture console;
        env.DoString("print('hello', 'world')");
        EXPECT_TRUE(console.Contains("hello|world"));
    }
    std::vector<std::string> lines;
    env.SetPrintSink([&](std::string_view text) { lines.emplace_back(text); });
    env.DoString(
        "print('a', 1, nil, true, 2.5, setmetatable({}, {__tostring = function() return 'T' end}))"
        " print()");
    // A print without arguments still sends one empty line, so two lines arrive.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "a|1|nil|true|2.5|T");
    EXPECT_EQ(lines[1], "");

    // The sink is called from inside a Lua call, so its exception has to be turned into a Lua
    // error first.
    env.SetPrintSink([](std::string_view) { throw std::runtime_error("log full"); });
    EXPECT_NE(ErrorOf(env, "print('x')").find("log full"), std::string::npos);
}

TEST(LuaEnv, JitSwitchIsANoOp) {
    LuaEnv env;
    // The chunk does nothing if there is no jit table, so scripts with this guard run either way.
    EXPECT_NO_THROW(env.DoString("if jit then jit.off() jit.flush() end", "chunk"));
}

TEST(LuaTable, KeysPathsAndMetamethods) {
    LuaEnv env;
    env.DoString(R"(
        NetManager = { receiveFromCPP_v2 = function(c, id) return c * 1000 + id end }
        _G["KestHttp.dispatchHttpState"] = function() return 'flat' end
        Strict = setmetatable({}, { __index = function(_, k) error('no field ' .. k) end })
    )");
    LuaTable g = env.Global();
    // GetInPath() splits the text at the dots and goes from table to table. The call then gives 3
    // * 1000 + 7 = 3007.
    auto viaPath = g.GetInPath<LuaFunction>("NetManager.receiveFromCPP_v2");
    EXPECT_EQ(viaPath.Call<int>(3, 7), 3007);
    // A dotted text is also an ordinary key of its own.
    EXPECT_EQ(g.Get<LuaFunction>("KestHttp.dispatchHttpState").Call<std::string>(), "flat");
    // Get() does not split, and no single key has this name, so the handle is empty.
    EXPECT_FALSE(g.Get<LuaFunction>("NetManager.receiveFromCPP_v2").valid());
    EXPECT_FALSE(g.GetInPath<LuaFunction>("Missing.deeper.fn").valid());
    // The path goes on through a function, which has no fields to read. That gives an empty
    // handle, not an exception.
    EXPECT_FALSE(g.GetInPath<LuaFunction>("NetManager.receiveFromCPP_v2.x").valid());

    // The tables A and B do not exist yet and are created on the way.
    g.SetInPath("A.B.c", 5);
    EXPECT_EQ(env.DoString<int>("return A.B.c"), 5);
    // Here c is the number 5, and a path cannot continue through it.
    EXPECT_THROW(g.SetInPath("A.B.c.d", 1), LuaException);

    // A raising __index surfaces as LuaException, not as a longjmp.
    try {
        g.Get<LuaTable>("Strict").Get<int>("x");
        FAIL() << "no exception";
    } catch (const LuaException& e) {
        EXPECT_NE(std::string(e.what()).find("no field x"), std::string::npos);
    }
    // Wrong types are reported, nil reads as empty optionals and handles.
    EXPECT_THROW(g.Get<int>("NetManager"), LuaException);
    EXPECT_FALSE(g.Get<std::optional<int>>("Nope").has_value());
    EXPECT_TRUE(g.ContainsKey("NetManager"));

    LuaTable t = env.NewTable();
    t.Set(1, "one");
    t.Set(2, "two");
    t.Set("k", "v");
    // Only the entries 1 and 2 form a sequence, so the key "k" does not count.
    EXPECT_EQ(t.Length(), 2u);
    int pairs = 0;
    // Integer keys are converted to text, so 1 arrives as "1". Lua does not promise an order, so
    // the check accepts the pairs in whatever order they come, and the counter shows that there
    // were three.
    t.ForEach<std::string, std::string>([&](const std::string& k, const std::string& v) {
        ++pairs;
        EXPECT_TRUE((k == "1" && v == "one") || (k == "2" && v == "two") || (k == "k" && v == "v"))
            << k;
    });
    EXPECT_EQ(pairs, 3);
    EXPECT_EQ(lua_gettop(env.L()), 0);
}

TEST(LuaFunction, TypedCallbacksAndResults) {
    LuaEnv env;
    env.DoString(R"(
        got = {}
        function onFrame(category, id) got[#got + 1] = category .. ':' .. id end
        function pair(a, b) return a + b, tostring(a) .. b end
        function fails() local t = nil; return t.x end
    )");
    LuaTable g = env.Global();
    // The edge values show that the types survive the crossing: 255 stays unsigned and -2 keeps
    // its sign.
    auto onFrame = g.Get<LuaFunction>("onFrame").Cast<void(std::uint8_t, std::int16_t)>();
    onFrame(3, -2);
    onFrame(255, 1001);
    EXPECT_EQ(env.DoString<std::string>("return table.concat(got, ',')"), "3:-2,255:1001");

    // A tuple collects several results. Here they are 2 + 40 = 42 and the texts "2" and "40"
    // joined to "240".
    auto [sum, text] = g.Get<LuaFunction>("pair").Call<std::tuple<int, std::string>>(2, 40);
    EXPECT_EQ(sum, 42);
    EXPECT_EQ(text, "240");

    try {
        g.Get<LuaFunction>("fails").Call();
        FAIL() << "no exception";
    } catch (const LuaException& e) {
        std::string msg = e.what();
        EXPECT_NE(msg.find("chunk:5: attempt to index a nil value"), std::string::npos) << msg;
        EXPECT_NE(msg.find("stack traceback:"), std::string::npos) << msg;
        EXPECT_NE(msg.find("in function 'fails'"), std::string::npos) << msg;
    }
    // A result of the wrong type is an error, and the stack is left balanced.
    EXPECT_THROW(g.Get<LuaFunction>("pair").Call<LuaTable>(1, 2), LuaException);
    EXPECT_EQ(lua_gettop(env.L()), 0);

    // Casting an empty handle gives an empty callback that tests as false, so a caller can check
    // for a missing function before calling it.
    EXPECT_FALSE(g.Get<LuaFunction>("absent").Cast<void(int)>());
}
