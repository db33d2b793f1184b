/*
 * Gives the update tests a local HTTP origin and a way to spoil its answers. A host picks its
 * loopback port once, in its constructor, and keeps it over Stop and Start, so a client configured
 * with that port can watch the server go away and come back. The proxy is built on a host's port
 * and listens on its own; a request goes client, proxy, backend, and the answer is read whole
 * before it is altered and passed on. One thread accepts and a further thread serves each
 * connection, so the fault settings they share with the test sit behind a mutex.
 */
#pragma once
// Content servers for the update tests: kest-serve's server class in-process, or Debian's
// nginx started on loopback with a temporary prefix; and a fault proxy in front of either
// that can fail a request's status, strip its Content-Length or cut it mid-body.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pack/serve/ContentServer.h"
#include "tests/support/Loopback.h"

namespace updatetest {

namespace fs = std::filesystem;

// Binding with port 0 makes the kernel choose a port, which getsockname then reads back. The
// socket is closed before returning, so the number is not reserved until a server binds it.
inline int FreePort() {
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

// Returns a connected socket that the caller must close, or -1 when nobody accepts on the port.
// NginxHost::Start relies on the -1 to poll for readiness.
inline int Connect(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

inline bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed peer into an error return; without it SIGPIPE would end the whole test process.
        ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// A static content server on a fixed port that can be stopped and started again.
class ContentHost {
public:
    virtual ~ContentHost() = default;
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    int port() const { return port_; }

protected:
    // Set by the derived constructors, before Start, so port() can be used to configure a client
    // while the server is still down.
    int port_ = 0;
};

// Runs the server inside the test process. Start builds a new server object on the same root and
// port, and Stop destroys it, so nothing held in the object carries over a restart. Stop does
// nothing when no server exists, which lets the destructor call it after an explicit Stop.
class KestServeHost : public ContentHost {
public:
    explicit KestServeHost(fs::path root) : root_(std::move(root)) { port_ = FreePort(); }
    ~KestServeHost() override { Stop(); }
    bool Start() override {
        server_ = std::make_unique<kest::ContentServer>(
            kest::ContentServer::Options{root_.string(), "127.0.0.1", port_});
        std::string error;
        return server_->Start(error);
    }
    void Stop() override {
        if (server_) {
            server_->Stop();
            server_.reset();
        }
    }

private:
    fs::path root_;
    std::unique_ptr<kest::ContentServer> server_;
};

// Runs nginx as a child process from a configuration written under the given prefix. Its pid file,
// error log and temporary paths point there too. Tests can ask Available first, since the binary
// may not be installed.
class NginxHost : public ContentHost {
public:
    static constexpr const char* kBinary = "/usr/sbin/nginx";
    static bool Available() { return access(kBinary, X_OK) == 0; }

    NginxHost(fs::path root, fs::path prefix) : root_(std::move(root)), prefix_(std::move(prefix)) {
        port_ = FreePort();
    }
    ~NginxHost() override { Stop(); }
    bool Start() override {
        fs::create_directories(prefix_ / "logs");
        fs::create_directories(prefix_ / "tmp");
        const std::string p = prefix_.string();
        // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
        // closed before the child reads it. With master_process off, and "daemon off;" on the
        // command line, nginx stays in the forked process itself, so pid_ is the process that Stop
        // must signal.
        std::ofstream(prefix_ / "nginx.conf")
            << "worker_processes 1;\nmaster_process off;\npid " << p << "/nginx.pid;\n"
            << "error_log " << p << "/logs/error.log;\n"
            << "events { worker_connections 64; }\n"
            << "http {\n  access_log off;\n  default_type application/octet-stream;\n"
            << "  client_body_temp_path " << p << "/tmp/body;\n"
            << "  proxy_temp_path " << p << "/tmp/proxy;\n"
            << "  fastcgi_temp_path " << p << "/tmp/fastcgi;\n"
            << "  uwsgi_temp_path " << p << "/tmp/uwsgi;\n"
            << "  scgi_temp_path " << p << "/tmp/scgi;\n"
            << "  server {\n    listen 127.0.0.1:" << port_ << ";\n    root " << root_.string()
            << ";\n    location / { }\n  }\n}\n";
        pid_ = fork();
        if (pid_ == 0) {
            execl(kBinary, kBinary, "-p", p.c_str(), "-c", (p + "/nginx.conf").c_str(), "-g",
                  "daemon off;", static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit skips the exit handlers and stdio buffers
            // copied from the parent, which would otherwise run or be written twice.
            _exit(127);
        }
        // Readiness means that the port accepts a connection. 500 tries with a pause of 10 ms give
        // nginx about five seconds.
        for (int i = 0; i < 500; ++i) {
            int fd = Connect(port_);
            if (fd >= 0) {
                close(fd);
                return true;
            }
            int status = 0;
            // A child that has already exited, for example over a rejected configuration, ends the
            // wait early. This waitpid reaps it, so pid_ is reset to keep Stop from signalling a
            // number the system may have reused.
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void Stop() override {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            // Waiting for the exit, and not just sending the signal, leaves no zombie and means
            // the old process is gone before a later Start uses the port.
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

private:
    fs::path root_;
    fs::path prefix_;
    pid_t pid_ = -1;
};

// Forwards each connection's one request to the backend (with "Connection: close") and
// hands back the answer, spoiled as the current fault says for paths that contain match.
class FaultProxy {
public:
    enum class Fault { None, Status500, StripLength, CutMidBody };

    explicit FaultProxy(int backendPort) : backend_(backendPort) {
        fd_ = testsupport::ListenOnLoopback(16, port_);
        // Started last, in the constructor body, when the listening socket and the other members
        // are ready for Run.
        thread_ = std::thread([this] { Run(); });
    }
    ~FaultProxy() {
        stop_ = true;
        // accept blocks, so setting stop_ alone would not end Run; shutting down the listening
        // socket makes accept return an error. The accepting thread is joined before the workers
        // because it is the one that adds to workers_.
        shutdown(fd_, SHUT_RDWR);
        close(fd_);
        thread_.join();
        for (auto& t : workers_) {
            t.join();
        }
    }
    int port() const { return port_; }

    // times < 0: every matching request; otherwise that many.
    void SetFault(Fault fault, std::string match, int times = -1) {
        std::lock_guard lock(mutex_);
        fault_ = fault;
        match_ = std::move(match);
        times_ = times;
    }
    int faultsDone() const { return done_; }

private:
    void Run() {
        while (!stop_) {
            int client = accept(fd_, nullptr, nullptr);
            if (client < 0) {
                return;
            }
            workers_.emplace_back([this, client] { Serve(client); });
        }
    }

    void Serve(int client) {
        std::string head;
        char c;
        // Reads one byte at a time up to the blank line. A request body is not forwarded, which is
        // enough for GET.
        while (head.find("\r\n\r\n") == std::string::npos && read(client, &c, 1) == 1) {
            head += c;
        }
        // This is the whole request line, such as "GET /a/b?p=3 HTTP/1.1", so match can also pick
        // out a query string.
        const std::string path = head.substr(0, head.find("\r\n"));
        // Rebuild the head with "Connection: close".
        std::string out;
        size_t pos = 0;
        while (pos < head.size()) {
            size_t end = head.find("\r\n", pos);
            std::string line = head.substr(pos, end - pos);
            pos = end + 2;
            if (line.empty()) {
                break;
            }
            // The client's own Connection header is dropped in any letter case, so that it cannot
            // contradict the one added below.
            if (strncasecmp(line.c_str(), "connection:", 11) != 0) {
                out += line + "\r\n";
            }
        }
        out += "Connection: close\r\n\r\n";
        Fault fault = Fault::None;
        {
            std::lock_guard lock(mutex_);
            // Choosing the fault and using up one of its times happen under one lock, so two
            // simultaneous requests cannot both take the last one.
            if (fault_ != Fault::None && path.find(match_) != std::string::npos && times_ != 0) {
                fault = fault_;
                if (times_ > 0) {
                    --times_;
                }
                ++done_;
            }
        }
        if (fault == Fault::Status500) {
            const std::string reply = "HTTP/1.1 500 Internal Server Error\r\nContent-Length: "
                                      "0\r\nConnection: close\r\n\r\n";
            WriteAll(client, reply.data(), reply.size());
            close(client);
            return;
        }
        int backend = Connect(backend_);
        if (backend < 0) {
            close(client);
            return;
        }
        WriteAll(backend, out.data(), out.size());
        std::string response;
        char buf[65536];
        ssize_t n;
        // Reads until the backend closes. That end comes promptly because the request asked for
        // "Connection: close"; on a kept-alive connection this loop would hang.
        while ((n = read(backend, buf, sizeof buf)) > 0) {
            response.append(buf, static_cast<size_t>(n));
        }
        close(backend);
        const size_t bodyAt = response.find("\r\n\r\n");
        if (fault == Fault::None || bodyAt == std::string::npos) {
            WriteAll(client, response.data(), response.size());
        } else if (fault == Fault::StripLength) {
            // Two bytes past bodyAt keep the line end of the last header but not the blank line,
            // so the loop finds a line end for each header. The blank line is added back after it.
            std::string h = response.substr(0, bodyAt + 2);
            std::string kept;
            size_t p = 0;
            while (p < h.size()) {
                size_t e = h.find("\r\n", p);
                std::string line = h.substr(p, e - p);
                p = e + 2;
                if (strncasecmp(line.c_str(), "content-length:", 15) != 0) {
                    kept += line + "\r\n";
                }
            }
            kept += "\r\n";
            WriteAll(client, kept.data(), kept.size());
            WriteAll(client, response.data() + bodyAt + 4, response.size() - bodyAt - 4);
        } else { // CutMidBody
            // The headers go out unchanged and still announce the full length. A body of 1000
            // bytes is cut to 500 under "Content-Length: 1000", and then the connection closes.
            const size_t body = response.size() - bodyAt - 4;
            WriteAll(client, response.data(), bodyAt + 4 + body / 2);
        }
        close(client);
    }

    int backend_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    Fault fault_ = Fault::None;
    std::string match_;
    int times_ = -1;
    std::atomic<int> done_{0};
};

} // namespace updatetest
