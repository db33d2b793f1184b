/*
 * Runs a TCP server with one accept thread and one thread per connection. Each connection thread
 * deciphers what it receives, records it, feeds the decoder and answers the decoded frames through
 * Write. mutex_ guards the client list, records and counters, and changed_ wakes waiting callers;
 * each client's sendMutex guards its sending and shutdown. The two locks are never held together,
 * so they need no order between them.
 */
#include "samples/server/GameServer.h"

#include "net/Crypto.h"
#include "net/FrameDecoder.h"
#include "net/FrameFormat.h"
#include "net/MessageSerializerV2.h"
#include "net/NoGCQueue.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace kest {

// Shared by the client list, the serving thread and the copies taken for sending. The descriptor
// closes with the last owner, so its number cannot pass to a new connection during a Write.
struct GameServer::Client {
    ~Client() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    int fd = -1;
    std::string peer;
    Crypto crypto;
    FrameDecoder decoder;
    std::mutex sendMutex;
    std::atomic<bool> closed{false};
    std::atomic<bool> done{false}; // Serve returned
    std::thread thread;
};

// Matches the exact text; for an unknown name out keeps its former value.
bool ParseMisbehave(const std::string& text, Misbehave& out) {
    static const std::pair<const char*, Misbehave> kModes[] = {
        {"none", Misbehave::None},
        {"close-mid-frame", Misbehave::CloseMidFrame},
        {"short-length", Misbehave::ShortLength},
        {"burst", Misbehave::Burst},
        {"drip", Misbehave::Drip},
        {"refuse", Misbehave::Refuse},
    };
    for (const auto& [name, mode] : kModes) {
        if (text == name) {
            out = mode;
            return true;
        }
    }
    return false;
}

GameServer::GameServer(GameServerOptions options) : options_(std::move(options)) {}

GameServer::~GameServer() {
    Stop();
}

// The total is known only once the body is queued, so the length is patched in afterwards. It
// counts header and body together, and a total above the maximum throws instead of being cut.
std::vector<uint8_t> GameServer::EncodeFrame(uint8_t cate, int16_t id,
                                             const std::vector<uint8_t>& body) {
    NoGCQueue queue("frame", FrameFormat::kMaxFrameLength + 1);
    FrameFormat::WriteHeader(queue, cate, id);
    queue.Enqueue(body.data(), static_cast<int>(body.size()), 0);
    int length = queue.Count();
    if (length > FrameFormat::kMaxFrameLength) {
        throw std::length_error("frame longer than 65535 bytes");
    }
    int start = 0;
    uint8_t* bytes = queue.Dequeue(length, start);
    std::vector<uint8_t> frame(bytes + start, bytes + start + length);
    FrameFormat::PatchLength(frame.data(), length);
    return frame;
}

int GameServer::Start() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Only numeric addresses are accepted, so no name lookup can delay the start; "localhost"
    // fails here.
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    addrinfo* found = nullptr;
    std::string service = std::to_string(options_.port);
    if (getaddrinfo(options_.host.c_str(), service.c_str(), &hints, &found) != 0 ||
        found == nullptr) {
        throw std::runtime_error("cannot use host " + options_.host);
    }
    listenFd_ = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    bool bound = listenFd_ >= 0 && ::bind(listenFd_, found->ai_addr, found->ai_addrlen) == 0;
    freeaddrinfo(found);
    if (!bound) {
        // Taken before Stop, whose close could overwrite errno.
        std::string error = std::strerror(errno);
        Stop();
        throw std::runtime_error("cannot bind " + options_.host + ":" + service + ": " + error);
    }
    // With options_.port 0 the system picks a free port, so the number is read back from the
    // socket.
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(addr).sin6_port
                                             : reinterpret_cast<sockaddr_in&>(addr).sin_port);
    // A bound socket that never listens refuses every connection and keeps the port.
    if (options_.misbehave == Misbehave::Refuse) {
        return port_;
    }
    if (::listen(listenFd_, 16) != 0) {
        std::string error = std::strerror(errno);
        Stop();
        throw std::runtime_error("cannot listen: " + error);
    }
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return port_;
}

// The accept thread goes first, so no client can join the list after CloseClients has run. The
// shutdowns then end each client's loop, and ReapClients waits for the threads. A second call,
// such as the destructor's, finds nothing left to do.
void GameServer::Stop() {
    stop_ = true;
    if (acceptThread_.joinable()) {
        acceptThread_.join();
    }
    CloseClients();
    ReapClients(true);
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
    }
}

// Called without mutex_ held and from the client threads, so the callback must cope with
// concurrent calls.
void GameServer::Log(const std::string& line) const {
    if (options_.log) {
        options_.log(line);
    }
}

// Finished clients move to a local list because the join must happen without mutex_: Serve takes
// that lock on its way out, and joining under it would deadlock.
void GameServer::ReapClients(bool all) {
    std::vector<std::shared_ptr<Client>> finished;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(clients_, [&](const std::shared_ptr<Client>& c) {
            if (!all && !c->done) {
                return false;
            }
            finished.push_back(c);
            return true;
        });
    }
    for (auto& c : finished) {
        if (c->thread.joinable()) {
            c->thread.join();
        }
    }
}

