#pragma once
// A growable list whose backing arrays are recycled through a pool shared by every list
// of the same element type. The pool is the only part that may be touched from several
// threads (byte-queue chunk lists grow on the receive thread), so it has one lock per
// element type; a list itself belongs to one thread at a time.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <list>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kest {

template <class T>
class BetterList {
public:
    using CompareFunc = std::function<int32_t(const T& left, const T& right)>;

    // The backing array; its length is the capacity, empty means "no buffer".
    std::vector<T> buffer;
    // Valid elements occupy buffer[0, size).
    int32_t size = 0;

    BetterList() = default;
    BetterList(const BetterList&) = delete;
    BetterList& operator=(const BetterList&) = delete;
    BetterList(BetterList&& other) noexcept
        : buffer(std::move(other.buffer)), size(std::exchange(other.size, 0)) {}
    BetterList& operator=(BetterList&& other) noexcept {
        if (this != &other) {
            buffer = std::move(other.buffer);
            size = std::exchange(other.size, 0);
        }
        return *this;
    }
    // A list that is simply dropped frees its array; only Release/Trim feed the pool.
    ~BetterList() = default;

    int32_t Capacity() const { return static_cast<int32_t>(buffer.size()); }

    // Only the array's own bounds are checked: slots past `size` hold stale elements.
    T& operator[](int32_t i) { return buffer.at(CheckedSlot(i)); }
    const T& operator[](int32_t i) const { return buffer.at(CheckedSlot(i)); }

    void Add(const T& item) {
        if (buffer.empty() || size == Capacity()) {
            AllocateMore();
        }
        buffer[static_cast<size_t>(size++)] = item;
    }
    void Add(T&& item) {
        if (buffer.empty() || size == Capacity()) {
            AllocateMore();
        }
        buffer[static_cast<size_t>(size++)] = std::move(item);
    }

    void Insert(int32_t index, T item) {
        if (buffer.empty() || size == Capacity()) {
            AllocateMore();
        }
        if (index >= 0 && index < size) {
            for (int32_t i = size; i > index; --i) {
                buffer[static_cast<size_t>(i)] = std::move(buffer[static_cast<size_t>(i - 1)]);
            }
            buffer[static_cast<size_t>(index)] = std::move(item);
            ++size;
        } else {
            Add(std::move(item));
        }
    }

    bool Contains(const T& item) const { return IndexOf(item) >= 0; }

    int32_t IndexOf(const T& item) const {
        for (int32_t i = 0; i < size && !buffer.empty(); ++i) {
            if (buffer[static_cast<size_t>(i)] == item) {
                return i;
            }
        }
        return -1;
    }

    bool Remove(const T& item) {
        const int32_t i = IndexOf(item);
        if (i < 0) {
            return false;
        }
        RemoveSlot(i);
        return true;
    }

    void RemoveAt(int32_t index) {
        if (!buffer.empty() && index >= 0 && index < size) {
            RemoveSlot(index);
        }
    }

    T Pop() {
        if (buffer.empty() || size == 0) {
            return T{};
        }
        --size;
        T item = std::move(buffer[static_cast<size_t>(size)]);
        buffer[static_cast<size_t>(size)] = T{};
        return item;
    }

    // Forgets the elements but keeps the array (and its stale contents).
    void Clear() { size = 0; }

    // Forgets the elements and hands the array back to the pool.
    void Release() {
        size = 0;
        if (!buffer.empty()) {
            SharedPool().Give(std::move(buffer));
            buffer = std::vector<T>();
        }
    }

    void Trim() {
        if (size == 0) {
            if (!buffer.empty()) {
                SharedPool().Give(std::move(buffer));
                buffer = std::vector<T>();
            }
        } else if (size < Capacity()) {
            std::vector<T> exact(static_cast<size_t>(size));
            std::move(buffer.begin(), buffer.begin() + size, exact.begin());
            SharedPool().Give(std::exchange(buffer, std::move(exact)));
        }
    }

    // Trims and returns the list's own array (no copy): exactly `size` elements, or null
    // when the list is empty.
    std::vector<T>* ToArray() {
        Trim();
        return buffer.empty() ? nullptr : &buffer;
    }

    // Stable bubble sort whose start moves up to just before the first out-of-order pair.
    template <class Compare>
    void Sort(Compare&& comparer) {
        if (size < 2) {
            return;
        }
        bool changed = true;
        int32_t start = 0;
        while (changed) {
            changed = false;
            for (int32_t i = start; i < size - 1; ++i) {
                auto& a = buffer[static_cast<size_t>(i)];
                auto& b = buffer[static_cast<size_t>(i + 1)];
                if (comparer(a, b) > 0) {
                    std::swap(a, b);
                    changed = true;
                } else if (!changed) {
                    start = (i == 0) ? 0 : i - 1;
                }
            }
        }
    }

