#pragma once
// The connection manager's script sink backed by the Lua environment: the two script
// entry points ("NetManager.receiveNetState", "NetManager.receiveFromCPP_v2") and the
// process-wide event dispatch. Missing entry points are skipped, as their callers do.
#include "engine/lua/LuaRef.h"
#include "net/INetScriptSink.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace kest {

class LuaNetScriptSink : public INetScriptSink {
public:
    using StateCallback = std::function<void(int)>;
    using PacketCallback = std::function<void(uint8_t, int16_t)>;
    using EventDispatch = std::function<void(int, std::shared_ptr<VarBank>)>;
    // Whether anything listens for an event id (GlobalManager.HasEventListener); none
    // means every event is built and dispatched.
    using ListenerQuery = std::function<bool(int)>;

    // From typed host callbacks (such as LuaManager's cached entry points).
    LuaNetScriptSink(StateCallback receiveNetState, PacketCallback receiveFromCpp,
                     EventDispatch dispatchEvent, ListenerQuery hasEventListener = {});
    // From slots holding typed host callbacks that are filled later (LuaManager caches the
    // entry points when the scripts load, after the sink is installed): each call reads
    // its slot, so entry points loaded or reloaded later are the ones called.
    LuaNetScriptSink(const StateCallback* receiveNetStateSlot,
                     const PacketCallback* receiveFromCppSlot, EventDispatch dispatchEvent,
                     ListenerQuery hasEventListener = {});
    // From the entry points as Lua functions, called directly: per-frame dispatch then
    // skips the std::function hop.
    LuaNetScriptSink(engine::lua::LuaFunction receiveNetState,
                     engine::lua::LuaFunction receiveFromCpp, EventDispatch dispatchEvent,
                     ListenerQuery hasEventListener = {});

    // Errors raised by the scripts propagate to the caller (the connection manager's
    // Update), so they are never swallowed here.
    void ReceiveNetState(int state) override;
    void ReceiveFromCppV2(uint8_t msg_cate, int16_t msg_id) override;
    // Without a dispatcher the bank still goes back to its pool (and none is asked for).
    void DispatchEvent(int eventId, std::shared_ptr<VarBank> varStore) override;
    bool HasEventListener(int eventId) override;

private:
    StateCallback stateCallback_;
    PacketCallback packetCallback_;
    const StateCallback* stateSlot_ = nullptr;
    const PacketCallback* packetSlot_ = nullptr;
    engine::lua::LuaFunction stateFunction_;
    engine::lua::LuaFunction packetFunction_;
    EventDispatch dispatchEvent_;
    ListenerQuery hasEventListener_;
};

} // namespace kest
