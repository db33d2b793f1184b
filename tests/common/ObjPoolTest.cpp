/*
 * Pins down the behaviour of an id-keyed object pool and of a reuse pool. The first gives each
 * stored object a rising id and logs an error when asked for one it does not hold. The second
 * builds units through a creator callback, queues units that are pushed back and runs hooks at
 * each stage of a unit's life. Recorder logs those hooks in order, so a test can compare the whole
 * sequence at once.
 */
#include "common/ObjPool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/Debug.h"

namespace kest {
namespace {

TEST(ObjPool, IdsStartAtOneAndAreNeverReused) {
    ObjPool<std::string> pool;
    EXPECT_EQ(pool.AddObj("a"), 1u);
    EXPECT_EQ(pool.AddObj("b"), 2u);
    EXPECT_EQ(pool.count(), 2u);
    EXPECT_EQ(pool.RemoveObj(1), "a");
    EXPECT_EQ(pool.count(), 1u);
    EXPECT_EQ(pool.AddObj("c"), 3u);
    EXPECT_TRUE(pool.CheckObj(2));
    EXPECT_FALSE(pool.CheckObj(1));
    EXPECT_EQ(pool.GetObj(3), "c");
    // The first colon on each line is the full-width character, so an ASCII one would not match.
    EXPECT_EQ(pool.DebugInfo(), "  DebugObjInfo：  size: 2\n"
                                "  DebugObjInfo： 2 => b\n"
                                "  DebugObjInfo： 3 => c\n");
}

TEST(ObjPool, MissingIdsLogAndGiveNone) {
    ObjPool<std::string> pool;
    pool.AddObj("a");
    pool.RemoveObj(1);
    // Capture starts after the setup calls, and each of the two failing lookups below must log
    // exactly one line.
    engine::ConsoleCapture console;
    EXPECT_EQ(pool.GetObj(1), "");
    EXPECT_EQ(pool.RemoveObj(7), "");
    EXPECT_EQ(pool.count(), 0u); // a failed remove does not count down
    auto lines = console.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].type, engine::LogType::Error);
    EXPECT_EQ(lines[0].text, "can't get objid1");
    EXPECT_EQ(lines[1].text, "can't get objid7");
}

// The hooks capture this, so a Recorder must stay where it was built: in a copy they would still
// write to the first one's calls.
struct Recorder {
    std::vector<std::string> calls;
    ObjPoolReusePool<int> pool;

    Recorder() {
        using Unit = ObjPoolReusePool<int>::Unit;
        auto note = [this](const char* what) {
            return [this, what](const Unit& u) {
                calls.push_back(std::string(what) + std::to_string(u->instanceId));
            };
        };
        pool.Init(
            [](const std::vector<std::any>& args) {
                auto u = std::make_shared<PoolUnit<int>>();
                // args is the list given to Init after the creator, so each new unit starts with
                // obj 5.
                u->obj = std::any_cast<int>(args.at(0));
                return u;
            },
            {std::any(5)}, note("init"), note("enable"), note("disable"), note("destroy"));
    }
};

TEST(ObjPoolReusePool, CreatesThenReusesOldestFirst) {
    Recorder r;
    EXPECT_TRUE(r.pool.proxyLifefunc);
    auto a = r.pool.PopEntry();
    auto b = r.pool.PopEntry();
    EXPECT_EQ(a->instanceId, 1u);
    EXPECT_EQ(b->instanceId, 2u);
    EXPECT_EQ(a->obj, 5);
    EXPECT_TRUE(r.pool.PushEntry(a));
    EXPECT_TRUE(r.pool.PushEntry(b));
    EXPECT_EQ(r.pool.count(), 2u);
    EXPECT_EQ(r.pool.DebugInfo(), " size: 2\n");

    EXPECT_EQ(r.pool.PopEntry(), a); // pushed first, out first
    EXPECT_EQ(r.pool.count(), 1u);
    // A new unit gets init and then enable, while a reused one gets only enable: the last pop adds
    // enable1 without a second init1.
    EXPECT_EQ(r.calls, (std::vector<std::string>{"init1", "enable1", "init2", "enable2", "disable1",
                                                 "disable2", "enable1"}));
    r.calls.clear();
    r.pool.PushEntry(a);
    r.calls.clear();
    // Unit 2 was still queued and unit 1 went in behind it, so release destroys 2 first.
    r.pool.Release();
    EXPECT_EQ(r.calls, (std::vector<std::string>{"destroy2", "destroy1"}));
    EXPECT_EQ(r.pool.count(), 0u);
    EXPECT_EQ(r.pool.PopEntry()->instanceId, 3u); // ids keep rising after a release
}

TEST(ObjPoolReusePool, PushingTheSameUnitTwiceIsRefused) {
    Recorder r;
    auto a = r.pool.PopEntry();
    ASSERT_TRUE(r.pool.PushEntry(a));
    engine::ConsoleCapture console;
    EXPECT_FALSE(r.pool.PushEntry(a));
    EXPECT_EQ(r.pool.count(), 1u);
    EXPECT_TRUE(console.Contains("why can find 1in pool"));
    EXPECT_FALSE(r.pool.PushEntry(nullptr));
}

TEST(ObjPoolReusePool, InitFromAnArrayChecksKinds) {
    ObjPoolReusePool<int> pool;
    // The first item must be the creator function, and an int in its place fails the cast during
    // Init itself.
    EXPECT_THROW(pool.Init({std::any(1)}), std::bad_any_cast);
    ObjPoolReusePool<int> sparse;
    sparse.Init(std::vector<std::any>{}); // every item missing
    EXPECT_TRUE(sparse.proxyLifefunc);
    // Init accepts a missing creator as an empty function, so the failure only shows when a pop
    // has to build a unit.
    EXPECT_THROW(sparse.PopEntry(), std::bad_function_call);
}

} // namespace
} // namespace kest
