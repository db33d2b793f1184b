#pragma once
// First-in first-out queue of plain values on a ring that only grows, so steady traffic
// through it allocates nothing (std::deque frees and reallocates its blocks as it goes).
#include <cstddef>
#include <utility>
#include <vector>

namespace kest {

template <typename T>
class ValueQueue {
public:
    explicit ValueQueue(size_t capacity = 16) : ring_(capacity < 2 ? 2 : capacity) {}

    bool Empty() const { return count_ == 0; }
    size_t Count() const { return count_; }

    void Enqueue(T value) {
        if (count_ == ring_.size()) {
            Grow();
        }
        ring_[(head_ + count_) % ring_.size()] = std::move(value);
        ++count_;
    }

    // Precondition: not empty.
    T Dequeue() {
        T value = std::move(ring_[head_]);
        head_ = (head_ + 1) % ring_.size();
        --count_;
        return value;
    }

    void Clear() {
        head_ = 0;
        count_ = 0;
    }

private:
    void Grow() {
        std::vector<T> bigger(ring_.size() * 2);
        for (size_t i = 0; i < count_; ++i) {
            bigger[i] = std::move(ring_[(head_ + i) % ring_.size()]);
        }
        ring_ = std::move(bigger);
        head_ = 0;
    }

    std::vector<T> ring_;
    size_t head_ = 0;
    size_t count_ = 0;
};

} // namespace kest
