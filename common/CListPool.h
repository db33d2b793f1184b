#pragma once
// One shared pool of lists per element type; a list is emptied when released (its
// capacity stays, so a warm pool hands out lists that do not allocate).
#include <memory>
#include <vector>

#include "common/CObjectPool.h"

namespace kest {

template <class T>
class CListPool {
public:
    using List = std::vector<T>;

    static std::shared_ptr<List> Get() { return s_ListPool().Get(); }
    static void Release(std::shared_ptr<List> list) { s_ListPool().Release(std::move(list)); }

    static CObjectPool<List>& s_ListPool() {
        static CObjectPool<List>* pool =
            new CObjectPool<List>(nullptr, [](List& list) { list.clear(); });
        return *pool;
    }
};

} // namespace kest
