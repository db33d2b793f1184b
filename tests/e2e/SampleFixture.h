#pragma once
// The sample game as a player would get it: samples/game copied into a fresh folder,
// pointed at servers on loopback, packed into an application archive and (optionally)
// published as a patch with a script library; then kest-shell on the archive.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Processes.h"

namespace e2e {

struct Tools {
    static std::string Pack();
    static std::string Serve();
    static std::string GameServer();
    static std::string Shell();
};

inline constexpr const char* kPatchVersion = "1.0.1";
inline constexpr int kPingCate = 99;
inline constexpr int kPingId = 1;

struct ShellRun {
    std::optional<int> code; // nullopt: still running at the deadline (killed)
    std::string log;         // stdout and stderr together
    std::string err;
};

class SampleFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // kest-serve on an (empty) server folder; content published later is served at once.
    Server& StartContentServer();
    Server& StartGameServer(const std::vector<std::string>& extra = {});

    // Copies samples/game to root/content and points it at the servers: the content
    // server port goes into the configuration, the game server's into the scripts'
    // settings; an empty key keeps the default key text.
    void PrepareContent(int resPort, int gamePort, bool cipher = false,
                        const std::string& rc4Key = "");
    // root/app.zip from the content as it is now.
    void PackArchive();
    // The patch (the content with another build tag) and the script library into root/server.
    void Publish();

    ShellRun RunShell(const std::filesystem::path& persistent, double seconds = 30);

    std::filesystem::path root;
    std::filesystem::path content;
    std::filesystem::path serverDir;
    std::filesystem::path archive;
    std::unique_ptr<Server> contentServer;
    std::unique_ptr<Server> gameServer;
    int runs = 0;
};

// Lines of the scripts' "[Session] ping N sent at T s" with their times, in order.
std::vector<double> PingTimes(const std::string& log);

} // namespace e2e
