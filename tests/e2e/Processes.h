#pragma once
// Child processes for the whole-process tests: each runs with its output in files, is
// bounded by a deadline, and is killed with the test (or with the test program).
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

std::string ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const std::string& text);
// Every occurrence of `from` in the file becomes `to`; false when there was none.
bool ReplaceInFile(const std::filesystem::path& path, const std::string& from,
                   const std::string& to);
int CountOccurrences(const std::string& text, const std::string& needle);
std::vector<std::string> Lines(const std::string& text);

// A loopback port nothing listens on (bound and closed again).
int UnusedPort();

class Process {
public:
    // Starts argv[0] with stdout and stderr written to the given files.
    Process(std::vector<std::string> argv, std::filesystem::path out, std::filesystem::path err);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // The exit code (128 + signal for a signal); nullopt when it still ran at the deadline,
    // in which case it was killed.
    std::optional<int> Wait(std::chrono::milliseconds timeout);
    void Stop(); // SIGTERM, then SIGKILL after a grace period
    bool Running();

    std::string Out() const { return ReadFile(out_); }
    std::string Err() const { return ReadFile(err_); }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path out_;
    std::filesystem::path err_;
};

// Runs a command to its end; the exit code, or nullopt when it overran and was killed.
struct RunResult {
    std::optional<int> code;
    std::string out;
    std::string err;
};
RunResult RunTool(const std::vector<std::string>& argv, const std::filesystem::path& logDir,
                  const std::string& name, std::chrono::milliseconds timeout);

// A server that prints "listening on PORT" on stdout once it serves.
class Server {
public:
    Server(const std::string& name, std::vector<std::string> argv,
           const std::filesystem::path& logDir);
    // 0 when the server did not report a port in time.
    int port() const { return port_; }
    std::string Log() const { return process_.Err(); }
    Process& process() { return process_; }

private:
    Process process_;
    int port_ = 0;
};

} // namespace e2e
