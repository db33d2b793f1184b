/*
 * Keeps its values in one vector and moves an index over them, so one slot can be filled through
 * Next while Current stays in use, and Flip changes their roles without copying a value.
 */
#pragma once
// A fixed ring of n value slots with a current one; Flip() makes the next slot current.
#include <functional>
#include <stdexcept>
#include <vector>

namespace kest {

template <typename T>
class DoubleBuffer {
public:
    explicit DoubleBuffer(int capacity) : buffer(CheckedCount(capacity)) {}
    DoubleBuffer(const std::function<T(int)>& initFunc, int capacity) {
        buffer.reserve(CheckedCount(capacity));
        for (int i = 0; i < capacity; ++i) {
            buffer.push_back(initFunc(i));
        }
    }

    int Count() const { return static_cast<int>(buffer.size()); }

    T& Current() { return buffer[static_cast<size_t>(currentIdx)]; }
    const T& Current() const { return buffer[static_cast<size_t>(currentIdx)]; }
    void SetCurrent(T value) { Current() = std::move(value); }

    T& Next() { return buffer[static_cast<size_t>(NextIndex())]; }
    const T& Next() const { return buffer[static_cast<size_t>(NextIndex())]; }
    void SetNext(T value) { Next() = std::move(value); }

    T& Flip() {
        currentIdx = NextIndex();
        return Current();
    }

    std::vector<T> buffer;
    int currentIdx = 0;

private:
    static size_t CheckedCount(int capacity) {
        // Checked before the size is used: a negative capacity would convert to a huge size_t, and
        // zero would make NextIndex divide by zero.
        if (capacity <= 0) {
            throw std::invalid_argument("DoubleBuffer needs at least one slot");
        }
        return static_cast<size_t>(capacity);
    }
    // With 3 slots the index runs 0, 1, 2, 0; with one slot Next is Current.
    int NextIndex() const { return (currentIdx + 1) % Count(); }
};

} // namespace kest
