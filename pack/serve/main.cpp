// kest-serve: serves a content folder over HTTP.
//   kest-serve --root DIR [--port N] [--host ADDR]
// With --port 0 a free port is picked; the first line on stdout is "listening on PORT".
// One line per request goes to stderr. SIGINT or SIGTERM stops the server.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "pack/serve/ContentServer.h"

namespace {

int Usage() {
    std::cerr << "usage: kest-serve --root DIR [--port N] [--host ADDR]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    kest::ContentServer::Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) {
            return Usage();
        }
        std::string value = argv[++i];
        if (arg == "--root") {
            options.root = value;
        } else if (arg == "--port") {
            char* end = nullptr;
            long port = std::strtol(value.c_str(), &end, 10);
            if (end == value.c_str() || *end != '\0' || port < 0 || port > 65535) {
                return Usage();
            }
            options.port = static_cast<int>(port);
        } else if (arg == "--host") {
            options.host = value;
        } else {
            return Usage();
        }
    }
    if (options.root.empty()) {
        return Usage();
    }

    // Block the stop signals in every thread; the main thread waits for them below.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    kest::ContentServer server(options);
    server.SetLogger([](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    });
    std::string error;
    if (!server.Start(error)) {
        std::cerr << "kest-serve: " << error << "\n";
        return 1;
    }
    std::printf("listening on %d\n", server.port());
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    server.Stop();
    return 0;
}
