#pragma once
// The process-wide event dispatcher: integer event ids, each with an ordered list of
// handlers that receive a variable bank. A dispatched bank belongs to the dispatcher and
// goes back to its pool once the handlers ran. Main-thread only.
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "data/VarBank.h"
#include "engine/lua/LuaRef.h"

namespace kest {

// A handler with an identity, so that the same handler added twice is kept once and can
// be removed again. Copies share the identity; a handler made from a Lua function is
// identified by that function (the same Lua function wrapped twice is one handler).
class OnBubbleEventHandler {
public:
    using Fn = std::function<void(const VarBankPtr& varStore)>;

    OnBubbleEventHandler() = default;
    explicit OnBubbleEventHandler(Fn fn);
    explicit OnBubbleEventHandler(engine::lua::LuaFunction luaFunction);

    void operator()(const VarBankPtr& varStore) const;
    bool operator==(const OnBubbleEventHandler& other) const;
    explicit operator bool() const { return static_cast<bool>(fn_); }

private:
    std::shared_ptr<Fn> fn_;
    engine::lua::LuaFunction lua_;
};

class EventDispatcher {
public:
    using HandlerList = std::vector<OnBubbleEventHandler>;
    using ListMap = std::unordered_map<int, std::shared_ptr<HandlerList>>;

    EventDispatcher() = default;
    ~EventDispatcher();
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    void AddEventListener(int type, const OnBubbleEventHandler& function);
    void RemoveEventListener(int type, const OnBubbleEventHandler& function);
    // Whether the id has a list (an emptied list still counts).
    bool HasEventListener(int type) const;
    // Clears every listener, on editor builds only (ConfigTool::bEditor).
    void RemoveEventListeners();
    // Calls the id's handlers on a copy of its list; true when the id has a list. The bank
    // is returned to its pool in every case.
    bool DispatchEvent(int eventId, VarBankPtr varStore);

    // The map from event id to handlers; null until the first listener.
    std::shared_ptr<ListMap> mList;
};

} // namespace kest
