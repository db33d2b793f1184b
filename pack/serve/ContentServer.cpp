/*
 * Serves the files below one folder over HTTP. Start makes the folder path canonical, registers a
 * single handler and the request logger, binds the port and runs the listen loop on thread_. The
 * handler takes each request through Resolve (403), stat (404) and the entity tag (304) before it
 * streams the file from disk. The handler works on its own copy of the canonical root, but the
 * logger callback reads logger_ through this without a lock, so SetLogger belongs before Start.
 */
#include "pack/serve/ContentServer.h"

#include <httplib.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>
#include <vector>

namespace kest {

namespace fs = std::filesystem;

namespace {

// The extension is compared case-sensitively, so "a.PNG" is sent as application/octet-stream.
std::string ContentType(const std::string& path) {
    auto ext = fs::path(path).extension().string();
    if (ext == ".xml") {
        return "text/xml";
    }
    if (ext == ".txt" || ext == ".lua") {
        return "text/plain";
    }
    if (ext == ".json") {
        return "application/json";
    }
    if (ext == ".png") {
        return "image/png";
    }
    return "application/octet-stream";
}

std::string_view TrimBlank(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// Weak comparison: "W/" on either side does not matter; "*" matches any file.
bool TagListMatches(std::string_view header, std::string_view etag) {
    // Reduces a tag to its quoted part. For the header "a-1", W/"b-2" and our tag W/"b-2", the
    // first item differs and the second matches, since both sides become "b-2" with its quotes.
    auto opaque = [](std::string_view tag) {
        tag = TrimBlank(tag);
        if (tag.starts_with("W/")) {
            tag.remove_prefix(2);
        }
        return tag;
    };
    std::string_view ours = opaque(etag);
    while (!header.empty()) {
        auto comma = header.find(',');
        std::string_view item = header.substr(0, comma);
        if (TrimBlank(item) == "*" || opaque(item) == ours) {
            return true;
        }
        if (comma == std::string_view::npos) {
            break;
        }
        header.remove_prefix(comma + 1);
    }
    return false;
}

// Compares whole path parts rather than characters, so /srv/data2 does not count as inside
// /srv/data. Both paths must already be canonical, because links and ".." are not interpreted
// here.
bool IsInside(const fs::path& root, const fs::path& path) {
    auto r = root.begin();
    auto p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        if (p == path.end() || *r != *p) {
            // A trailing empty part of the root ("dir/") matches anything.
            return r->empty() && std::next(r) == root.end();
        }
    }
    return true;
}

} // namespace

struct ContentServer::Impl {
    httplib::Server server;
    std::string canonicalRoot;
};

ContentServer::ContentServer(Options options)
    : options_(std::move(options)), impl_(std::make_unique<Impl>()) {}

ContentServer::~ContentServer() {
    // The listen thread uses impl_ and logger_, so it has to be joined before the members are
    // destroyed.
    Stop();
}

void ContentServer::SetLogger(Logger logger) {
    logger_ = std::move(logger);
}

std::string ContentServer::EntityTag(std::uint64_t size, std::int64_t mtimeMs) {
    char buffer[64];
    // Size 4096 and time 1000 give W/"1000-3e8". Two 64-bit values take at most 16 hex digits
    // each, so the text always fits the buffer.
    std::snprintf(buffer, sizeof buffer, "W/\"%llx-%llx\"", static_cast<unsigned long long>(size),
                  static_cast<unsigned long long>(mtimeMs));
    return buffer;
}

std::optional<std::string> ContentServer::Resolve(const std::string& canonicalRoot,
                                                  std::string_view requestPath) {
    if (requestPath.empty() || requestPath.front() != '/') {
        return std::nullopt;
    }
    std::string_view rel = requestPath.substr(1);
    // In root / rel an absolute right-hand side would replace the root, so a request such as
    // "//etc/hosts" must stop here. A plain "/" leaves rel empty and is refused too, as there is
    // no index page.
    if (rel.empty() || rel.front() == '/' || rel.find('\0') != std::string_view::npos ||
        rel.find('\\') != std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view rest = rel;
    while (true) {
        auto slash = rest.find('/');
        // Only a part that is exactly ".." is refused: "/a/../b" fails although it would stay
        // inside the root, while "/a..b" passes.
        if (rest.substr(0, slash) == "..") {
            return std::nullopt;
        }
        if (slash == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(slash + 1);
    }
    fs::path root(canonicalRoot);
    fs::path candidate = root / fs::path(std::string(rel));
    std::error_code ec;
    if (!fs::exists(candidate, ec)) {
        return candidate.string(); // missing: answered with 404
    }
    // Follows symlinks, so the check applies to the file that would really be opened. The real
    // path is also what is returned, and the caller takes the content type from that name.
    fs::path real = fs::canonical(candidate, ec);
    if (ec || !IsInside(root, real)) {
        return std::nullopt;
    }
    return real.string();
}

bool ContentServer::Start(std::string& error) {
    std::error_code ec;
    fs::path root = fs::canonical(options_.root, ec);
    if (ec || !fs::is_directory(root, ec)) {
        error = "content folder not found: " + options_.root;
        return false;
    }
    impl_->canonicalRoot = root.string();
    auto& server = impl_->server;
    const std::string canonicalRoot = impl_->canonicalRoot;

    // httplib passes HEAD requests to Get handlers as well, so this one route answers both
    // methods.
    server.Get(R"(/.*)", [canonicalRoot](const httplib::Request& req, httplib::Response& res) {
        auto resolved = Resolve(canonicalRoot, req.path);
        if (!resolved) {
            res.status = 403;
            res.set_content("Forbidden\n", "text/plain");
            return;
        }
        struct stat st {};
        // Directories and other non-regular files are answered as missing; there are no folder
        // listings.
        if (::stat(resolved->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            res.status = 404;
            res.set_content("Not Found\n", "text/plain");
            return;
        }
        std::int64_t mtimeMs =
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
        std::string etag = EntityTag(static_cast<std::uint64_t>(st.st_size), mtimeMs);
        // Set before the If-None-Match test so that the 304 answer carries the tag as well.
        res.set_header("ETag", etag);
        if (req.has_header("If-None-Match") &&
            TagListMatches(req.get_header_value("If-None-Match"), etag)) {
            res.status = 304;
            return;
        }
        res.status = 200;
        auto size = static_cast<std::size_t>(st.st_size);
        // An empty file gets an ordinary empty body, so the provider below is only used when there
        // is at least one byte to send.
        if (size == 0) {
            res.set_content("", ContentType(*resolved));
            return;
        }
        // Shared because the provider is stored in a std::function, which needs a copyable
        // callable, and a stream cannot be copied. The file stays open as long as the provider
        // exists.
        auto file = std::make_shared<std::ifstream>(*resolved, std::ios::binary);
        if (!*file) {
            res.status = 404;
            res.set_content("Not Found\n", "text/plain");
            return;
        }
        res.set_content_provider(
            size, ContentType(*resolved),
            [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                // httplib calls this again with a new offset until the whole size is sent. A file
                // of 150000 bytes goes out as 65536, 65536 and 18928 bytes, so memory use does not
                // grow with file size.
                std::vector<char> chunk(std::min<std::size_t>(length, 64 * 1024));
                file->seekg(static_cast<std::streamoff>(offset));
                file->read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                auto got = file->gcount();
                // Nothing could be read, for example because the file shrank after stat. The
                // announced length can no longer be met, so false ends the transfer.
                if (got <= 0) {
                    return false;
                }
                return sink.write(chunk.data(), static_cast<std::size_t>(got));
            });
    });
    server.set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        if (!logger_) {
            return;
        }
        std::size_t bytes = 0;
        if (req.method != "HEAD" && res.status != 304) {
            // For a streamed file this is the planned length, not a count of the bytes that were
            // sent.
            bytes = res.content_provider_ ? res.content_length_ : res.body.size();
        }
        logger_(req.method + " " + req.path + " " + std::to_string(res.status) + " " +
                std::to_string(bytes));
    });

    if (options_.port == 0) {
        port_ = server.bind_to_any_port(options_.host);
    } else {
        port_ = server.bind_to_port(options_.host, options_.port) ? options_.port : -1;
    }
    if (port_ <= 0) {
        error = "cannot listen on " + options_.host + ":" + std::to_string(options_.port);
        // Keeps the -1 of a failed bind from showing through port().
        port_ = 0;
        return false;
    }
    // Set when the listen loop returns, so the wait below also ends if listening fails at once.
    // Both the thread and this function hold it.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::thread([this, ended] {
        impl_->server.listen_after_bind();
        *ended = true;
    });
    // A stop() that comes before the listen loop runs would be lost and leave the loop
    // waiting in accept() for ever, so Start returns only once the server is running.
    while (!impl_->server.is_running() && !*ended) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!impl_->server.is_running()) {
        // Leaves thread_ not joinable after a failed start, so a later Stop does nothing and a new
        // thread can be assigned to it.
        thread_.join();
        error = "cannot serve on " + options_.host + ":" + std::to_string(port_);
        port_ = 0;
        return false;
    }
    return true;
}

void ContentServer::Stop() {
    // After the join the thread is no longer joinable, so a second call, such as the one from the
    // destructor, has no effect.
    if (thread_.joinable()) {
        impl_->server.stop();
        thread_.join();
    }
}

} // namespace kest
