#pragma once
// A list of listeners called in order (button clicks, scene notifications). Listeners
// added or removed while it is being invoked take effect from the next invocation.
#include <functional>
#include <utility>
#include <vector>

namespace engine {

template <class... Args>
class Event {
public:
    using Listener = std::function<void(Args...)>;

    // Returns a token for RemoveListener.
    int AddListener(Listener listener) {
        int token = ++lastToken_;
        listeners_.push_back({token, std::move(listener)});
        return token;
    }
    void RemoveListener(int token) {
        std::erase_if(listeners_, [token](const Entry& e) { return e.token == token; });
    }
    void RemoveAllListeners() { listeners_.clear(); }
    std::size_t listenerCount() const { return listeners_.size(); }

    void Invoke(Args... args) const {
        auto copy = listeners_;
        for (auto& e : copy) {
            e.listener(args...);
        }
    }

private:
    struct Entry {
        int token;
        Listener listener;
    };
    std::vector<Entry> listeners_;
    int lastToken_ = 0;
};

} // namespace engine
