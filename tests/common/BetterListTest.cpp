#include "common/BetterList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

namespace kest {
namespace {

// Each test uses its own element type so that the per-type shared pool starts empty.
template <int Tag>
struct Item {
    int v = 0;
    int key = 0;
    bool operator==(const Item& o) const { return v == o.v; }
};

template <int Tag>
BetterList<Item<Tag>> Filled(int n) {
    BetterList<Item<Tag>> list;
    for (int i = 0; i < n; ++i) {
        list.Add(Item<Tag>{i});
    }
    return list;
}

TEST(BetterList, GrowsFrom32ByDoublingAndReusesReleasedArrays) {
    using T = Item<1>;
    BetterList<T> list;
    EXPECT_EQ(list.Capacity(), 0);
    list.Add(T{0});
    EXPECT_EQ(list.Capacity(), 32);
    for (int i = 1; i < 33; ++i) {
        list.Add(T{i});
    }
    EXPECT_EQ(list.Capacity(), 64);
    EXPECT_EQ(list.size, 33);
    for (int i = 0; i < 33; ++i) {
        ASSERT_EQ(list[i].v, i);
    }
    // Growing from 32 to 64 sent the 32-slot array to the pool.
    EXPECT_EQ(BetterList<T>::PooledArrayCount(32), 1);

    const T* array64 = list.buffer.data();
    list.Release();
    EXPECT_EQ(list.size, 0);
    EXPECT_EQ(list.Capacity(), 0);
    EXPECT_EQ(BetterList<T>::PooledArrayCount(64), 1);

    // Another list of the same type: its first growth takes the pooled 32, its second the
    // very 64-slot array released above.
    BetterList<T> other = Filled<1>(33);
    EXPECT_EQ(other.buffer.data(), array64);
    EXPECT_EQ(BetterList<T>::PooledArrayCount(64), 0);
    for (int i = 0; i < 33; ++i) {
        ASSERT_EQ(other[i].v, i);
    }
}

TEST(BetterList, GrowthMayTakeALargerPooledSizeClass) {
    using T = Item<2>;
    BetterList<T> big = Filled<2>(100); // 32 -> 64 -> 128
    big.Release();                      // idle: one each of 32, 64, 128
    BetterList<T> small;
    small.Add(T{7}); // takes the idle 32
    EXPECT_EQ(small.Capacity(), 32);
    BetterList<T> next;
    next.Add(T{1}); // the 32 class is empty now: a new 32, not the idle 64
    EXPECT_EQ(next.Capacity(), 32);
    EXPECT_NE(next.buffer.data(), small.buffer.data());

    // Trimmed to 40, the next growth needs 80: no class of 80 exists, and the first longer
    // class holds an idle 128.
    BetterList<T> odd = Filled<2>(40);
    odd.Trim();
    EXPECT_EQ(odd.Capacity(), 40);
    odd.Add(T{40});
    EXPECT_EQ(odd.Capacity(), 128);
    EXPECT_EQ(odd[40].v, 40);
    EXPECT_EQ(odd[39].v, 39);
}

TEST(BetterList, InsertOutsideTheRangeAppends) {
    using T = Item<3>;
    struct Case {
        int index;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {0, {9, 0, 1, 2}},  {1, {0, 9, 1, 2}}, {2, {0, 1, 9, 2}}, {3, {0, 1, 2, 9}}, // == size
        {-1, {0, 1, 2, 9}},                                                          // negative
        {50, {0, 1, 2, 9}},
    };
    for (const auto& c : cases) {
        auto list = Filled<3>(3);
        list.Insert(c.index, T{9});
        std::vector<int> got;
        for (auto& item : list) {
            got.push_back(item.v);
        }
        EXPECT_EQ(got, c.expected) << "index " << c.index;
    }
    BetterList<T> empty;
    empty.Insert(0, T{5});
    EXPECT_EQ(empty.size, 1);
    EXPECT_EQ(empty[0].v, 5);
}

TEST(BetterList, RemoveShiftsDownAndClearsTheVacatedSlot) {
    using T = Item<4>;
    auto list = Filled<4>(4);
    list[3].key = 42;
    EXPECT_TRUE(list.Remove(T{1}));
    EXPECT_EQ(list.size, 3);
    EXPECT_EQ(list[0].v, 0);
    EXPECT_EQ(list[1].v, 2);
    EXPECT_EQ(list[2].v, 3);
    EXPECT_EQ(list[2].key, 42);
    EXPECT_EQ(list[3].key, 0); // stale slot cleared, not left holding the moved element
    EXPECT_FALSE(list.Remove(T{1}));
    EXPECT_EQ(list.IndexOf(T{3}), 2);
    EXPECT_FALSE(list.Contains(T{99}));

    for (int bad : {3, 4, -1, 31}) {
        list.RemoveAt(bad);
        EXPECT_EQ(list.size, 3) << bad;
    }
    list.RemoveAt(0);
    EXPECT_EQ(list.size, 2);
    EXPECT_EQ(list[0].v, 2);

    BetterList<T> none;
    EXPECT_FALSE(none.Remove(T{0}));
    EXPECT_EQ(none.IndexOf(T{0}), -1);
    none.RemoveAt(0);
    EXPECT_EQ(none.Pop().v, 0);
}

TEST(BetterList, IndexerChecksOnlyTheArrayBounds) {
    using T = Item<5>;
    auto list = Filled<5>(3);
    list.Clear();
    EXPECT_EQ(list.size, 0);
    EXPECT_EQ(list[1].v, 1); // stale but inside the capacity
    EXPECT_THROW(list[32], std::out_of_range);
    EXPECT_THROW(list[-1], std::out_of_range);
    BetterList<T> none;
    EXPECT_THROW(none[0], std::out_of_range);
}

TEST(BetterList, PopReturnsTheLastAndClearsItsSlot) {
    auto list = Filled<6>(2);
    EXPECT_EQ(list.Pop().v, 1);
    EXPECT_EQ(list.size, 1);
    EXPECT_EQ(list.buffer[1].v, 0);
    EXPECT_EQ(list.Pop().v, 0);
    EXPECT_EQ(list.Pop().v, 0);
    EXPECT_EQ(list.size, 0);
}

TEST(BetterList, TrimAndToArray) {
    using T = Item<7>;
    BetterList<T> empty;
    EXPECT_EQ(empty.ToArray(), nullptr);
    EXPECT_EQ(empty.Capacity(), 0);

    auto cleared = Filled<7>(5);
    cleared.Clear();
    EXPECT_EQ(cleared.ToArray(), nullptr);
    EXPECT_EQ(cleared.Capacity(), 0);
    EXPECT_EQ(BetterList<T>::PooledArrayCount(32), 1);

    auto list = Filled<7>(5); // takes the pooled 32 back
    EXPECT_EQ(BetterList<T>::PooledArrayCount(32), 0);
    std::vector<T>* array = list.ToArray();
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array, &list.buffer); // the list's own array, not a copy
    ASSERT_EQ(array->size(), 5u);
    EXPECT_EQ((*array)[4].v, 4);
    EXPECT_EQ(BetterList<T>::PooledArrayCount(32), 1);
    // Full: a new Add grows from 5 by the minimum of 32.
    list.Add(T{5});
    EXPECT_EQ(list.Capacity(), 32);
}

TEST(BetterList, SortIsStableAndMatchesAStableSort) {
    using T = Item<8>;
    auto byKey = [](const T& a, const T& b) { return a.key - b.key; };
    std::mt19937 rng(7);
    for (int n : {0, 1, 2, 3, 10, 57}) {
        BetterList<T> list;
        std::vector<T> reference;
        for (int i = 0; i < n; ++i) {
            T item{i, static_cast<int>(rng() % 5)};
            list.Add(item);
            reference.push_back(item);
        }
        list.Sort(byKey);
        std::stable_sort(reference.begin(), reference.end(),
                         [](const T& a, const T& b) { return a.key < b.key; });
        for (int i = 0; i < n; ++i) {
            ASSERT_EQ(list[i].v, reference[static_cast<size_t>(i)].v) << "n=" << n << " i=" << i;
        }
    }
    auto list = Filled<8>(6);
    list.Sort([](const T&, const T&) { return 0; });
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(list[i].v, i);
    }
    list.Sort([](const T& a, const T& b) { return b.v - a.v; });
    EXPECT_EQ(list[0].v, 5);
    EXPECT_EQ(list[5].v, 0);
}

