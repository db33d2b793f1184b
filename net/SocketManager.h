#pragma once
// The single owner of the game-server connection: starts and stops connections and
// their receive threads, moves states and frames from those threads to the main thread,
// hands them to the scripts once per frame, sends the scripts' frames with command
// locking, and sends the keep-alive ping.
#include "net/Crypto.h"
#include "net/NetState.h"
#include "net/NoGCQueue.h"
#include "net/ValueQueue.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kest {

class INetScriptSink;
class MySocketV2;

class SocketManager {
public:
    static constexpr int Net_ReceiveNetState = 1000;
    static constexpr int Net_ReceiveFromCPP_v2 = 1001;
    static constexpr int kDispatchChunk = 3072;

    SocketManager();
    // Tears the connection down and waits for every thread it started.
    ~SocketManager();
    SocketManager(const SocketManager&) = delete;
    SocketManager& operator=(const SocketManager&) = delete;

    // Program side.
    void Init();
    void Update();
    void OnDestroy();
    // Posts for the current connection.
    void EqueueNetState(NetState curNetState);
    void EqueueReceivePacket(uint8_t msg_cate, int16_t msg_id, const uint8_t* array,
                             int startCopyIndex, int length);
    // Posts from the transport of `connection` (ConnectionId() when it was made); dropped
    // once that connection is torn down, so a post that waited for a lock while the scripts
    // tore down and reconnected never reaches the next connection.
    void EqueueNetState(uint64_t connection, NetState curNetState);
    void EqueueReceivePacket(uint64_t connection, uint8_t msg_cate, int16_t msg_id,
                             const uint8_t* array, int startCopyIndex, int length);
    // Changes at every tear-down.
    uint64_t ConnectionId() const { return connectionId_; }

    // Script side.
    void Connect(const std::string& host, int port, bool crypt = false,
                 bool supportReconnect = false);
    void DisConnect();
    void BeKicked();
    void StartThread() { curThreadRunSign = true; }
    void StopThread() { curThreadRunSign = false; }
    // Sends the frame buffer[offset, offset + length): patches its length field, applies
    // command locking and hands it to the transport.
    void SendFromLuaV2(uint8_t msg_cate, int16_t msg_id, std::span<uint8_t> buffer, int length,
                       int offset = 0);

    void RegisterCmd(int cmd, int responeCmd, int group);
    bool CheckCurSendCmd(int cmd);
    void LockCurSendCmd(int cmd);
    bool UnLockCurSendCmd(int receiveCmd);
    void InitCmdList();

    void InitNetState();
    void InitReceiveState();
    void DispathNetState();
    void DispathReceivePacket();
    void OnReceivePong() {}

    // Wiring and settings.
    void SetScriptSink(INetScriptSink* sink) { scriptSink_ = sink; }
    // Seconds of real time since start-up; defaults to engine::Time::realtimeSinceStartup.
    void SetClock(std::function<double()> clock);
    // RC4 key text for enciphered connections (shared with the server).
    std::string rc4Key{Crypto::RC4_KEY};

    // The body of the frame being dispatched: [receive_buff + readIndex, BodyEnd()).
    std::span<const uint8_t> ReceiveBody() const;
    int BodyEnd() const { return receiveBodyEnd_; }

    std::shared_ptr<MySocketV2> mySocket;
    NetState netState = NetState::connect;
    static std::atomic<bool> curThreadRunSign;
    static std::recursive_mutex mtx;

    uint8_t receive_msg_cate = 0;
    int16_t receive_msg_id = 0;
    int32_t receive_msg_len = 0;
    const uint8_t* receive_buff = nullptr;
    int32_t readIndex = 0;

    uint8_t ping_msg_cate = 0;
    int16_t ping_msg_id = 0;
    uint8_t pong_msg_cate = 0;
    int16_t pong_msg_id = 0;
    float pingPeriod = 0;
    float pingPongTimeout = 0;
    double pingPongTimer = 0;

    bool isWaiting = false;
    std::function<void()> OnSocketConnected;
    std::function<void()> OnSocketDisconnected;
    std::function<void()> OnSocketMsgDispath;

    std::unordered_map<int, int> cmdCheckDic;
    std::unordered_map<int, int> cmdCheckRevertDic;
    std::unordered_map<int, bool> cmdCheckState;

    // Queue sizes, for inspection (take the locks themselves).
    size_t PendingStates();
    size_t PendingFrames();
    bool ReceiveThreadAlive() const;

private:
    struct ReceiveThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    struct BodyScope {
        explicit BodyScope(SocketManager& m) : manager(m) {}
        ~BodyScope() { manager.ClearReceiveBody(); }
        BodyScope(const BodyScope&) = delete;
        BodyScope& operator=(const BodyScope&) = delete;
        SocketManager& manager;
    };

    void ClearReceiveBody();
    void ReapFinished();
    void KeepAlive();
    int GroupOf(const std::unordered_map<int, int>& map, int key) const;

    INetScriptSink* scriptSink_ = nullptr;
    std::function<double()> clock_;

    std::recursive_mutex netStateLock_;
    std::unique_ptr<ValueQueue<NetState>> netStateMessage;

    ValueQueue<int16_t> headMessage{64};
    ValueQueue<int32_t> body_len_Message{32};
    NoGCQueue receiveMessage{"dispath", kDispatchChunk};
    int receiveBodyEnd_ = 0;
    std::atomic<uint64_t> connectionId_{0};

    ReceiveThread curThread;
    std::vector<ReceiveThread> retiredThreads_;
    std::vector<std::shared_ptr<MySocketV2>> retiredSockets_;
};

} // namespace kest
