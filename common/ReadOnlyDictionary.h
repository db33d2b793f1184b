/*
 * Lookups, iteration and the copies of keys and values go through one stored pointer, so later
 * changes to the wrapped map show through the view at once. That map must therefore outlive the
 * view. The mutating calls end in one private helper that throws before the map is touched.
 */
#pragma once
// A read-only view over a dictionary that it neither copies nor owns: reads forward to
// the wrapped dictionary, every write raises NotSupportedException.
#include <cstddef>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/NotSupportedException.h"

namespace kest {

template <class TKey, class TValue, class TMap = std::unordered_map<TKey, TValue>>
class ReadOnlyDictionary {
public:
    using Pair = std::pair<const TKey, TValue>;
    using const_iterator = typename TMap::const_iterator;

    // Only the address is kept, so a temporary map passed here would be gone once the statement
    // ends.
    explicit ReadOnlyDictionary(const TMap& dictionary) : _dictionary(&dictionary) {}

    bool ContainsKey(const TKey& key) const { return _dictionary->find(key) != _dictionary->end(); }

    // On a missing key `value` stays as the caller had it.
    bool TryGetValue(const TKey& key, TValue& value) const {
        auto it = _dictionary->find(key);
        if (it == _dictionary->end()) {
            return false;
        }
        value = it->second;
        return true;
    }

    // Throws std::out_of_range for a missing key.
    const TValue& operator[](const TKey& key) const { return _dictionary->at(key); }

    // Follows the map's iteration order, as Values() does, so entry i of both lists belongs
    // together while the map is unchanged.
    std::vector<TKey> Keys() const {
        std::vector<TKey> keys;
        keys.reserve(_dictionary->size());
        for (const auto& [k, v] : *_dictionary) {
            keys.push_back(k);
        }
        return keys;
    }

    std::vector<TValue> Values() const {
        std::vector<TValue> values;
        values.reserve(_dictionary->size());
        for (const auto& [k, v] : *_dictionary) {
            values.push_back(v);
        }
        return values;
    }

    int Count() const { return static_cast<int>(_dictionary->size()); }
    bool IsReadOnly() const { return true; }

    // Needs the key to exist and its value to compare equal, so TValue must have operator== once
    // this is used.
    bool Contains(const std::pair<TKey, TValue>& pair) const {
        auto it = _dictionary->find(pair.first);
        return it != _dictionary->end() && it->second == pair.second;
    }

    // Copies every pair into `array` from `arrayIndex` on; throws std::out_of_range when
    // the pairs do not fit.
    void CopyTo(std::vector<std::pair<TKey, TValue>>& array, int arrayIndex) const {
        // With 3 pairs and an array of 5, index 2 fits (2 + 3 = 5) while index 3 throws before
        // anything is written.
        if (arrayIndex < 0 ||
            static_cast<size_t>(arrayIndex) + _dictionary->size() > array.size()) {
            throw std::out_of_range("ReadOnlyDictionary.CopyTo: array too small");
        }
        size_t i = static_cast<size_t>(arrayIndex);
        for (const auto& [k, v] : *_dictionary) {
            array[i++] = {k, v};
        }
    }

    // These are the map's own iterators: a change that invalidates them there ends a loop over the
    // view too.
    const_iterator begin() const { return _dictionary->begin(); }
    const_iterator end() const { return _dictionary->end(); }

    [[noreturn]] void Add(const TKey&, const TValue&) { Refuse(); }
    [[noreturn]] void Add(const std::pair<TKey, TValue>&) { Refuse(); }
    [[noreturn]] bool Remove(const TKey&) { Refuse(); }
    [[noreturn]] bool Remove(const std::pair<TKey, TValue>&) { Refuse(); }
    [[noreturn]] void Clear() { Refuse(); }
    // The indexer's set.
    [[noreturn]] void Set(const TKey&, const TValue&) { Refuse(); }

private:
    [[noreturn]] static void Refuse() {
        throw NotSupportedException("This dictionary is read-only");
    }

    const TMap* _dictionary;
};

} // namespace kest