TEST(BetterList, EnumerationRereadsTheSize) {
    using T = Item<9>;
    auto list = Filled<9>(4);
    std::vector<int> seen;
    for (auto& item : list) {
        seen.push_back(item.v);
        if (item.v == 1) {
            list.Clear();
        }
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));
    BetterList<T> none;
    for ([[maybe_unused]] auto& item : none) {
        FAIL();
    }
}

TEST(BetterList, SharedPoolSurvivesListsGrowingOnSeveralThreads) {
    using T = Item<10>;
    auto work = [] {
        for (int round = 0; round < 200; ++round) {
            BetterList<T> list;
            for (int i = 0; i < 300; ++i) {
                list.Add(T{i});
            }
            for (int i = 0; i < 300; ++i) {
                if (list[i].v != i) {
                    ADD_FAILURE() << "corrupted element";
                    return;
                }
            }
            list.Release();
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back(work);
    }
    for (auto& t : threads) {
        t.join();
    }
    // Every array is idle again. A size class only allocates when all its arrays are in
    // use, and each thread holds at most one array of a class at a time.
    for (int len : {32, 64, 128, 256, 512}) {
        EXPECT_LE(BetterList<T>::PooledArrayCount(len), 4) << len;
    }
    EXPECT_GE(BetterList<T>::PooledArrayCount(512), 1);
}

} // namespace
} // namespace kest
