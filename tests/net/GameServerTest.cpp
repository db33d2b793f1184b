// The sample server's own resources: a server that runs for long must not keep what its
// finished connections held, nor record traffic without bound.
#include "samples/server/GameServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kest {
namespace {

using namespace std::chrono_literals;

// Counts the entries of /proc/self/fd, which needs Linux. The descriptor opened for the listing
// itself is in every count, so it cancels out when two counts are compared.
size_t OpenDescriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++n;
    }
    return n;
}

// Opens a plain TCP connection to the loopback address. Returns -1 on failure; otherwise the
// caller must close the descriptor.
int ConnectRaw(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(GameServerTest, FinishedConnectionsReleaseTheirDescriptors) {
    GameServer server({});
    int port = server.Start();
    size_t before = OpenDescriptors();
    constexpr int kCycles = 300;
    for (int i = 0; i < kCycles; ++i) {
        int fd = ConnectRaw(port);
        ASSERT_GE(fd, 0) << i;
        auto frame = GameServer::EncodeFrame(3, static_cast<int16_t>(i), {1, 2, 3});
        // MSG_NOSIGNAL turns a connection closed by the server into an error return, where a
        // SIGPIPE would end the test program.
        ASSERT_EQ(::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(frame.size()));
        ::close(fd);
        // Waiting after each 50 connections keeps the number open at once small.
        if (i % 50 == 49) {
            ASSERT_TRUE(server.WaitForOpenConnections(0, 2s)) << i;
        }
    }
    // The total is awaited first, because the open count can be 0 while the last connections have
    // not been accepted yet.
    ASSERT_TRUE(server.WaitForConnections(kCycles, 2s));
    ASSERT_TRUE(server.WaitForOpenConnections(0, 2s));
    // The accept loop reaps at its next pass (within its 20 ms poll).
    size_t after = OpenDescriptors();
    // Polls for up to about half a second. The margin of 4 absorbs unrelated descriptors but is
    // far below the 300 that a leak would leave.
    for (int i = 0; i < 50 && after > before + 4; ++i) {
        std::this_thread::sleep_for(10ms);
        after = OpenDescriptors();
    }
    EXPECT_LE(after, before + 4);
    EXPECT_EQ(server.Frames().size(), static_cast<size_t>(kCycles));
}

TEST(GameServerTest, RecordedTrafficStopsAtItsLimits) {
    GameServerOptions options;
    options.maxRecordedFrames = 2;
    // Each frame is 6 header bytes and 4 body bytes, so 20 bytes are exactly two of the five
    // frames sent.
    options.maxRecordedBytes = 20;
    GameServer server(options);
    int port = server.Start();
    int fd = ConnectRaw(port);
    ASSERT_GE(fd, 0);
    std::vector<uint8_t> bytes;
    for (int16_t id = 0; id < 5; ++id) {
        auto frame = GameServer::EncodeFrame(3, id, {1, 2, 3, 4});
        bytes.insert(bytes.end(), frame.begin(), frame.end());
    }
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    ASSERT_TRUE(server.WaitForConnections(1, 2s));
    ASSERT_TRUE(server.WaitForOpenConnections(0, 2s));
    auto frames = server.Frames();
    ASSERT_EQ(frames.size(), 2u);
    // The earliest frames are kept and later ones are not recorded, so the second entry has id 1.
    EXPECT_EQ(frames[1].id, 1);
    auto raw = server.RawReceived();
    // The raw record stops at the same point, after the first 20 of the 50 bytes.
    EXPECT_EQ(raw, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 20));
}

} // namespace
} // namespace kest
