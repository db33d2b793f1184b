#pragma once
// Shared helpers of the web tests: temporary folders, frame driving with a bounded
// wait, and a one-shot raw socket server that answers with scripted bytes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "engine/web/WebRequest.h"
#include "engine/web/WebRequestPump.h"
#include "tests/support/Loopback.h"

namespace webtest {

namespace fs = std::filesystem;

inline fs::path MakeTempDir(const std::string& tag) {
    std::random_device rd;
    fs::path dir = fs::temp_directory_path() / ("kest-web-" + tag + "-" + std::to_string(getpid()) +
                                                "-" + std::to_string(rd()));
    fs::create_directories(dir);
    return dir;
}

inline void WriteFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Pumps frames until pred holds or the time runs out; the per-frame step of each frame
// runs in step (if any) right after the pump.
inline bool PumpUntil(const std::function<bool()>& pred, double seconds = 10.0,
                      const std::function<void()>& step = {}) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        engine::WebRequestPump::Tick();
        if (step) {
            step();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline bool Finish(const engine::WebRequest& request, double seconds = 10.0) {
    return PumpUntil([&] { return request.isDone(); }, seconds);
}

// A loopback port with nothing listening on it.
inline int ClosedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

// Accepts one connection, reads the request head, sends reply (if any) and then either
// closes at once or holds the connection until stopped.
class RawServer {
public:
    RawServer(std::string reply, bool hold) : reply_(std::move(reply)), hold_(hold) {
        fd_ = testsupport::ListenOnLoopback(4, port_);
        thread_ = std::thread([this] { Run(); });
    }
    ~RawServer() {
        stop_ = true;
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
    }
    int port() const { return port_; }
    std::string url(const std::string& path = "/x") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    void Run() {
        int client = accept(fd_, nullptr, nullptr);
        if (client < 0) {
            return;
        }
        std::string head;
        char c;
        while (head.find("\r\n\r\n") == std::string::npos && read(client, &c, 1) == 1) {
            head += c;
        }
        if (!reply_.empty()) {
            (void)!write(client, reply_.data(), reply_.size());
        }
        while (hold_ && !stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        close(client);
    }

    std::string reply_;
    bool hold_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Sends a request line verbatim (no URL normalisation) and returns the status line.
inline std::string RawStatusLine(int port, const std::string& requestLine) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return {};
    }
    std::string request = requestLine + "\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    (void)!write(fd, request.data(), request.size());
    std::string reply;
    char buf[512];
    ssize_t n;
    while (reply.find("\r\n") == std::string::npos && (n = read(fd, buf, sizeof buf)) > 0) {
        reply.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return reply.substr(0, reply.find("\r\n"));
}

} // namespace webtest
