// Bad input to the shell and the servers: one clear error line and a non-zero exit code,
// never a crash or a hang.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <filesystem>
#include <functional>
#include <string>

#include "SampleFixture.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::vector<std::string> NonEmptyLines(const std::string& text) {
    std::vector<std::string> lines;
    for (auto& line : Lines(text)) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

// A non-zero exit within the deadline, not by a signal, with one line on stderr that
// contains every expected part.
void ExpectOneErrorLine(const RunResult& r, const std::vector<std::string>& parts) {
    ASSERT_TRUE(r.code.has_value()) << "hung; stderr:\n" << r.err;
    EXPECT_NE(*r.code, 0) << r.err;
    EXPECT_LT(*r.code, 128) << "killed by a signal; stderr:\n" << r.err;
    auto lines = NonEmptyLines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    for (const auto& part : parts) {
        EXPECT_NE(lines[0].find(part), std::string::npos) << lines[0];
    }
}

class ShellBadInputTest : public SampleFixture {
protected:
    RunResult Shell(const fs::path& archivePath, const fs::path& persistent) {
        return RunTool({Tools::Shell(), "--archive", archivePath.string(), "--persistent",
                        persistent.string(), "--seconds", "10"},
                       root, "shell", 30s);
    }
    void PackSample() {
        PrepareContent(UnusedPort(), UnusedPort());
        PackArchive();
    }
};

TEST_F(ShellBadInputTest, ArchiveMissingOrCorrupt) {
    PackSample();
    const std::string whole = ReadFile(archive);
    struct Case {
        const char* name;
        std::string bytes; // empty name in `path`: no file at all
    };
    const Case cases[] = {
        {"missing", ""},          {"garbage", "this is not a zip archive, only text\n"},
        {"empty", std::string()}, {"truncated", whole.substr(0, whole.size() / 2)},
        {"directory", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = root / (std::string(c.name) + ".zip");
        if (std::string(c.name) == "directory") {
            fs::create_directories(path);
        } else if (std::string(c.name) != "missing") {
            WriteFile(path, c.bytes);
        }
        ExpectOneErrorLine(Shell(path, root / "persistent"), {"kest-shell: error:", path.string()});
    }
}

TEST_F(ShellBadInputTest, PackageInsideTheArchiveIsCorrupt) {
    PackSample();
    // The archive itself is sound, but the package it carries is not: stored entries of
    // the same size keep every offset valid, so only the package's bytes differ.
    std::string bytes = ReadFile(archive);
    const std::string pkg = ReadFile(root / "packed" / "main.pkg");
    const auto at = bytes.find(pkg.substr(0, 64));
    ASSERT_NE(at, std::string::npos);
    for (size_t i = 0; i < pkg.size(); ++i) {
        bytes[at + i] = static_cast<char>(0x5A);
    }
    WriteFile(archive, bytes);
    RunResult r = Shell(archive, root / "persistent");
    ASSERT_TRUE(r.code.has_value()) << r.err;
    EXPECT_NE(*r.code, 0) << r.out << r.err;
    EXPECT_LT(*r.code, 128) << r.err;
    EXPECT_NE(r.err.find("kest-shell: error:"), std::string::npos) << r.err;
}

TEST_F(ShellBadInputTest, PersistentFolderNotWritable) {
    PackSample();
    // A path below a regular file cannot be created, whoever runs the test.
    WriteFile(root / "file-not-dir", "x");
    const fs::path persistent = root / "file-not-dir" / "persistent";
    ExpectOneErrorLine(Shell(archive, persistent), {"kest-shell: error:", persistent.string()});
}

// A loopback port held by a listening socket for the life of the object.
struct HeldPort {
    int fd = -1;
    int port = 0;
    HeldPort() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::listen(fd, 1) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            port = ntohs(addr.sin_port);
        }
    }
    ~HeldPort() { ::close(fd); }
};

TEST_F(ShellBadInputTest, ServersOnAPortInUse) {
    HeldPort held;
    ASSERT_NE(held.port, 0);
    const std::string port = std::to_string(held.port);
    ExpectOneErrorLine(
        RunTool({Tools::Serve(), "--port", port, "--root", serverDir.string()}, root, "serve", 10s),
        {port});
    ExpectOneErrorLine(RunTool({Tools::GameServer(), "--port", port}, root, "game-server", 10s),
                       {port});
}

} // namespace
} // namespace e2e
