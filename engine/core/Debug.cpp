/*
 * Passes console lines to the registered sinks and, with echo on, to stderr. One mutex guards the
 * shared state, and Write holds it while the sinks run. ConsoleCapture registers a sink that
 * collects lines under a mutex of its own.
 */
#include "engine/core/Debug.h"

#include <cstdio>
#include <map>

namespace engine {
namespace {

struct ConsoleState {
    // Recursive so that a sink can call back into Debug while Write holds the lock on the same
    // thread.
    std::recursive_mutex mutex;
    std::map<int, Debug::Sink> sinks;
    int nextToken = 1;
    bool echo = false;
};

ConsoleState& State() {
    static ConsoleState state;
    return state;
}

} // namespace

void Debug::Log(std::string_view text) {
    Write(LogType::Log, text);
}
void Debug::LogWarning(std::string_view text) {
    Write(LogType::Warning, text);
}
void Debug::LogError(std::string_view text) {
    Write(LogType::Error, text);
}

void Debug::Write(LogType type, std::string_view text) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    if (s.echo) {
        // Indexed by the numeric value of LogType, so the order has to match the enum.
        static const char* const kTags[] = {"", "warning: ", "error: "};
        // The length is passed along because a string_view need not end in a null character.
        std::fprintf(stderr, "%s%.*s\n", kTags[static_cast<int>(type)],
                     static_cast<int>(text.size()), text.data());
    }
    for (auto& [token, sink] : s.sinks) {
        sink(type, text);
    }
}

void Debug::SetEcho(bool on) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.echo = on;
}

int Debug::AddSink(Sink sink) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    int token = s.nextToken++;
    s.sinks.emplace(token, std::move(sink));
    return token;
}

void Debug::RemoveSink(int token) {
    auto& s = State();
    std::lock_guard lock(s.mutex);
    s.sinks.erase(token);
}

ConsoleCapture::ConsoleCapture() {
    token_ = Debug::AddSink([this](LogType type, std::string_view text) {
        std::lock_guard lock(mutex_);
        lines_.push_back({type, std::string(text)});
    });
}

ConsoleCapture::~ConsoleCapture() {
    // The sink captures this, so it has to go before the members do. RemoveSink takes the console
    // lock and thus waits for a Write in progress on another thread.
    Debug::RemoveSink(token_);
}

std::vector<ConsoleLine> ConsoleCapture::Lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool ConsoleCapture::Contains(std::string_view fragment) const {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_) {
        if (line.text.find(fragment) != std::string::npos) {
            return true;
        }
    }
    return false;
}

void ConsoleCapture::Clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

} // namespace engine
