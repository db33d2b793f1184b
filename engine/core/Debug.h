#pragma once
// The engine console: info, warning and error lines. Thread-safe, since the socket
// thread writes here directly. Tests capture lines with a ConsoleCapture.
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogType { Log = 0, Warning = 1, Error = 2 };

struct ConsoleLine {
    LogType type;
    std::string text;
};

class Debug {
public:
    static void Log(std::string_view text);
    static void LogWarning(std::string_view text);
    static void LogError(std::string_view text);
    static void Write(LogType type, std::string_view text);

    // Whether console lines are echoed to stderr (the shell executable turns this on).
    static void SetEcho(bool on);

    using Sink = std::function<void(LogType, std::string_view)>;
    // Adds a sink that receives every line; returns a token for RemoveSink.
    static int AddSink(Sink sink);
    static void RemoveSink(int token);
};

// Collects console lines for as long as it lives (tests).
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::vector<ConsoleLine> Lines() const;
    bool Contains(std::string_view fragment) const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::vector<ConsoleLine> lines_;
    int token_ = 0;
};

} // namespace engine