void GameServer::AcceptLoop() {
    while (!stop_) {
        ReapClients(false);
        pollfd p{listenFd_, POLLIN, 0};
        // The 20 ms limit brings the loop back to test stop_ and reap finished clients even when
        // nobody connects.
        if (::poll(&p, 1, 20) <= 0) {
            continue;
        }
        sockaddr_storage addr{};
        socklen_t len = sizeof(addr);
        int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors (or a connection aborted early): the listening socket
            // stays readable, so pause rather than spin.
            if (errno != EINTR) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            continue;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        auto client = std::make_shared<Client>();
        client->fd = fd;
        char host[NI_MAXHOST] = {};
        char serv[NI_MAXSERV] = {};
        getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof(host), serv, sizeof(serv),
                    NI_NUMERICHOST | NI_NUMERICSERV);
        client->peer = std::string(host) + ":" + serv;
        client->crypto.init(options_.rc4Key);
        // open_ rises before the thread starts, so the decrement at the end of Serve always
        // follows its increment.
        std::lock_guard lock(mutex_);
        clients_.push_back(client);
        ++connections_;
        ++open_;
        client->thread = std::thread([this, client] { Serve(client); });
        changed_.notify_all();
    }
}

// bytes is a copy because encrypt works in place, and BroadcastRaw hands the same plain bytes to
// every client, each with its own cipher state. A stream cipher must be applied in sending order,
// which is why encrypting and sending share one lock.
void GameServer::Write(Client& client, std::vector<uint8_t> bytes) {
    std::lock_guard lock(client.sendMutex);
    if (client.closed) {
        return;
    }
    if (options_.cipher) {
        client.crypto.encrypt(bytes.data(), bytes.size());
    }
    size_t step = options_.misbehave == Misbehave::Drip ? 1 : bytes.size();
    // send may take only part of the data, so at advances by what was accepted. Dripping a 10-byte
    // frame takes 10 sends and 9 pauses, about 18 ms at the default delay. MSG_NOSIGNAL makes a
    // vanished peer an error return instead of a SIGPIPE that would end the process.
    for (size_t at = 0; at < bytes.size();) {
        ssize_t n =
            ::send(client.fd, bytes.data() + at, std::min(step, bytes.size() - at), MSG_NOSIGNAL);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return;
        }
        at += static_cast<size_t>(n);
        if (step == 1 && at < bytes.size()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(options_.dripDelayMs));
        }
    }
}

// Plays the chosen misbehaviour once, right after connecting, then enters the normal receive loop.
// Drip and Refuse have no case here because they act in Write and Start.
void GameServer::Serve(const std::shared_ptr<Client>& client) {
    Log("connected " + client->peer);
    switch (options_.misbehave) {
    case Misbehave::CloseMidFrame: {
        auto frame = EncodeFrame(9, 1, std::vector<uint8_t>(14, 7));
        // The 14-byte body alone is longer than the 8 bytes kept, so the frame is cut short
        // whatever the header size.
        frame.resize(8);
        Write(*client, frame);
        ::shutdown(client->fd, SHUT_RDWR);
        break;
    }
    case Misbehave::ShortLength:
        // Built by hand because EncodeFrame would patch in the true length.
        Write(*client, {FrameFormat::kClientFlag, 9, 1, 0, 3, 0, 1, 2, 3});
        break;
    case Misbehave::Burst: {
        // All frames go into one Write so that many can reach the peer in a single read. For i = 3
        // the frame has cate 9, id 3 and the int32 3 as its body.
        std::vector<uint8_t> burst;
        for (int i = 0; i < options_.burstCount; ++i) {
            NoGCQueue body("body", 16);
            MessageSerializerV2::Write(body, static_cast<int32_t>(i));
            int start = 0;
            uint8_t* b = body.Dequeue(body.Count(), start);
            auto frame = EncodeFrame(9, static_cast<int16_t>(i),
                                     std::vector<uint8_t>(b + start, b + start + 4));
            burst.insert(burst.end(), frame.begin(), frame.end());
        }
        Write(*client, std::move(burst));
        if (options_.closeAfterBurst) {
            ::shutdown(client->fd, SHUT_RDWR);
        }
        break;
    }
    default:
        break;
    }
    uint8_t buf[4096];
    while (!stop_ && !client->closed) {
        pollfd p{client->fd, POLLIN, 0};
        int rc = ::poll(&p, 1, 20);
        if (rc <= 0) {
            continue;
        }
        ssize_t n = ::recv(client->fd, buf, sizeof(buf), 0);
        if (n <= 0) {
            break;
        }
        if (options_.cipher) {
            client->crypto.decrypt(buf, static_cast<size_t>(n));
        }
        {
            std::lock_guard lock(mutex_);
            // The room left, clamped at 0 so the subtraction cannot wrap. With a limit of 100 and
            // 90 bytes stored, 30 new bytes add 10; once full, nothing is added, though decoding
            // goes on.
            size_t keep = std::min(static_cast<size_t>(n),
                                   options_.maxRecordedBytes -
                                       std::min(options_.maxRecordedBytes, raw_.size()));
            raw_.insert(raw_.end(), buf, buf + keep);
        }
        // Covers the decoder and OnFrame alike: a std::exception from either ends this connection
        // and leaves the others running.
        try {
            client->decoder.Append(buf, static_cast<int>(n));
            client->decoder.DecodeData(
                [&](uint8_t flag, uint8_t cate, int16_t id, const uint8_t* array, int index,
                    int length) { OnFrame(*client, flag, cate, id, array + index, length); });
        } catch (const std::exception& e) {
            Log("bad stream from " + client->peer + ": " + e.what());
            break;
        }
    }
    {
        // Taking sendMutex waits for a Write in progress, and later ones return on closed. The
        // descriptor itself stays open until the Client is destroyed.
        std::lock_guard sendLock(client->sendMutex);
        client->closed = true;
        ::shutdown(client->fd, SHUT_RDWR);
    }
    Log("closed " + client->peer);
    std::lock_guard lock(mutex_);
    --open_;
    client->done = true;
    changed_.notify_all();
}

