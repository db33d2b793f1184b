#pragma once
// Where the connection manager hands states and frames to the game scripts: the two
// script entry points and the process-wide event dispatcher. The start-up chain wires
// the Lua environment and GlobalManager behind it; tests record the calls.
#include <cstdint>
#include <memory>

namespace kest {

class VarBank;

class INetScriptSink {
public:
    virtual ~INetScriptSink() = default;

    // "NetManager.receiveNetState" with the new state's value.
    virtual void ReceiveNetState(int state) = 0;
    // "NetManager.receiveFromCPP_v2"; the body is readable through ByteBufferV2 meanwhile.
    virtual void ReceiveFromCppV2(uint8_t msg_cate, int16_t msg_id) = 0;
    // The dispatcher's DispatchEvent; the bank belongs to the callee, which returns it to
    // its pool (VarBank::Destroy) once the handlers ran.
    virtual void DispatchEvent(int eventId, std::shared_ptr<VarBank> varStore) = 0;
    // False when nothing listens for eventId: the manager then builds no bank for it,
    // which the dispatcher would only have returned to its pool.
    virtual bool HasEventListener(int eventId) {
        (void)eventId;
        return true;
    }
};

} // namespace kest
