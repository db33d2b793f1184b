// kest-game-server: the sample game server (see README.md).
#include "samples/server/GameServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t gStop = 0;

// Sets only the flag: joining threads and taking locks, as Stop does, is not allowed in a signal
// handler.
void OnSignal(int) {
    gStop = 1;
}

// Reads "cate:id", so "9:-2" gives cate 9 and id -2. The range check comes before the narrowing
// casts, which would otherwise turn 256 into cate 0. stoi throws when there is no number or it is
// too large for an int; on any failure cate and id stay as they were.
bool ParseKey(const std::string& text, uint8_t& cate, int16_t& id) {
    auto colon = text.find(':');
    if (colon == std::string::npos) {
        return false;
    }
    try {
        int c = std::stoi(text.substr(0, colon));
        int i = std::stoi(text.substr(colon + 1));
        if (c < 0 || c > 255 || i < -32768 || i > 32767) {
            return false;
        }
        cate = static_cast<uint8_t>(c);
        id = static_cast<int16_t>(i);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

int Usage() {
    std::cerr
        << "usage: kest-game-server [--host ADDR] [--port N] [--cipher] [--rc4-key KEY]\n"
           "                        [--ping C:I --pong C:I] [--login C:I] [--quiet]\n"
           "                        [--misbehave close-mid-frame|short-length|burst|drip|refuse]\n"
           "                        [--burst-count N] [--close-after-burst]\n";
    // Becomes the exit status, distinct from the 1 returned when the server cannot start.
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    kest::GameServerOptions options;
    bool quiet = false;
    bool havePing = false;
    bool havePong = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the next argument and steps i past it. A flag at the end of the line has none, so
        // its condition fails and the chain falls through to Usage.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                return false;
            }
            out = argv[++i];
            return true;
        };
        // In the --login and --misbehave branches the condition itself stores the result, hence
        // their empty bodies.
        std::string v;
        if (arg == "--cipher") {
            options.cipher = true;
        } else if (arg == "--quiet") {
            quiet = true;
        } else if (arg == "--close-after-burst") {
            options.closeAfterBurst = true;
        } else if (arg == "--host" && value(v)) {
            options.host = v;
        } else if (arg == "--port" && value(v)) {
            options.port = std::atoi(v.c_str());
        } else if (arg == "--rc4-key" && value(v)) {
            options.rc4Key = v;
        } else if (arg == "--ping" && value(v) && ParseKey(v, options.pingCate, options.pingId)) {
            havePing = true;
        } else if (arg == "--pong" && value(v) && ParseKey(v, options.pongCate, options.pongId)) {
            havePong = true;
        } else if (arg == "--login" && value(v) &&
                   ParseKey(v, options.loginCate, options.loginId)) {
        } else if (arg == "--misbehave" && value(v) && kest::ParseMisbehave(v, options.misbehave)) {
        } else if (arg == "--burst-count" && value(v)) {
            options.burstCount = std::atoi(v.c_str());
        } else {
            return Usage();
        }
    }
    if (havePing != havePong) {
        std::cerr << "--ping and --pong go together\n";
        return Usage();
    }
    options.pingPong = havePing;
    if (!quiet) {
        options.log = [](const std::string& line) { std::cerr << line << std::endl; };
    }
    // Installed before Start, so an early signal sets the flag instead of killing the process.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    kest::GameServer server(options);
    try {
        int port = server.Start();
        std::printf("listening on %d\n", port);
        // A piped stdout is buffered, and with port 0 this line is how a parent process learns the
        // port.
        std::fflush(stdout);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    while (!gStop) {
        ::pause();
    }
    server.Stop();
    return 0;
}
