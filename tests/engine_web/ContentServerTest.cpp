/*
 * Checks the content server at two levels: its static helpers directly, and a started server over
 * loopback HTTP. Path checks use raw request lines so that dot segments reach the server as
 * written, while the entity tag check goes through WebRequest. Each test that serves files builds
 * its own temporary folder and removes it at the end.
 */
#include "pack/serve/ContentServer.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <utime.h>

#include <mutex>
#include <vector>

#include "WebTestSupport.h"

namespace {

using namespace webtest;

// The tag is the size and then the modification time in milliseconds, both in lower-case hex: 255
// gives ff and 1234567890123 gives 11f71fb04cb.
TEST(ContentServer, EntityTagForm) {
    EXPECT_EQ(kest::ContentServer::EntityTag(255, 1234567890123), "W/\"ff-11f71fb04cb\"");
    EXPECT_EQ(kest::ContentServer::EntityTag(0, 0), "W/\"0-0\"");
}

TEST(ContentServer, RefusesPathsLeavingTheRoot) {
    fs::path base = MakeTempDir("serve");
    fs::path root = base / "root";
    WriteFile(root / "main" / "a.unity3d", "A");
    WriteFile(base / "secret.txt", "S");
    // Both links sit inside the root, but leak points outside it and alias stays within, so the
    // verdict must depend on where a link leads.
    fs::create_symlink(base / "secret.txt", root / "leak");
    fs::create_symlink(root / "main" / "a.unity3d", root / "alias");
    std::string canonical = fs::canonical(root).string();

    struct Case {
        const char* path;
        bool allowed;
    };
    // Resolve judges only whether a path stays inside the root, so /missing is allowed although no
    // such file exists. /main/.. is refused even though it would end at the root itself.
    const Case cases[] = {
        {"/main/a.unity3d", true},
        {"/alias", true},
        {"/missing", true},
        {"/../secret.txt", false},
        {"/main/../../x", false},
        {"/main/..", false},
        {"//etc/passwd", false},
        {"/leak", false},
        {"relative", false},
        {"/a\\..\\b", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(kest::ContentServer::Resolve(canonical, c.path).has_value(), c.allowed);
    }

    kest::ContentServer server({root.string()});
    std::mutex mutex;
    std::vector<std::string> log;
    // The server may call the logger from its own threads, hence the mutex around the vector.
    server.SetLogger([&](const std::string& line) {
        std::lock_guard lock(mutex);
        log.push_back(line);
    });
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    EXPECT_EQ(RawStatusLine(server.port(), "GET /../secret.txt HTTP/1.1"),
              "HTTP/1.1 403 Forbidden");
    // The escaped dots must be decoded before the path check, or this request would be answered
    // differently from the plain one above.
    EXPECT_EQ(RawStatusLine(server.port(), "GET /%2e%2e/secret.txt HTTP/1.1"),
              "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(RawStatusLine(server.port(), "GET /leak HTTP/1.1"), "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(RawStatusLine(server.port(), "GET /main/a.unity3d?p=123 HTTP/1.1"),
              "HTTP/1.1 200 OK");
    EXPECT_EQ(RawStatusLine(server.port(), "HEAD /main/a.unity3d HTTP/1.1"), "HTTP/1.1 200 OK");
    EXPECT_EQ(RawStatusLine(server.port(), "GET /main HTTP/1.1"), "HTTP/1.1 404 Not Found");
    // Stopping comes before the count, since a log line can still be on its way after the client
    // has its answer.
    server.Stop();
    {
        std::lock_guard lock(mutex);
        // The server logs after answering, so lines of quick successive requests may
        // come in either order.
        ASSERT_EQ(log.size(), 6u);
        // A log line holds the method, the path without its query, the status and the body bytes
        // sent: a.unity3d holds one byte, so GET logs 1 and HEAD logs 0.
        for (const char* line : {"GET /../secret.txt 403 10", "GET /main/a.unity3d 200 1",
                                 "HEAD /main/a.unity3d 200 0", "GET /main 404 10"}) {
            EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
        }
    }
    fs::remove_all(base);
}

// 1234567890 s plus 123000000 ns is 1234567890123 ms, and the file has 255 bytes, so the served
// header must equal the tag computed in EntityTagForm.
TEST(ContentServer, TagFollowsSizeAndModificationTime) {
    fs::path root = MakeTempDir("tag");
    WriteFile(root / "f.bin", std::string(255, 'x'));
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = 1234567890;
    times[0].tv_nsec = times[1].tv_nsec = 123000000;
    ASSERT_EQ(utimensat(AT_FDCWD, (root / "f.bin").c_str(), times, 0), 0);

    kest::ContentServer server({root.string()});
    std::string error;
    ASSERT_TRUE(server.Start(error)) << error;
    auto request =
        engine::WebRequest::Get("http://127.0.0.1:" + std::to_string(server.port()) + "/f.bin");
    request->SendWebRequest();
    ASSERT_TRUE(Finish(*request));
    EXPECT_EQ(request->GetResponseHeader("ETag"), "W/\"ff-11f71fb04cb\"");
    engine::WebRequestPump::CloseIdleConnections();
    fs::remove_all(root);
}

// A failed Start returns false and also fills in the error text.
TEST(ContentServer, StartFailsOnAMissingFolder) {
    kest::ContentServer server({"/nonexistent/kest/content"});
    std::string error;
    EXPECT_FALSE(server.Start(error));
    EXPECT_NE(error, "");
}

} // namespace
