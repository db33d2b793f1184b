/*
 * Registers handlers per event id and calls them in the order they were added. The id map is taken
 * from a pool at the first registration, and each new id gets a pooled list that stays in the map
 * even when its last handler is removed. Dispatch works on a pooled copy of the list, and scope
 * guards return both that copy and the bank.
 */
#include "boot/EventDispatcher.h"

#include <algorithm>

#include "boot/ConfigTool.h"
#include "common/CDictionaryPool.h"
#include "common/CListPool.h"
#include "common/TemporaryListPools.h"
#include "engine/lua/LuaCall.h"

namespace kest {
namespace {

using MapPool = CDictionaryPool<int, std::shared_ptr<EventDispatcher::HandlerList>>;
using ListPool = CListPool<OnBubbleEventHandler>;
using TempPool = TemporaryListPools<OnBubbleEventHandler>;

} // namespace

// An empty function leaves fn_ null, so the handler tests false and AddEventListener ignores it.
OnBubbleEventHandler::OnBubbleEventHandler(Fn fn)
    : fn_(fn ? std::make_shared<Fn>(std::move(fn)) : nullptr) {}

OnBubbleEventHandler::OnBubbleEventHandler(engine::lua::LuaFunction luaFunction)
    : lua_(std::move(luaFunction)) {
    if (lua_.valid()) {
        // The lambda holds its own copy of the Lua reference, so it does not depend on this
        // object's lifetime.
        engine::lua::LuaFunction f = lua_;
        fn_ = std::make_shared<Fn>([f](const VarBankPtr& varStore) { f.Call(varStore); });
    }
}

void OnBubbleEventHandler::operator()(const VarBankPtr& varStore) const {
    if (fn_) {
        (*fn_)(varStore);
    }
}

bool OnBubbleEventHandler::operator==(const OnBubbleEventHandler& other) const {
    // Each wrapping of a Lua function allocates a new fn_, so Lua handlers are compared by
    // function. A Lua handler never equals a native one; native ones match only when they share
    // fn_.
    if (lua_.valid() || other.lua_.valid()) {
        return lua_.valid() && other.lua_.valid() && lua_ == other.lua_;
    }
    return fn_ == other.fn_;
}

EventDispatcher::~EventDispatcher() {
    // The pools may already be gone at process exit; drop the lists without returning them.
    mList.reset();
}

void EventDispatcher::AddEventListener(int type, const OnBubbleEventHandler& function) {
    if (!function) {
        return;
    }
    if (!mList) {
        mList = MapPool::Get();
    }
    auto it = mList->find(type);
    if (it != mList->end()) {
        HandlerList& list = *it->second;
        if (std::find(list.begin(), list.end(), function) == list.end()) {
            list.push_back(function);
        }
        return;
    }
    auto list = ListPool::Get();
    list->push_back(function);
    mList->emplace(type, std::move(list));
}

void EventDispatcher::RemoveEventListener(int type, const OnBubbleEventHandler& function) {
    if (!mList || mList->empty()) {
        return;
    }
    auto it = mList->find(type);
    if (it == mList->end() || it->second->empty()) {
        return;
    }
    HandlerList& list = *it->second;
    auto found = std::find(list.begin(), list.end(), function);
    if (found != list.end()) {
        // Only the handler goes; the empty list stays, so HasEventListener still answers true for
        // this id.
        list.erase(found);
    }
}

bool EventDispatcher::HasEventListener(int type) const {
    return mList && mList->find(type) != mList->end();
}

void EventDispatcher::RemoveEventListeners() {
    if (!ConfigTool::bEditor() || !mList) {
        return;
    }
    for (auto& [id, list] : *mList) {
        ListPool::Release(std::move(list));
    }
    // The lists were moved out above, so the entries must go too, or later lookups would find
    // moved-from pointers.
    mList->clear();
}

bool EventDispatcher::DispatchEvent(int eventId, VarBankPtr varStore) {
    // The bank goes back to its pool however the handlers end.
    struct BankReturn {
        // Declared before the early returns so that an event without listeners gives its bank back
        // too.
        VarBankPtr& bank;
        ~BankReturn() {
            if (bank) {
                bank->Destroy();
            }
        }
    } bankReturn{varStore};

    if (!mList || mList->empty()) {
        return false;
    }
    auto it = mList->find(eventId);
    if (it == mList->end()) {
        return false;
    }
    // Handlers may add or remove listeners: the copy is iterated, the change shows in the
    // next dispatch.
    struct ListReturn {
        TempPool::ListPtr list;
        ~ListReturn() { TempPool::Instance().PushList(std::move(list)); }
    } copy{TempPool::Instance().GetList(*it->second)};
    for (const auto& handler : *copy.list) {
        handler(varStore);
    }
    return true;
}

} // namespace kest