    // Enumeration re-reads `size` at every step, so removing while iterating stops early
    // instead of reading past the end.
    class Sentinel {};
    template <class List, class Ref>
    class Iter {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        Iter(List* list, int32_t index) : list_(list), index_(index) {}
        Ref operator*() const { return list_->buffer[static_cast<size_t>(index_)]; }
        Iter& operator++() {
            ++index_;
            return *this;
        }
        bool operator==(Sentinel) const { return list_->buffer.empty() || index_ >= list_->size; }
        bool operator!=(Sentinel s) const { return !(*this == s); }

    private:
        List* list_;
        int32_t index_;
    };
    Iter<BetterList, T&> begin() { return {this, 0}; }
    Iter<const BetterList, const T&> begin() const { return {this, 0}; }
    Sentinel end() const { return {}; }

    // Idle arrays of exactly `bufferLength` slots in the shared pool (diagnostics, tests).
    static int32_t PooledArrayCount(int32_t bufferLength) {
        return SharedPool().Count(bufferLength);
    }

private:
    size_t CheckedSlot(int32_t i) const {
        if (i < 0) {
            throw std::out_of_range("BetterList index out of range");
        }
        return static_cast<size_t>(i);
    }

    void RemoveSlot(int32_t index) {
        --size;
        for (int32_t i = index; i < size; ++i) {
            buffer[static_cast<size_t>(i)] = std::move(buffer[static_cast<size_t>(i + 1)]);
        }
        buffer[static_cast<size_t>(size)] = T{};
    }

    void AllocateMore() {
        const int32_t required = buffer.empty() ? 32 : std::max(Capacity() * 2, 32);
        std::vector<T> next = SharedPool().Take(required);
        std::move(buffer.begin(), buffer.begin() + size, next.begin());
        std::vector<T> old = std::exchange(buffer, std::move(next));
        if (!old.empty()) {
            SharedPool().Give(std::move(old));
        }
    }

    // The pool of idle arrays for one element type: size classes in ascending length, each
    // a queue of idle arrays (oldest first). List nodes move between the classes and the
    // spare-node list by splicing, so pooling an array allocates nothing once warm.
    struct Pool {
        struct BufferPoolNode {
            int32_t bufferLength = 0;
            std::list<std::vector<T>> bufferPool;
        };

        std::mutex lock;
        std::list<BufferPoolNode> _bufferMap;
        std::list<std::vector<T>> _invalidNode;

        // The first size class at least `length` long, created at exactly `length` when
        // none is; with exact = true only a class of exactly `length` is accepted.
        BufferPoolNode& FindClass(int32_t length, bool exact) {
            auto it = _bufferMap.begin();
            while (it != _bufferMap.end() && it->bufferLength < length) {
                ++it;
            }
            if (it != _bufferMap.end() && (!exact || it->bufferLength == length)) {
                return *it;
            }
            auto created = _bufferMap.insert(it, BufferPoolNode{});
            created->bufferLength = length;
            return *created;
        }

        std::vector<T> Take(int32_t required) {
            {
                std::lock_guard<std::mutex> guard(lock);
                BufferPoolNode& node = FindClass(required, false);
                if (!node.bufferPool.empty()) {
                    std::vector<T> array = std::move(node.bufferPool.front());
                    node.bufferPool.front() = std::vector<T>();
                    _invalidNode.splice(_invalidNode.end(), node.bufferPool,
                                        node.bufferPool.begin());
                    return array;
                }
            }
            return std::vector<T>(static_cast<size_t>(required));
        }

        void Give(std::vector<T>&& array) {
            std::lock_guard<std::mutex> guard(lock);
            BufferPoolNode& node = FindClass(static_cast<int32_t>(array.size()), true);
            if (_invalidNode.empty()) {
                node.bufferPool.push_back(std::move(array));
            } else {
                auto last = std::prev(_invalidNode.end());
                *last = std::move(array);
                node.bufferPool.splice(node.bufferPool.end(), _invalidNode, last);
            }
        }

        int32_t Count(int32_t length) {
            std::lock_guard<std::mutex> guard(lock);
            for (const auto& node : _bufferMap) {
                if (node.bufferLength == length) {
                    return static_cast<int32_t>(node.bufferPool.size());
                }
            }
            return 0;
        }
    };

    // Never destroyed, so lists released during static destruction still find it.
    static Pool& SharedPool() {
        static Pool* pool = new Pool();
        return *pool;
    }
};

} // namespace kest
