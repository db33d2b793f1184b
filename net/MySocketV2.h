#pragma once
// One TCP connection to the game server: resolve, connect asynchronously (completed on
// a worker thread), the receive loop of the receive thread, framing and the cipher.
// Everything it learns goes to the owning SocketManager's queues.
#include "net/Crypto.h"
#include "net/FrameDecoder.h"
#include "net/NetState.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kest {

class SocketManager;

class MySocketV2 {
public:
    MySocketV2(SocketManager& owner, std::string rc4Key = std::string(Crypto::RC4_KEY));
    // Abandons a pending connect and waits for its worker.
    ~MySocketV2();
    MySocketV2(const MySocketV2&) = delete;
    MySocketV2& operator=(const MySocketV2&) = delete;

    // Starts an attempt and returns at once; the outcome arrives as a posted state.
    void Connect(const std::string& host, int port, bool crypt = false,
                 bool supportReconnect = false);
    // The receive loop; runs until the owner's run flag or this transport's StopWork().
    void Work();
    // Sends one finished frame of `len` bytes starting at data + offset, enciphering it
    // in place first when the cipher is on.
    void Send(uint8_t* data, int len, int offset = 0);
    // Closes the socket, abandons a pending connect and resets the reassembly queue.
    void Destroy();

    // Ends Work() at its next pass, whatever the run flag says.
    void StopWork() { workStop_ = true; }
    // Whether no connect worker is running (the object may then be dropped at once).
    bool WorkerDone() const { return !workerRunning_; }
    bool HasCrypto() const;

    std::string host;
    int port = 0;
    bool crypt = false;
    std::atomic<bool> supportReconnect{false};
    std::atomic<NetState> curState{NetState::disconnect};
    std::atomic<int> threadSleepTime{10};
    std::string RC4_KEY;

    static constexpr int kReceiveSize = 1024;
    uint8_t bt[kReceiveSize] = {};

    // Reassembly queue and decoder state, owned by the receive thread.
    FrameDecoder decoder;

private:
    struct Handle;
    struct Endpoint;

    std::shared_ptr<Handle> CurrentSocket() const;
    std::shared_ptr<Crypto> CurrentCrypto() const;
    // Steps of one attempt up to the started connect; false when it failed (posted).
    bool Prepare(std::unique_ptr<Endpoint>& endpoint);
    void DestroySocket();
    void CompleteConnects(std::unique_ptr<Endpoint> endpoint);
    bool FinishConnect(const std::shared_ptr<Handle>& handle, const Endpoint& endpoint,
                       std::string& error);
    void JoinWorker();
    void ReceivePass(const std::shared_ptr<Handle>& handle);
    void FailReceive(const char* text, const std::string& error, bool warning);

    SocketManager& owner_;
    const uint64_t connection_; // the owner's connection this transport posts for
    mutable std::mutex mutex_;  // guards clientSocket and crypto swaps
    std::shared_ptr<Handle> clientSocket;
    std::shared_ptr<Crypto> crypto;

    std::mutex passMutex_; // held by one receive pass; a reset waits for no pass
    std::atomic<bool> pendingReset_{false};
    std::atomic<bool> workStop_{false};
    std::atomic<bool> abandoned_{false};
    std::atomic<bool> workerRunning_{false};
    std::thread worker_;
};

} // namespace kest
