/*
 * Starts child processes with their output sent to files, polls them until they exit and kills
 * those that overrun. Process owns one child: its constructor forks and execs, Running reaps the
 * child without blocking and stores its status, and Wait and Stop are polling loops around
 * Running. RunTool uses this for commands that should end, while Server keeps its process alive
 * and learns the port from what the child prints. The output files are the only channel back from
 * a child, so its output is read with the same ReadFile the tests use.
 */
#include "Processes.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that cannot be opened gives an empty string, not an error, so a child's output can be
// polled before the child has created the file.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

bool ReplaceInFile(const fs::path& path, const std::string& from, const std::string& to) {
    std::string text = ReadFile(path);
    bool found = false;
    // The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
    // again: "a" to "aa" turns "aba" into "aabaa" and ends.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
        found = true;
    }
    WriteFile(path, text);
    return found;
}

int CountOccurrences(const std::string& text, const std::string& needle) {
    int n = 0;
    // Matches do not overlap: "aa" is found twice in "aaaa".
    for (auto at = text.find(needle); at != std::string::npos;
         at = text.find(needle, at + needle.size())) {
        ++n;
    }
    return n;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final line end adds no empty line: "a\n" gives one line, "a\n\n" gives two.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

int UnusedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port is still 0 here, which lets the kernel choose one; getsockname then reads the
    // choice back into addr.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        throw std::runtime_error("no free loopback port");
    }
    ::close(fd);
    return ntohs(addr.sin_port);
}

Process::Process(std::vector<std::string> argv, fs::path out, fs::path err)
    : out_(std::move(out)), err_(std::move(err)) {
    // execv wants a null-terminated array of mutable pointers. They point into argv, which must
    // stay unchanged until the exec.
    std::vector<char*> args;
    for (auto& a : argv) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        // A test program that dies takes its servers with it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would come; a changed
        // parent pid reveals that case.
        if (::getppid() != parent) {
            ::_exit(127);
        }
        int in = ::open("/dev/null", O_RDONLY);
        int o = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // One file for both streams keeps their lines in order.
        int e = err_ == out_ ? ::dup(o) : ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || o < 0 || e < 0) {
            ::_exit(127);
        }
        ::dup2(in, 0);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
}

Process::~Process() {
    Stop();
}

bool Process::Running() {
    // After the child is reaped its pid may belong to another process, so a stored status ends all
    // waiting and signalling.
    if (status_ || pid_ <= 0) {
        return false;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // Exit code 3 stays 3; death by SIGKILL (9) becomes 137.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

std::optional<int> Process::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Running is asked before the clock, so a finished child yields its code even with a zero
    // timeout.
    while (Running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            Stop();
            return std::nullopt;
        }
        std::this_thread::sleep_for(10ms);
    }
    return status_;
}

void Process::Stop() {
    if (!Running()) {
        return;
    }
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (Running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    if (Running()) {
        ::kill(pid_, SIGKILL);
        // SIGKILL cannot be caught or ignored, so a blocking wait is fine here and leaves no
        // zombie.
        int status = 0;
        ::waitpid(pid_, &status, 0);
        status_ = 128 + SIGKILL;
    }
}

RunResult RunTool(const std::vector<std::string>& argv, const fs::path& logDir,
                  const std::string& name, std::chrono::milliseconds timeout) {
    Process p(argv, logDir / (name + ".out"), logDir / (name + ".err"));
    RunResult r;
    r.code = p.Wait(timeout);
    r.out = p.Out();
    r.err = p.Err();
    return r;
}

Server::Server(const std::string& name, std::vector<std::string> argv, const fs::path& logDir)
    : process_(std::move(argv), logDir / (name + ".out"), logDir / (name + ".log")) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline && process_.Running()) {
        std::string out = process_.Out();
        // The line end must have arrived too, or a half-written port number could be read as a
        // whole one.
        if (auto at = out.find("listening on ");
            at != std::string::npos && out.find('\n', at) != std::string::npos) {
            // 13 is the length of "listening on "; stoi stops at the first character that is not a
            // digit.
            port_ = std::stoi(out.substr(at + 13));
            return;
        }
        std::this_thread::sleep_for(10ms);
    }
}

} // namespace e2e
