/*
 * Runs one TCP connection and reports its states and frames to the owning SocketManager, tagged
 * with a connection id. Connect starts the attempt on the calling thread through Prepare, then a
 * worker thread waits for the outcome in CompleteConnects and retries if asked to. Once curState
 * is connect, the Work loop receives, decrypts and decodes, while Send encrypts and writes on its
 * caller's thread. The threads share the socket and cipher as shared_ptr copies taken under
 * mutex_, and passMutex_ guards the decoder.
 */
#include "net/MySocketV2.h"

#include "engine/core/Debug.h"
#include "net/SocketManager.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <regex>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace kest {

// The socket descriptor, closed when the last user lets go of it, so that a tear-down on
// one thread never closes a descriptor another thread is polling (it could be reused).
struct MySocketV2::Handle {
    explicit Handle(int f) : fd(f) {}
    ~Handle() { ::close(fd); }
    int fd;
};

// What Prepare hands to the worker: the resolved address, its printed form for the log, and the
// errno of a connect that failed at once.
struct MySocketV2::Endpoint {
    sockaddr_storage addr{};
    socklen_t addrLen = 0;
    std::string text;
    int immediateError = 0;
};

namespace {

// A worker waiting for a connect looks at abandoned_ about this often, so JoinWorker need not sit
// out the system's connect timeout.
constexpr int kConnectPollMs = 20;
constexpr int kSendTimeoutMs = 2000;
constexpr int kReconnectPauseMs = 10;

const std::regex& Ipv4Pattern() {
    static const std::regex pattern("^(([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])\\.){3}([0-"
                                    "9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])$");
    return pattern;
}

std::string ErrnoText(int err) {
    return std::strerror(err);
}

// IPv6 addresses are bracketed to keep their colons apart from the port's, as in [::1]:80.
std::string EndpointText(const sockaddr_storage& addr) {
    char buf[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(addr);
        inet_ntop(AF_INET6, &a.sin6_addr, buf, sizeof(buf));
        return "[" + std::string(buf) + "]:" + std::to_string(ntohs(a.sin6_port));
    }
    const auto& a = reinterpret_cast<const sockaddr_in&>(addr);
    inet_ntop(AF_INET, &a.sin_addr, buf, sizeof(buf));
    return std::string(buf) + ":" + std::to_string(ntohs(a.sin_port));
}

void SetPort(sockaddr_storage& addr, int port) {
    if (addr.ss_family == AF_INET6) {
        reinterpret_cast<sockaddr_in6&>(addr).sin6_port = htons(static_cast<uint16_t>(port));
    } else {
        reinterpret_cast<sockaddr_in&>(addr).sin_port = htons(static_cast<uint16_t>(port));
    }
}

} // namespace

MySocketV2::MySocketV2(SocketManager& owner, std::string rc4Key)
    : RC4_KEY(std::move(rc4Key)), owner_(owner), connection_(owner.ConnectionId()) {}

MySocketV2::~MySocketV2() {
    JoinWorker();
}

// The caller's copy keeps the descriptor open even if DestroySocket clears the member meanwhile,
// so the lock need not be held during socket calls.
std::shared_ptr<MySocketV2::Handle> MySocketV2::CurrentSocket() const {
    std::lock_guard lock(mutex_);
    return clientSocket;
}

std::shared_ptr<Crypto> MySocketV2::CurrentCrypto() const {
    std::lock_guard lock(mutex_);
    return crypto;
}

bool MySocketV2::HasCrypto() const {
    return CurrentCrypto() != nullptr;
}

// Raising abandoned_ first makes a polling or retrying worker leave its loop, which lets the join
// finish. A thread cannot join itself, so the worker is detached when it is the caller.
void MySocketV2::JoinWorker() {
    abandoned_ = true;
    if (worker_.joinable()) {
        if (worker_.get_id() == std::this_thread::get_id()) {
            worker_.detach();
        } else {
            worker_.join();
        }
    }
}

