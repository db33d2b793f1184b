#pragma once
// A static HTTP server for a content folder: GET and HEAD with Content-Length, weak
// entity tags W/"<size hex>-<mtime ms hex>" on every 200 and 304 for a matching
// If-None-Match, 404 for missing files, 403 for paths that would leave the folder.
// Runs on its own threads; tests start it in-process on a free loopback port.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace kest {

class ContentServer {
public:
    struct Options {
        std::string root;
        std::string host = "127.0.0.1";
        int port = 0; // 0 picks a free port
    };
    // One line per request: method, path, status, bytes.
    using Logger = std::function<void(const std::string& line)>;

    explicit ContentServer(Options options);
    ~ContentServer();
    ContentServer(const ContentServer&) = delete;
    ContentServer& operator=(const ContentServer&) = delete;

    void SetLogger(Logger logger);
    // Binds and starts serving; false (with a reason) when the folder or port is unusable.
    bool Start(std::string& error);
    void Stop();
    int port() const { return port_; }

    // The weak entity tag of a file of this size and modification time (ms since 1970).
    static std::string EntityTag(std::uint64_t size, std::int64_t mtimeMs);
    // The file under root that a request path names, or none when the path is refused
    // (a ".." part, an absolute or empty path, a NUL, or a symlink leading outside).
    static std::optional<std::string> Resolve(const std::string& canonicalRoot,
                                              std::string_view requestPath);

private:
    struct Impl;
    Options options_;
    std::unique_ptr<Impl> impl_;
    std::thread thread_;
    int port_ = 0;
    Logger logger_;
};

} // namespace kest
