/*
 * Forwards net states and frames to script entry points held in one of three forms, depending on
 * the constructor: Lua functions, pointers to callback slots, or owned callbacks. Both receive
 * methods test the forms in that order and use the first one present. Events take a separate path
 * through the dispatcher, and HasEventListener tells the caller beforehand whether an event is
 * worth building.
 */
#include "net/LuaNetScriptSink.h"

#include "data/VarBank.h"
#include "engine/lua/LuaCall.h"

#include <utility>

namespace kest {

LuaNetScriptSink::LuaNetScriptSink(StateCallback receiveNetState, PacketCallback receiveFromCpp,
                                   EventDispatch dispatchEvent, ListenerQuery hasEventListener)
    : stateCallback_(std::move(receiveNetState)), packetCallback_(std::move(receiveFromCpp)),
      dispatchEvent_(std::move(dispatchEvent)), hasEventListener_(std::move(hasEventListener)) {}

// The sink stores just the two addresses, so the slots must outlive it.
LuaNetScriptSink::LuaNetScriptSink(const StateCallback* receiveNetStateSlot,
                                   const PacketCallback* receiveFromCppSlot,
                                   EventDispatch dispatchEvent, ListenerQuery hasEventListener)
    : stateSlot_(receiveNetStateSlot), packetSlot_(receiveFromCppSlot),
      dispatchEvent_(std::move(dispatchEvent)), hasEventListener_(std::move(hasEventListener)) {}

LuaNetScriptSink::LuaNetScriptSink(engine::lua::LuaFunction receiveNetState,
                                   engine::lua::LuaFunction receiveFromCpp,
                                   EventDispatch dispatchEvent, ListenerQuery hasEventListener)
    : stateFunction_(std::move(receiveNetState)), packetFunction_(std::move(receiveFromCpp)),
      dispatchEvent_(std::move(dispatchEvent)), hasEventListener_(std::move(hasEventListener)) {}

void LuaNetScriptSink::ReceiveNetState(int state) {
    if (stateFunction_) {
        stateFunction_.Call(state);
    } else if (stateSlot_ != nullptr) {
        // An empty slot drops this call without trying the owned callback; a later call looks
        // again.
        if (*stateSlot_) {
            (*stateSlot_)(state);
        }
    } else if (stateCallback_) {
        stateCallback_(state);
    }
}

void LuaNetScriptSink::ReceiveFromCppV2(uint8_t msg_cate, int16_t msg_id) {
    if (packetFunction_) {
        packetFunction_.Call(msg_cate, msg_id);
    } else if (packetSlot_ != nullptr) {
        if (*packetSlot_) {
            (*packetSlot_)(msg_cate, msg_id);
        }
    } else if (packetCallback_) {
        packetCallback_(msg_cate, msg_id);
    }
}

void LuaNetScriptSink::DispatchEvent(int eventId, std::shared_ptr<VarBank> varStore) {
    if (dispatchEvent_) {
        dispatchEvent_(eventId, std::move(varStore));
    } else if (varStore) {
        // The dispatcher would normally return the bank, so without one it has to happen here.
        varStore->Destroy();
    }
}

bool LuaNetScriptSink::HasEventListener(int eventId) {
    if (!dispatchEvent_) {
        return false;
    }
    // A missing query answers true, because answering false would suppress events that handlers
    // may be waiting for.
    return !hasEventListener_ || hasEventListener_(eventId);
}

} // namespace kest
