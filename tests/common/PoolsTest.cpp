/*
 * Exercises the element, list and dictionary pools, the temporary list helper built on the list
 * pool, and a read-only view of a map. A pool hands out shared pointers, takes them back on
 * release and gives the same element out again later. The list and dictionary pools also empty a
 * container as it comes back. They are reached through static calls, so what a test releases stays
 * available to later code that uses the same element type.
 */
#include "common/CDictionaryPool.h"
#include "common/CListPool.h"
#include "common/CObjectPool.h"
#include "common/ReadOnlyDictionary.h"
#include "common/TemporaryListPools.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kest {
namespace {

TEST(CObjectPool, CountsAndHandsBackTheSameElement) {
    std::vector<std::string> calls;
    CObjectPool<std::string> pool([&](std::string& s) { calls.push_back("get:" + s); },
                                  [&](std::string& s) { calls.push_back("release:" + s); });
    auto a = pool.Get();
    EXPECT_EQ(pool.countAll(), 1);
    EXPECT_EQ(pool.countActive(), 1);
    EXPECT_EQ(pool.countInactive(), 0);
    *a = "a";
    pool.Release(a);
    EXPECT_EQ(pool.countInactive(), 1);
    EXPECT_EQ(pool.countActive(), 0);
    auto again = pool.Get();
    EXPECT_EQ(again.get(), a.get());
    EXPECT_EQ(pool.countAll(), 1);
    auto b = pool.Get();
    EXPECT_NE(b.get(), a.get());
    EXPECT_EQ(pool.countAll(), 2);
    // The second get of the first element still sees "a": this pool does not reset values itself,
    // so any cleanup belongs in the hooks. The empty texts come from the two newly built elements.
    EXPECT_EQ(calls, (std::vector<std::string>{"get:", "release:a", "get:a", "get:"}));
    // A null release is ignored; were it stored, the inactive count would be 1.
    pool.Release(nullptr);
    EXPECT_EQ(pool.countInactive(), 0);
}

TEST(CListPool, AReleasedListIsEmptyWhenHandedOutAgain) {
    auto list = CListPool<int>::Get();
    list->assign({1, 2, 3});
    const auto* storage = list->data();
    CListPool<int>::Release(list);
    EXPECT_TRUE(list->empty()); // emptied at release time
    auto next = CListPool<int>::Get();
    EXPECT_EQ(next.get(), list.get());
    EXPECT_TRUE(next->empty());
    next->push_back(4);
    EXPECT_EQ(next->data(), storage); // capacity kept: no new allocation
    CListPool<int>::Release(next);
}

TEST(CDictionaryPool, AReleasedDictionaryIsEmpty) {
    auto d = CDictionaryPool<int, std::string>::Get();
    (*d)[1] = "x";
    CDictionaryPool<int, std::string>::Release(d);
    auto next = CDictionaryPool<int, std::string>::Get();
    EXPECT_EQ(next.get(), d.get());
    EXPECT_TRUE(next->empty());
    CDictionaryPool<int, std::string>::Release(next);
}

TEST(TemporaryListPools, GetListCopiesSoTheSourceMayChange) {
    using Handler = std::function<void(int&)>;
    auto& pools = TemporaryListPools<Handler>::Instance();
    EXPECT_EQ(&pools, &TemporaryListPools<Handler>::Instance());

    std::vector<Handler> source{[](int& v) { v += 1; }, [](int& v) { v *= 10; }};
    auto copy = pools.GetList(source);
    source.clear();
    int v = 1;
    for (auto& h : *copy) {
        h(v);
    }
    // (1 + 1) * 10 gives 20, while the reverse order would give 11. Clearing source before the
    // calls shows that the handlers live on in the copy.
    EXPECT_EQ(v, 20); // both, in order
    auto* raw = copy.get();
    pools.PushList(copy);
    EXPECT_TRUE(copy->empty());
    // Getting the same list from CListPool shows that PushList returned it there and not to
    // mPools.
    auto reused = CListPool<Handler>::Get();
    EXPECT_EQ(reused.get(), raw);
    CListPool<Handler>::Release(reused);

    auto fresh = pools.PopList();
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->empty());
    fresh->push_back([](int&) {});
    // A non-empty list is put straight into mPools, so PopList has to take it from there and empty
    // it before handing it out.
    pools.mPools.push_back(fresh);
    auto popped = pools.PopList();
    EXPECT_EQ(popped, fresh);
    EXPECT_TRUE(popped->empty());
}

TEST(ReadOnlyDictionary, ReadsForwardAndWritesRaiseWithoutChangingTheMap) {
    std::unordered_map<std::string, int> map{{"a", 1}, {"b", 2}};
    ReadOnlyDictionary<std::string, int> view(map);
    EXPECT_TRUE(view.IsReadOnly());
    EXPECT_EQ(view.Count(), 2);
    EXPECT_EQ(view["a"], 1);
    EXPECT_THROW(view["zz"], std::out_of_range);
    int out = 0;
    EXPECT_TRUE(view.TryGetValue("b", out));
    EXPECT_EQ(out, 2);
    EXPECT_FALSE(view.TryGetValue("c", out));
    EXPECT_TRUE(view.Contains({"a", 1}));
    EXPECT_FALSE(view.Contains({"a", 2}));
    map["c"] = 3; // not a copy: the view sees later changes
    EXPECT_TRUE(view.ContainsKey("c"));
    EXPECT_EQ(view.Keys().size(), 3u);
    std::vector<std::pair<std::string, int>> array(4);
    // Three entries fill slots 1 to 3 of the four and leave slot 0 untouched. Starting at 2 leaves
    // room for only two, so that copy throws.
    view.CopyTo(array, 1);
    EXPECT_TRUE(array[0].first.empty());
    EXPECT_THROW(view.CopyTo(array, 2), std::out_of_range);

    // Add and Remove each have a key form and a pair form, and every overload has to refuse on its
    // own.
    const std::vector<std::function<void()>> writes{
        [&] { view.Add("d", 4); }, [&] { view.Add({"d", 4}); },
        [&] { view.Remove("a"); }, [&] { view.Remove(std::pair<std::string, int>{"a", 1}); },
        [&] { view.Clear(); },     [&] { view.Set("a", 9); },
    };
    for (size_t i = 0; i < writes.size(); ++i) {
        try {
            writes[i]();
            ADD_FAILURE() << "write " << i << " did not raise";
        } catch (const NotSupportedException& e) {
            EXPECT_STREQ(e.what(), "This dictionary is read-only") << i;
        }
    }
    // Only c is new, put there through the map itself; d never arrived and a kept its 1.
    EXPECT_EQ(map, (std::unordered_map<std::string, int>{{"a", 1}, {"b", 2}, {"c", 3}}));
}

} // namespace
} // namespace kest
