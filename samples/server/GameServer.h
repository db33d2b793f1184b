#pragma once
// A small game server that speaks the client's frame protocol: optional RC4, the
// configured ping answered with the configured pong, a login answer and an echo of
// every other frame. It can be told to misbehave so that clients can be tested against
// broken peers. Used by kest-game-server and, in-process, by the tests.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kest {

enum class Misbehave { None, CloseMidFrame, ShortLength, Burst, Drip, Refuse };

// Parses "close-mid-frame", "short-length", "burst", "drip", "refuse" or "none".
bool ParseMisbehave(const std::string& text, Misbehave& out);

struct GameServerOptions {
    std::string host = "127.0.0.1";
    int port = 0;
    bool cipher = false;
    std::string rc4Key; // empty: the default key text
    bool pingPong = false;
    uint8_t pingCate = 0;
    int16_t pingId = 0;
    uint8_t pongCate = 0;
    int16_t pongId = 0;
    uint8_t loginCate = 1;
    int16_t loginId = 1;
    Misbehave misbehave = Misbehave::None;
    int burstCount = 100;
    bool closeAfterBurst = false;
    int dripDelayMs = 2;
    // What Frames() and RawReceived() keep: the first frames and bytes up to these limits
    // (0 keeps none), so that a long-running server does not grow without bound.
    size_t maxRecordedFrames = 10000;
    size_t maxRecordedBytes = 1 << 20;
    // One line per frame; none keeps the server quiet.
    std::function<void(const std::string&)> log;
};

struct ReceivedFrame {
    uint8_t flag = 0;
    uint8_t cate = 0;
    int16_t id = 0;
    std::vector<uint8_t> body;
    std::chrono::steady_clock::time_point at;
};

class GameServer {
public:
    explicit GameServer(GameServerOptions options);
    ~GameServer();
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    // Binds and starts serving; returns the port. Throws std::runtime_error on failure.
    int Start();
    void Stop();
    int Port() const { return port_; }

    std::vector<ReceivedFrame> Frames() const;
    // Raw deciphered bytes received so far on every connection, in arrival order.
    std::vector<uint8_t> RawReceived() const;
    int Connections() const;
    int OpenConnections() const;
    bool WaitForFrames(size_t count, std::chrono::milliseconds timeout) const;
    bool WaitForConnections(int count, std::chrono::milliseconds timeout) const;
    bool WaitForOpenConnections(int count, std::chrono::milliseconds timeout) const;

    // Sends one frame to every open connection.
    void Broadcast(uint8_t cate, int16_t id, const std::vector<uint8_t>& body);
    // Sends raw (not yet enciphered) bytes to every open connection.
    void BroadcastRaw(const std::vector<uint8_t>& bytes);
    void CloseClients();

    // One frame in wire form (before the cipher), through the shared frame classes.
    static std::vector<uint8_t> EncodeFrame(uint8_t cate, int16_t id,
                                            const std::vector<uint8_t>& body);

private:
    struct Client;

    void AcceptLoop();
    // Joins and drops finished clients (closing their descriptors); all of them when
    // `all` is set, for Stop.
    void ReapClients(bool all);
    void Serve(const std::shared_ptr<Client>& client);
    void OnFrame(Client& client, uint8_t flag, uint8_t cate, int16_t id, const uint8_t* body,
                 int length);
    void Write(Client& client, std::vector<uint8_t> bytes);
    void Log(const std::string& line) const;

    GameServerOptions options_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptThread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    // Open clients and finished ones not yet joined (reaped by the accept loop).
    std::vector<std::shared_ptr<Client>> clients_;
    std::vector<ReceivedFrame> frames_;
    std::vector<uint8_t> raw_;
    int connections_ = 0;
    int open_ = 0;
};

} // namespace kest
