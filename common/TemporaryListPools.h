#pragma once
// Copies of handler lists for event dispatch: the dispatcher iterates a copy while
// handlers add or remove listeners on the source list. Generic over the handler type so
// that the dispatcher picks its own callback type. Main-thread only.
#include <deque>
#include <memory>
#include <vector>

#include "common/CListPool.h"

namespace kest {

template <class THandler>
class TemporaryListPools {
public:
    using List = std::vector<THandler>;
    using ListPtr = std::shared_ptr<List>;

    static TemporaryListPools& Instance() {
        static TemporaryListPools* instance = new TemporaryListPools();
        return *instance;
    }

    // A pooled list holding all of `funcs`, in order.
    ListPtr GetList(const List& funcs) {
        ListPtr list = CListPool<THandler>::Get();
        list->assign(funcs.begin(), funcs.end());
        return list;
    }

    // Back to the list pool, which empties it.
    void PushList(ListPtr list) { CListPool<THandler>::Release(std::move(list)); }

    ListPtr PopList() {
        if (mPools.empty()) {
            return std::make_shared<List>();
        }
        ListPtr list = std::move(mPools.front());
        mPools.pop_front();
        list->clear();
        return list;
    }

    std::deque<ListPtr> mPools;
};

} // namespace kest
