/*
 * Turns what SocketManager delivers through its sink into plain vectors that a test can compare
 * once the callbacks have returned. RecordingSink copies each state, frame body and event as it
 * arrives. PumpUntil runs Update on the calling thread and tests a condition after each pass, so a
 * condition can read those vectors between updates.
 */
#pragma once
// Shared helpers of the connection tests: a sink that records what the scripts would
// see, and bounded waits that pump the manager like the frame loop does.
#include "data/VarBank.h"
#include "net/INetScriptSink.h"
#include "net/SocketManager.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace kest::test {

struct SeenFrame {
    uint8_t cate = 0;
    int16_t id = 0;
    std::vector<uint8_t> body;
};

struct SeenEvent {
    int id = 0;
    int count = 0;
    int32_t intValue = 0;
    uint8_t byteValue = 0;
    int16_t shortValue = 0;
};

class RecordingSink : public INetScriptSink {
public:
    explicit RecordingSink(SocketManager& manager) : manager_(manager) {}

    void ReceiveNetState(int state) override { states.push_back(state); }
    void ReceiveFromCppV2(uint8_t msg_cate, int16_t msg_id) override {
        // Copy the unread part of the body now, because the manager empties it after the callback.
        // The copy comes before onFrame, whose reads move readIndex.
        auto body = manager_.ReceiveBody().subspan(static_cast<size_t>(manager_.readIndex));
        frames.push_back({msg_cate, msg_id, std::vector<uint8_t>(body.begin(), body.end())});
        if (onFrame) {
            onFrame(msg_cate, msg_id);
        }
    }
    void DispatchEvent(int eventId, std::shared_ptr<VarBank> bank) override {
        SeenEvent e{eventId, bank->GetCount()};
        // A state event carries one int in slot 0. The other events carry the category as a byte
        // in slot 0 and the id as a short in slot 1; fields of the other kind stay 0.
        if (eventId == SocketManager::Net_ReceiveNetState) {
            e.intValue = bank->GetInt(0);
        } else {
            e.byteValue = bank->GetByte(0);
            e.shortValue = bank->GetShort(1);
        }
        events.push_back(e);
        bank->Destroy();
    }

    std::vector<int> states;
    std::vector<SeenFrame> frames;
    std::vector<SeenEvent> events;
    std::function<void(uint8_t, int16_t)> onFrame;

private:
    SocketManager& manager_;
};

// Pumps Update() about every 5 ms until `done` holds or `timeout` passes.
inline bool PumpUntil(SocketManager& manager, const std::function<bool()>& done,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    // `done` is tested only after an Update, so even a condition that already holds costs one
    // pass.
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        manager.Update();
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

inline void PumpFor(SocketManager& manager, std::chrono::milliseconds duration) {
    // The condition never holds, so the pump runs for the whole duration and its false result
    // means nothing.
    PumpUntil(
        manager, [] { return false; }, duration);
}

inline double SteadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace kest::test