void MySocketV2::Connect(const std::string& newHost, int newPort, bool newCrypt,
                         bool newSupportReconnect) {
    // The previous worker has to end before the settings below change, because its retries read
    // them. Clearing abandoned_ any earlier could let it carry on.
    JoinWorker();
    abandoned_ = false;
    host = newHost;
    port = newPort;
    crypt = newCrypt;
    supportReconnect = newSupportReconnect;
    std::unique_ptr<Endpoint> endpoint;
    if (!Prepare(endpoint)) {
        return;
    }
    // Set before the thread starts; otherwise a quick worker could store its final false first and
    // have it overwritten.
    workerRunning_ = true;
    worker_ = std::thread(
        [this, ep = std::move(endpoint)]() mutable { CompleteConnects(std::move(ep)); });
}

// Runs on Connect's thread for the first attempt and on the worker for retries, and a host name
// lookup blocks whichever it is. An exception inside the try block ends as a queued disconnect and
// a false result, with no endpoint handed over.
bool MySocketV2::Prepare(std::unique_ptr<Endpoint>& endpoint) {
    DestroySocket();
    engine::Debug::Log("Connect :host: " + host + " :port: " + std::to_string(port));
    curState = NetState::ready_connect;
    owner_.EqueueNetState(connection_, NetState::ready_connect);
    {
        std::shared_ptr<Crypto> fresh;
        // Each attempt gets a newly keyed cipher, since a new connection starts both keystreams
        // from the beginning. With crypt off the pointer stays null, and Send and ReceivePass pass
        // bytes through unchanged.
        if (crypt) {
            fresh = std::make_shared<Crypto>();
            fresh->init(RC4_KEY);
        }
        std::lock_guard lock(mutex_);
        crypto = std::move(fresh);
    }
    try {
        auto ep = std::make_unique<Endpoint>();
        if (std::regex_match(host, Ipv4Pattern())) {
            engine::Debug::LogWarning(
                " >>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>> this is ip so just only use ipv4");
            auto& a = reinterpret_cast<sockaddr_in&>(ep->addr);
            a.sin_family = AF_INET;
            if (inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) {
                throw std::runtime_error("An invalid IP address was specified.");
            }
            ep->addrLen = sizeof(sockaddr_in);
        } else {
            engine::Debug::LogWarning(" >>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>  this is host");
            addrinfo hints{};
            hints.ai_family = AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* found = nullptr;
            int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
            if (rc != 0 || found == nullptr) {
                throw std::runtime_error(rc != 0 ? gai_strerror(rc) : "No such host is known");
            }
            // Only the first address in the list is used, and it must be copied out before
            // freeaddrinfo releases it.
            std::memcpy(&ep->addr, found->ai_addr, found->ai_addrlen);
            ep->addrLen = found->ai_addrlen;
            freeaddrinfo(found);
        }
        // Without this check the 16-bit cast in SetPort would wrap, turning 65536 into port 0.
        if (port < 0 || port > 65535) {
            throw std::out_of_range("port " + std::to_string(port) + " is outside 0..65535");
        }
        SetPort(ep->addr, port);
        ep->text = EndpointText(ep->addr);
        int fd =
            ::socket(ep->addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
        if (fd < 0) {
            throw std::runtime_error(ErrnoText(errno));
        }
        // Owned from here on, so the descriptor is closed if a later step throws.
        auto handle = std::make_shared<Handle>(fd);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&ep->addr), ep->addrLen) != 0 &&
            errno != EINPROGRESS) {
            // Reported by the completion step, as for any failed connect.
            ep->immediateError = errno;
        }
        {
            std::lock_guard lock(mutex_);
            clientSocket = std::move(handle);
        }
        endpoint = std::move(ep);
        return true;
    } catch (const std::exception& e) {
        owner_.EqueueNetState(connection_, NetState::disconnect);
        engine::Debug::Log(std::string(" 222222 开始与服务器进行连接异常") + e.what());
        return false;
    }
}

