#pragma once
// A generic pool of default-constructible objects with optional get/release callbacks.
// Elements are handed out by shared pointer so that a released element keeps its
// identity: the next Get returns that very object. An element dropped without Release
// is simply freed. Main-thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kest {

template <class T>
class CObjectPool {
public:
    using Action = std::function<void(T&)>;

    CObjectPool() = default;
    CObjectPool(Action actionOnGet, Action actionOnRelease)
        : m_ActionOnGet(std::move(actionOnGet)), m_ActionOnRelease(std::move(actionOnRelease)) {}

    int32_t countAll() const { return m_CountAll; }
    int32_t countInactive() const { return static_cast<int32_t>(m_Stack.size()); }
    int32_t countActive() const { return m_CountAll - countInactive(); }

    std::shared_ptr<T> Get() {
        std::shared_ptr<T> element;
        if (m_Stack.empty()) {
            element = std::make_shared<T>();
            ++m_CountAll;
        } else {
            element = std::move(m_Stack.back());
            m_Stack.pop_back();
        }
        if (m_ActionOnGet) {
            m_ActionOnGet(*element);
        }
        return element;
    }

    // No guard against a second release of the same element: the caller releases once.
    void Release(std::shared_ptr<T> element) {
        if (!element) {
            return;
        }
        if (m_ActionOnRelease) {
            m_ActionOnRelease(*element);
        }
        m_Stack.push_back(std::move(element));
    }

private:
    std::vector<std::shared_ptr<T>> m_Stack;
    Action m_ActionOnGet;
    Action m_ActionOnRelease;
    int32_t m_CountAll = 0;
};

} // namespace kest
