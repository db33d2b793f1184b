#pragma once
// Monotonic storage for one XML document: its tables, their entries and every text they
// hold come from a few large blocks that are released together, instead of one heap
// allocation (and free) per element and per value. Released blocks are kept per thread
// for the next document: the C library would hand large blocks back to the system, and
// faulting them in again costs more than the scan.
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

namespace kest {

class XmlArena {
public:
    static constexpr std::size_t kBlockSize = 64 * 1024;

    XmlArena() = default;
    ~XmlArena();
    XmlArena(const XmlArena&) = delete;
    XmlArena& operator=(const XmlArena&) = delete;

    void* Allocate(std::size_t size, std::size_t align) {
        std::size_t at = (used_ + align - 1) & ~(align - 1);
        if (at + size > capacity_) {
            Grow(size + align);
            at = (used_ + align - 1) & ~(align - 1);
        }
        used_ = at + size;
        return block_ + at;
    }

    template <class T, class... Args>
    T* New(Args&&... args) {
        return new (Allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
    }

    // A copy of text that lives as long as the arena.
    std::string_view Copy(std::string_view text) {
        if (text.empty()) {
            return {};
        }
        char* to = static_cast<char*>(Allocate(text.size(), 1));
        std::memcpy(to, text.data(), text.size());
        return {to, text.size()};
    }

private:
    void Grow(std::size_t atLeast);

    char* block_ = nullptr;
    std::size_t used_ = 0;
    std::size_t capacity_ = 0;
    // Blocks of kBlockSize (reusable), and larger ones made for one big request.
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::vector<std::unique_ptr<char[]>> oversize_;
};

// Allocator handing out arena memory; each holder keeps the arena alive, so a table
// made with it outlives the document that made it if someone still holds it.
template <class T>
class XmlArenaAllocator {
public:
    using value_type = T;

    explicit XmlArenaAllocator(std::shared_ptr<XmlArena> arena) : arena_(std::move(arena)) {}
    template <class U>
    XmlArenaAllocator(const XmlArenaAllocator<U>& other) : arena_(other.arena_) {}

    T* allocate(std::size_t n) {
        return static_cast<T*>(arena_->Allocate(n * sizeof(T), alignof(T)));
    }
    void deallocate(T*, std::size_t) {}

    template <class U>
    bool operator==(const XmlArenaAllocator<U>& other) const {
        return arena_ == other.arena_;
    }

private:
    template <class U>
    friend class XmlArenaAllocator;
    std::shared_ptr<XmlArena> arena_;
};

} // namespace kest
