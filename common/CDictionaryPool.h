#pragma once
// One shared pool of dictionaries per key/value type; a dictionary is emptied when
// released.
#include <memory>
#include <unordered_map>

#include "common/CObjectPool.h"

namespace kest {

template <class TKey, class TValue, class TMap = std::unordered_map<TKey, TValue>>
class CDictionaryPool {
public:
    using Dictionary = TMap;

    static std::shared_ptr<Dictionary> Get() { return s_Dictionarys().Get(); }
    static void Release(std::shared_ptr<Dictionary> dictionary) {
        s_Dictionarys().Release(std::move(dictionary));
    }

    static CObjectPool<Dictionary>& s_Dictionarys() {
        static CObjectPool<Dictionary>* pool =
            new CObjectPool<Dictionary>(nullptr, [](Dictionary& d) { d.clear(); });
        return *pool;
    }
};

} // namespace kest