void GameServer::OnFrame(Client& client, uint8_t flag, uint8_t cate, int16_t id,
                         const uint8_t* body, int length) {
    Log("frame " + std::to_string(cate) + ":" + std::to_string(id) + " length " +
        std::to_string(length + FrameFormat::kHeaderSize) + " from " + client.peer);
    {
        std::lock_guard lock(mutex_);
        if (frames_.size() < options_.maxRecordedFrames) {
            frames_.push_back({flag, cate, id, std::vector<uint8_t>(body, body + length),
                               std::chrono::steady_clock::now()});
        }
        changed_.notify_all();
    }
    if (options_.pingPong && cate == options_.pingCate && id == options_.pingId) {
        Write(client, EncodeFrame(options_.pongCate, options_.pongId, {}));
        return;
    }
    if (cate == options_.loginCate && id == options_.loginId) {
        NoGCQueue answer("answer", 4096);
        std::string account;
        int index = 0;
        try {
            MessageSerializerV2::Read(std::span<const uint8_t>(body, static_cast<size_t>(length)),
                                      index, account);
            MessageSerializerV2::Write(answer, static_cast<int32_t>(0));
            MessageSerializerV2::Write(answer, std::string_view("welcome " + account));
        } catch (const std::exception&) {
            // Drops whatever was queued before the failure, so the refusal starts with status 1.
            // Either answer carries loginId + 1: a login on 1:1 is answered on 1:2.
            answer.Clear();
            MessageSerializerV2::Write(answer, static_cast<int32_t>(1));
            MessageSerializerV2::Write(answer, std::string_view("bad login"));
        }
        int start = 0;
        int count = answer.Count();
        uint8_t* bytes = answer.Dequeue(count, start);
        Write(client, EncodeFrame(options_.loginCate, static_cast<int16_t>(options_.loginId + 1),
                                  std::vector<uint8_t>(bytes + start, bytes + start + count)));
        return;
    }
    Write(client, EncodeFrame(cate, id, std::vector<uint8_t>(body, body + length)));
}

std::vector<ReceivedFrame> GameServer::Frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

std::vector<uint8_t> GameServer::RawReceived() const {
    std::lock_guard lock(mutex_);
    return raw_;
}

int GameServer::Connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

int GameServer::OpenConnections() const {
    std::lock_guard lock(mutex_);
    return open_;
}

// Counts recorded frames only: a count above maxRecordedFrames is never reached and ends in the
// timeout.
bool GameServer::WaitForFrames(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return frames_.size() >= count; });
}

bool GameServer::WaitForConnections(int count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return connections_ >= count; });
}

bool GameServer::WaitForOpenConnections(int count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return open_ == count; });
}

void GameServer::Broadcast(uint8_t cate, int16_t id, const std::vector<uint8_t>& body) {
    BroadcastRaw(EncodeFrame(cate, id, body));
}

// Sends from a copy of the list, because a slow send under mutex_ would hold up the accept loop
// and the receiving threads.
void GameServer::BroadcastRaw(const std::vector<uint8_t>& bytes) {
    std::vector<std::shared_ptr<Client>> clients;
    {
        std::lock_guard lock(mutex_);
        clients = clients_;
    }
    for (auto& c : clients) {
        Write(*c, bytes);
    }
}

// Only shuts the sockets down; each Serve loop then ends by itself, and ReapClients joins its
// thread.
void GameServer::CloseClients() {
    std::vector<std::shared_ptr<Client>> clients;
    {
        std::lock_guard lock(mutex_);
        clients = clients_;
    }
    for (auto& c : clients) {
        std::lock_guard sendLock(c->sendMutex);
        if (!c->closed) {
            c->closed = true;
            ::shutdown(c->fd, SHUT_RDWR);
        }
    }
}

} // namespace kest
