/*
 * Posts from a transport carry a connection number and are queued under a lock, netStateLock_ for
 * states and the static mtx for frames; Update drains both queues and runs the script callbacks
 * with the lock held. Tearing down changes the number, so late posts are dropped, and parks the
 * old thread and transport in the retired lists until ReapFinished or the destructor can release
 * them. Init has to run first, because states posted before it are discarded.
 */
#include "net/SocketManager.h"

#include "boot/LogTool.h"
#include "data/VarBank.h"
#include "engine/core/Debug.h"
#include "engine/core/Time.h"
#include "net/ByteBufferV2.h"
#include "net/FrameFormat.h"
#include "net/INetScriptSink.h"
#include "net/MySocketV2.h"

#include <stdexcept>

namespace kest {

std::atomic<bool> SocketManager::curThreadRunSign{true};
std::recursive_mutex SocketManager::mtx;

// The run flag is static and a tear-down may have left it false, so a new manager raises it again.
SocketManager::SocketManager() : clock_([] { return engine::Time::realtimeSinceStartup; }) {
    curThreadRunSign = true;
}

// OnDestroy moves a running receive thread into retiredThreads_, so the loop joins that one too.
// The joins come before the members go away because the transports hold a reference to this
// manager.
SocketManager::~SocketManager() {
    OnDestroy();
    for (auto& t : retiredThreads_) {
        if (t.thread.joinable()) {
            t.thread.join();
        }
    }
    retiredThreads_.clear();
    retiredSockets_.clear();
    ByteBufferV2::UnbindSocketManager(this);
}

void SocketManager::SetClock(std::function<double()> clock) {
    // An empty function restores the default, so KeepAlive can call clock_ without a check.
    clock_ = clock ? std::move(clock) : [] { return engine::Time::realtimeSinceStartup; };
}

void SocketManager::Init() {
    InitNetState();
    InitReceiveState();
    pingPongTimer = 0;
    InitCmdList();
    ByteBufferV2::BindSocketManager(this);
    LogTool::Log("Init socket succeed!  ");
}

void SocketManager::InitNetState() {
    std::lock_guard lock(netStateLock_);
    netStateMessage = std::make_unique<ValueQueue<NetState>>();
}

void SocketManager::InitReceiveState() {
    // Emptied in place rather than reallocated: a body being read by a script that
    // disconnects from inside its callback stays readable until the callback returns.
    std::lock_guard lock(mtx);
    // The three queues describe the same frames and must be emptied together, or heads, lengths
    // and bodies would no longer match.
    headMessage.Clear();
    body_len_Message.Clear();
    // The chunk size is the one the queue was built with, so Init keeps the chunks and a body
    // pointer into them remains valid.
    receiveMessage.Init("dispath", kDispatchChunk);
}

// States go before frames because frames are handed out only while netState is connect; a connect
// posted since the last call thus releases its frames in the same pass.
void SocketManager::Update() {
    ReapFinished();
    DispathNetState();
    DispathReceivePacket();
    KeepAlive();
}

void SocketManager::KeepAlive() {
    double now = clock_();
    // The comparison is strict: with a period of 5 and the last ping at 100, nothing is sent at
    // 105 but a ping goes out at 105.1. A period of 0 pings on each call for which the clock has
    // moved on.
    if (pingPeriod < now - pingPongTimer) {
        ByteBufferV2::SendInit(ping_msg_cate, ping_msg_id);
        ByteBufferV2::SendPacketTo(*this);
        pingPongTimer = now;
    }
}

void SocketManager::EqueueNetState(NetState curNetState) {
    EqueueNetState(connectionId_, curNetState);
}

void SocketManager::EqueueNetState(uint64_t connection, NetState curNetState) {
    std::lock_guard lock(netStateLock_);
    // Checked under the lock: a tear-down run by a script holding it is seen here.
    if (netStateMessage && connection == connectionId_) {
        netStateMessage->Enqueue(curNetState);
    }
}

void SocketManager::EqueueReceivePacket(uint8_t msg_cate, int16_t msg_id, const uint8_t* array,
                                        int startCopyIndex, int length) {
    EqueueReceivePacket(connectionId_, msg_cate, msg_id, array, startCopyIndex, length);
}

void SocketManager::EqueueReceivePacket(uint64_t connection, uint8_t msg_cate, int16_t msg_id,
                                        const uint8_t* array, int startCopyIndex, int length) {
    std::lock_guard lock(mtx);
    if (connection != connectionId_) {
        return;
    }
    // Pongs stop here and never reach the scripts.
    if (msg_cate == pong_msg_cate && msg_id == pong_msg_id) {
        return;
    }
    // Each frame adds two head entries, one length and `length` body bytes, all under one lock.
    // Category 3, id 500 and a 10-byte body add 3 and 500, then 10, then the bytes; an empty body
    // adds nothing to receiveMessage.
    headMessage.Enqueue(msg_cate);
    headMessage.Enqueue(msg_id);
    body_len_Message.Enqueue(length);
    receiveMessage.Enqueue(array, length, startCopyIndex);
}

void SocketManager::DispathNetState() {
    // The mutex is recursive, so a callback below may post states or disconnect on this thread
    // while posts from other threads wait.
    std::lock_guard lock(netStateLock_);
    if (!netStateMessage) {
        return;
    }
    while (netStateMessage && !netStateMessage->Empty()) {
        NetState state = netStateMessage->Dequeue();
        engine::Debug::LogWarning("  >>>>>>>>>>>>>>>> HandlerNetState " +
                                  std::string(NetStateName(state)));
        // Set before the callbacks so that they already see the new state.
        netState = state;
        // Frames and command locks left from the lost connection are dropped before the scripts
        // hear of it.
        if (state == NetState::disconnect) {
            InitReceiveState();
            InitCmdList();
        } else if (state == NetState::connect) {
            if (OnSocketConnected) {
                OnSocketConnected();
            }
        }
        if (scriptSink_) {
            scriptSink_->ReceiveNetState(static_cast<int>(state));
            if (scriptSink_->HasEventListener(Net_ReceiveNetState)) {
                auto bank = VarBank::CreateVarBank();
                bank->AddInt(static_cast<int32_t>(state));
                scriptSink_->DispatchEvent(Net_ReceiveNetState, std::move(bank));
            }
        }
    }
}

void SocketManager::ClearReceiveBody() {
    receive_buff = nullptr;
    readIndex = 0;
    receiveBodyEnd_ = 0;
}

void SocketManager::DispathReceivePacket() {
    if (netState != NetState::connect) {
        return;
    }
    // Held through the callbacks: the receive thread cannot write into the chunks while a script
    // reads a body, and the recursive mutex still lets that script disconnect.
    std::lock_guard lock(mtx);
    // Empty-body frames go out at once instead of waiting for a later frame's body.
    while (headMessage.Count() >= 2 && !body_len_Message.Empty()) {
        int32_t len = body_len_Message.Dequeue();
        uint8_t cate = static_cast<uint8_t>(headMessage.Dequeue());
        int16_t id = headMessage.Dequeue();
        receive_msg_cate = cate;
        receive_msg_id = id;
        receive_msg_len = len;
        if (len > 0) {
            int start = 0;
            // The body may begin inside a chunk: 20 bytes at offset 100 give readIndex 100 and an
            // end of 120, both counted from receive_buff.
            receive_buff = receiveMessage.Dequeue(len, start);
            readIndex = start;
        } else {
            receive_buff = nullptr;
            readIndex = 0;
        }
        receiveBodyEnd_ = readIndex + len;
        {
            // The body may lie in a chunk that later posts reuse: once its callbacks are
            // done (or have thrown), reads fail instead of returning other frames' bytes.
            BodyScope scope(*this);
            if (scriptSink_) {
                scriptSink_->ReceiveFromCppV2(cate, id);
                if (scriptSink_->HasEventListener(Net_ReceiveFromCPP_v2)) {
                    auto bank = VarBank::CreateVarBank();
                    bank->AddByte(cate);
                    bank->AddShort(id);
                    scriptSink_->DispatchEvent(Net_ReceiveFromCPP_v2, std::move(bank));
                }
            }
        }
        // A callback may have disconnected or been kicked, which also emptied the queues; what
        // arrives later waits until a connect state is dispatched.
        if (netState != NetState::connect) {
            break;
        }
    }
}

std::span<const uint8_t> SocketManager::ReceiveBody() const {
    if (receive_buff == nullptr) {
        return {};
    }
    // The span starts at the chunk, not at the body, so readers must begin at readIndex.
    return {receive_buff, static_cast<size_t>(receiveBodyEnd_)};
}

void SocketManager::ReapFinished() {
    // The thread sets done as its last step, so the join takes hardly any time.
    std::erase_if(retiredThreads_, [](ReceiveThread& t) {
        if (!t.done || !*t.done) {
            return false;
        }
        t.thread.join();
        return true;
    });
    // Runs after the threads, whose functions each hold a share of their transport. WorkerDone is
    // tested as well because the transport's destructor waits for its connect worker, which would
    // stall the main thread.
    std::erase_if(retiredSockets_, [](const std::shared_ptr<MySocketV2>& s) {
        return s.use_count() == 1 && s->WorkerDone();
    });
}

bool SocketManager::ReceiveThreadAlive() const {
    return curThread.done && !*curThread.done;
}

void SocketManager::Connect(const std::string& host, int port, bool crypt, bool supportReconnect) {
    if (mySocket) {
        OnDestroy();
    }
    ReapFinished();
    // A new connection even without a transport to tear down (the last one was lost).
    ++connectionId_;
    // Made after the number changes, because a transport posts under the ConnectionId() of its
    // creation. The key is copied now, so a later change to rc4Key affects the next connection
    // only.
    mySocket = std::make_shared<MySocketV2>(*this, rc4Key);
    mySocket->Connect(host, port, crypt, supportReconnect);
    // Has to precede the thread, since a tear-down leaves the flag false and Work would end at
    // once.
    StartThread();
    // Shared with the thread, so the flag survives when its record moves to the retired list.
    auto done = std::make_shared<std::atomic<bool>>(false);
    curThread.done = done;
    // The captured pointer keeps the transport alive until Work returns, even after the manager
    // lets go of it.
    curThread.thread = std::thread([socket = mySocket, done] {
        socket->Work();
        *done = true;
    });
}

void SocketManager::OnDestroy() {
    // First, so that the old transport's posts from here on are dropped.
    ++connectionId_;
    if (curThread.thread.joinable()) {
        if (ReceiveThreadAlive()) {
            StopThread();
            engine::Debug::Log(" curThread.Abort() ");
        }
        // Retired instead of joined, so that a tear-down called from a script does not wait for
        // the receive loop.
        retiredThreads_.push_back(std::move(curThread));
        curThread = {};
    }
    if (mySocket) {
        mySocket->supportReconnect = false;
        // The run flag alone is not enough: a following Connect raises it again, perhaps before
        // the old loop has looked at it.
        mySocket->StopWork();
        mySocket->Destroy();
        retiredSockets_.push_back(std::move(mySocket));
        mySocket = nullptr;
    }
    InitReceiveState();
    InitCmdList();
}

void SocketManager::DisConnect() {
    // Set directly, not posted, so this call brings the scripts no ReceiveNetState.
    netState = NetState::disconnect;
    OnDestroy();
}

void SocketManager::BeKicked() {
    netState = NetState::connect_butsessionkick;
    OnDestroy();
}

void SocketManager::SendFromLuaV2(uint8_t msg_cate, int16_t msg_id, std::span<uint8_t> buffer,
                                  int length, int offset) {
    // Without a transport the frame is dropped before any locking, so its command group stays
    // free.
    if (!mySocket) {
        return;
    }
    // The frame's bounds come from the scripts: refuse what would write or send outside
    // the buffer or misstate the 16-bit length field.
    if (offset < 0 || length < FrameFormat::kHeaderSize || length > FrameFormat::kMaxFrameLength ||
        static_cast<size_t>(offset) + static_cast<size_t>(length) > buffer.size()) {
        LogTool::LogError("[SocketManager] SendFromLuaV2 frame out of bounds: length " +
                          std::to_string(length) + " offset " + std::to_string(offset) +
                          " buffer " + std::to_string(buffer.size()));
        return;
    }
    int key = FrameFormat::CommandKey(msg_cate, msg_id);
    // Only registered commands are subject to locking; the test also keeps GroupOf from throwing.
    if (cmdCheckDic.contains(key)) {
        if (CheckCurSendCmd(key)) {
            engine::Debug::Log(" hahahha now is lock " + std::to_string(msg_cate) + " : " +
                               std::to_string(msg_id));
            return;
        }
        LockCurSendCmd(key);
    }
    // Has to come before Send, which may encipher the frame in place.
    FrameFormat::PatchLength(buffer.data() + offset, length);
    mySocket->Send(buffer.data(), length, offset);
}

int SocketManager::GroupOf(const std::unordered_map<int, int>& map, int key) const {
    auto it = map.find(key);
    if (it == map.end()) {
        throw std::out_of_range("The given key '" + std::to_string(key) +
                                "' was not present in the dictionary.");
    }
    return it->second;
}

// Commands sharing a group block each other: after RegisterCmd(10, 11, 1) and RegisterCmd(20, 21,
// 1), sending 10 locks group 1 and 20 is refused until UnLockCurSendCmd gets 11 or 21, or
// InitCmdList runs.
void SocketManager::RegisterCmd(int cmd, int responeCmd, int group) {
    cmdCheckDic[cmd] = group;
    cmdCheckRevertDic[responeCmd] = group;
    LogTool::Log(" !!!!!!!!!!!!!!!!!!!!!!!! RegisterCmd  cmd " + std::to_string(cmd) + " group " +
                 std::to_string(group));
}

bool SocketManager::CheckCurSendCmd(int cmd) {
    int group = GroupOf(cmdCheckDic, cmd);
    // The presence of the key is the lock; the stored value is not read.
    if (!cmdCheckState.contains(group)) {
        return false;
    }
    LogTool::Log(" !!!!!!!!!!!!!!!!!!!!!!!! CheckCurSendCmd  cmd " + std::to_string(cmd) +
                 " curCmdGroup " + std::to_string(group));
    return true;
}

void SocketManager::LockCurSendCmd(int cmd) {
    int group = GroupOf(cmdCheckDic, cmd);
    cmdCheckState[group] = true;
    LogTool::Log(" !!!!!!!!!!!!!!!!!!!!!!!!  LockCurSendCmd " + std::to_string(cmd) +
                 " curCmdGroup " + std::to_string(group));
}

// Returns false when the group was not locked and throws for a reply that was never registered.
bool SocketManager::UnLockCurSendCmd(int receiveCmd) {
    int group = GroupOf(cmdCheckRevertDic, receiveCmd);
    if (!cmdCheckState.contains(group)) {
        return false;
    }
    cmdCheckState.erase(group);
    LogTool::Log(" !!!!!!!!!!!!!!!!!!!!!!!! UnLockCurSendCmd " + std::to_string(receiveCmd) +
                 " curCmdGroup " + std::to_string(group));
    return true;
}

void SocketManager::InitCmdList() {
    // Clears the locks but keeps the registrations, since replies due on a closed connection can
    // no longer release them.
    cmdCheckState.clear();
    LogTool::Log(" InitCmdList  cmd ");
}

size_t SocketManager::PendingStates() {
    std::lock_guard lock(netStateLock_);
    return netStateMessage ? netStateMessage->Count() : 0;
}

size_t SocketManager::PendingFrames() {
    std::lock_guard lock(mtx);
    // One length is queued per frame, empty bodies included, so this is the frame count.
    return body_len_Message.Count();
}

} // namespace kest