// Waits for the pending connect and prepares the socket for traffic. On false, error holds the
// reason and the caller decides whether to report it.
bool MySocketV2::FinishConnect(const std::shared_ptr<Handle>& handle, const Endpoint& endpoint,
                               std::string& error) {
    if (endpoint.immediateError != 0) {
        error = ErrnoText(endpoint.immediateError);
        return false;
    }
    for (;;) {
        if (abandoned_) {
            error = "connect abandoned";
            return false;
        }
        pollfd p{handle->fd, POLLOUT, 0};
        int rc = ::poll(&p, 1, kConnectPollMs);
        if (rc > 0) {
            break;
        }
        if (rc < 0 && errno != EINTR) {
            error = ErrnoText(errno);
            return false;
        }
    }
    // Becoming writable only says that the attempt is over; SO_ERROR says whether it succeeded.
    int soError = 0;
    socklen_t len = sizeof(soError);
    if (::getsockopt(handle->fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) {
        soError = errno;
    }
    if (soError != 0) {
        error = ErrnoText(soError);
        return false;
    }
    int flags = ::fcntl(handle->fd, F_GETFL);
    int one = 1;
    // Send expects a blocking socket, so O_NONBLOCK is removed, and the timeout keeps a peer that
    // stops reading from holding a send call indefinitely. 2000 ms splits into 2 s and 0 µs.
    timeval sendTimeout{kSendTimeoutMs / 1000, (kSendTimeoutMs % 1000) * 1000};
    if (flags < 0 || ::fcntl(handle->fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
        ::setsockopt(handle->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) != 0 ||
        ::setsockopt(handle->fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof(sendTimeout)) != 0 ||
        ::setsockopt(handle->fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof(one)) != 0) {
        error = ErrnoText(errno);
        return false;
    }
    engine::Debug::Log("与服务器" + endpoint.text + "连接成功");
    // Catches a tear-down that came in while the options were being set.
    if (abandoned_) {
        error = "connect abandoned";
        return false;
    }
    // Set before the notice is queued, so Send's check of curState already passes when the owner
    // handles it. It also lets Work begin receiving.
    curState = NetState::connect;
    owner_.EqueueNetState(connection_, NetState::connect);
    threadSleepTime = 10;
    return true;
}

void MySocketV2::CompleteConnects(std::unique_ptr<Endpoint> endpoint) {
    for (;;) {
        auto handle = CurrentSocket();
        std::string error = "socket closed";
        bool ok = handle && FinishConnect(handle, *endpoint, error);
        // Dropped before a retry, so this reference does not keep the old descriptor open while
        // Prepare replaces it.
        handle.reset();
        // A torn-down attempt ends quietly: the scripts asked for it, and a late
        // disconnect would be taken for the loss of their next connection.
        if (ok || abandoned_) {
            break;
        }
        curState = NetState::disconnect;
        owner_.EqueueNetState(connection_, NetState::disconnect);
        engine::Debug::Log(" 2 开始与服务器进行连接异常" + error);
        if (!supportReconnect || abandoned_) {
            break;
        }
        // A refused port fails at once: without a pause the retries would queue states
        // and log lines without bound. One receive-poll interval stays immediate to the
        // scripts, which see states once per frame.
        std::this_thread::sleep_for(std::chrono::milliseconds(kReconnectPauseMs));
        // Either flag may have changed during the pause.
        if (!supportReconnect || abandoned_) {
            break;
        }
        endpoint.reset();
        // Prepare has already queued its own disconnect, so a failure here ends the retries
        // without a second report.
        if (!Prepare(endpoint)) {
            break;
        }
    }
    workerRunning_ = false;
}

// Does at most one recv per wake-up, so kReceiveSize and threadSleepTime together limit the
// receive rate. The local handle keeps the descriptor open for the whole pass.
void MySocketV2::Work() {
    while (SocketManager::curThreadRunSign && !workStop_) {
        if (curState == NetState::connect) {
            if (auto handle = CurrentSocket()) {
                ReceivePass(handle);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(threadSleepTime.load()));
    }
}

void MySocketV2::FailReceive(const char* text, const std::string& error, bool warning) {
    // A failure caused by our own tear-down is no news to anyone.
    if (workStop_) {
        return;
    }
    // Leaving the connect state keeps Work from starting another pass on the dead socket and
    // reporting the same failure again.
    curState = NetState::disconnect;
    owner_.EqueueNetState(connection_, NetState::disconnect);
    if (warning) {
        engine::Debug::LogWarning(text + error);
    } else {
        engine::Debug::Log(text + error);
    }
}

void MySocketV2::ReceivePass(const std::shared_ptr<Handle>& handle) {
    // Held for the whole pass, so DestroySocket cannot reset the decoder while frames are being
    // cut from it.
    std::lock_guard pass(passMutex_);
    if (pendingReset_.exchange(false)) {
        decoder.Reset();
    }
    try {
        pollfd p{handle->fd, POLLIN, 0};
        int rc = ::poll(&p, 1, 0);
        if (rc == 0 || (rc < 0 && errno == EINTR)) {
            return;
        }
        if (rc < 0) {
            throw std::runtime_error(ErrnoText(errno));
        }
        ssize_t n = ::recv(handle->fd, bt, kReceiveSize, MSG_DONTWAIT);
        // A recv of zero bytes means the peer closed its sending side.
        if (n == 0) {
            FailReceive("net error  Receive 0 ", "", false);
            return;
        }
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) {
                return;
            }
            throw std::runtime_error(ErrnoText(errno));
        }
        // Every received byte must be decrypted once and in arrival order, before framing: the
        // keystream advances per byte, so one skipped byte would garble all that follow.
        if (auto c = CurrentCrypto()) {
            c->decrypt(bt, static_cast<size_t>(n));
        }
        decoder.Append(bt, static_cast<int>(n));
        // One recv may complete several frames or none. A bad length field throws out of here and
        // is handled below as a lost connection.
        decoder.DecodeData([this](uint8_t, uint8_t msg_cate, int16_t msg_id, const uint8_t* array,
                                  int readIndex, int length) {
            owner_.EqueueReceivePacket(connection_, msg_cate, msg_id, array, readIndex, length);
        });
    } catch (const std::exception& e) {
        FailReceive("  net error  ", e.what(), true);
    }
}

void MySocketV2::Send(uint8_t* data, int len, int offset) {
    // These two manager states drop the frame silently; a missing or unconnected socket is logged.
    NetState managerState = owner_.netState;
    if (managerState == NetState::disconnect || managerState == NetState::connect_butsessionkick) {
        return;
    }
    auto handle = CurrentSocket();
    if (!handle || curState != NetState::connect) {
        engine::Debug::Log("  Send error  ");
        return;
    }
    uint8_t* frame = data + offset;
    // Encryption happens in the caller's buffer, which holds ciphertext afterwards, so the same
    // bytes must not be passed in again. The checks above come first so that a dropped frame uses
    // up no keystream. Sending and receiving have separate cipher states and can run at the same
    // time.
    if (auto c = CurrentCrypto()) {
        c->encrypt(frame, static_cast<size_t>(len));
    }
    int sent = 0;
    // One call may take only part of the data: after 700 of 1000 bytes, the next starts at frame +
    // 700. MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE.
    while (sent < len) {
        ssize_t n = ::send(handle->fd, frame + sent, static_cast<size_t>(len - sent), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            engine::Debug::Log("  Send error  " + ErrnoText(errno));
            return;
        }
        sent += static_cast<int>(n);
    }
}

void MySocketV2::DestroySocket() {
    std::shared_ptr<Handle> handle;
    {
        std::lock_guard lock(mutex_);
        // Moved out under the lock, so of two concurrent callers only one gets the handle to shut
        // down.
        handle = std::move(clientSocket);
    }
    // Shutdown stops traffic at once for every thread still holding the handle, while the close
    // waits for the last of them.
    if (handle) {
        ::shutdown(handle->fd, SHUT_RDWR);
    }
    engine::Debug::Log(" ........... 连接断开 ");
    // The reassembly queue belongs to the receive thread: reset it here only when no
    // receive pass runs, otherwise the next pass does it first.
    pendingReset_ = true;
    if (passMutex_.try_lock()) {
        // The exchange lets only one side do the reset, as a pass may have cleared the flag just
        // before the lock was gained.
        if (pendingReset_.exchange(false)) {
            decoder.Reset();
        }
        passMutex_.unlock();
    }
}

// Only signals the worker and returns; the join is left to the next Connect or the destructor, so
// the caller does not wait here.
void MySocketV2::Destroy() {
    abandoned_ = true;
    DestroySocket();
}

} // namespace kest
