#pragma once
// The shell's logging facade. A call joins its values with "|", hands the message and
// its level to the one listener, and while file logging is on appends a time-stamped
// line to the log file, which is a ring: after siLogCountMax + 2 lines writing starts
// again at the top of the file without truncating it. Identical consecutive errors are
// dropped. Main-thread only; other threads write to the engine console instead.
#include <charconv>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kest {

class LogTool {
public:
    static constexpr std::string_view Name = "System.txt";

    // Values as the script host passes them: nullopt is an absent value (nil).
    using Values = std::vector<std::optional<std::string>>;
    using Listener = std::function<void(const std::string& message, int level)>;

    template <class... Args>
    static void Log(const Args&... args) {
        Emit(0, StringBuilderContent(args...));
    }
    template <class... Args>
    static void LogWarning(const Args&... args) {
        Emit(1, StringBuilderContent(args...));
    }
    template <class... Args>
    static void LogError(const Args&... args) {
        EmitError(StringBuilderContent(args...));
    }
    static void Log(const Values& values) { Emit(0, StringBuilderContent(values)); }
    static void LogWarning(const Values& values) { Emit(1, StringBuilderContent(values)); }
    static void LogError(const Values& values) { EmitError(StringBuilderContent(values)); }

    // Debug-level calls and assertions are accepted and do nothing.
    template <class... Args>
    static void LogDebug(const Args&...) {}
    template <class... Args>
    static void Assert(bool, const Args&...) {}

    // Deletes a previous file at the path, opens a new one (shared: other processes may
    // read it) and switches file logging on. When even the create-or-truncate retry
    // fails, throws std::system_error; file logging then stays on but only the listener
    // receives messages.
    static bool Init(const std::string& strLogFile);

    static void SetPrintLog(bool logs) { sbFileLog = logs; }
    static const std::string& GetStrLogPath() { return sstrLogPath; }
    static void ResetLogMax() {}

    // The values joined with "|"; an absent value adds nothing but keeps its separators.
    template <class... Args>
    static std::string StringBuilderContent(const Args&... args) {
        sBulider3.clear();
        [[maybe_unused]] bool first = true;
        (AppendValue(sBulider3, args, first), ...);
        return sBulider3;
    }
    static std::string StringBuilderContent(const Values& values);

    // "[Log ", "[Warn " or "[Error " (any other level), the local time, "]".
    static std::string StringBuilderCurrTime(int iType);

    // The prefix followed by every value with no separator.
    template <class... Args>
    static std::string StringBuilder(int iType, const Args&... args) {
        sBulider1.clear();
        AppendPrefix(sBulider1, iType);
        [[maybe_unused]] bool first = true;
        (AppendRaw(sBulider1, args, first), ...);
        return sBulider1;
    }

    // Writes one line to the file (if open), flushes it and advances the ring.
    static void TraceFile(int iType, std::string_view str);

    inline static int32_t siLogCount = 0;
    inline static int32_t siLogCountMax = 1024;
    inline static std::string sstrLastFileLog;
    inline static bool sbFileLog = false;
    // The writer on the log file, and the file descriptor it writes to.
    inline static std::FILE* sStreamFileWtiter = nullptr;
    inline static int sfstream = -1;
    inline static std::string sstrLogPath;
    // Reused buffers: full line, line prefix, message content.
    inline static std::string sBulider1;
    inline static std::string sBulider2;
    inline static std::string sBulider3;
    inline static const std::string strSplitChar = "|";
    inline static const std::string strInfo1 = "[Log ";
    inline static const std::string strInfo2 = "[Warn ";
    inline static const std::string strInfo3 = "[Error ";
    inline static const std::string strInfo4 = "]";
    // The time format, month-day and 24-hour time.
    inline static const std::string strTimeFlag = "MM-dd HH:mm:ss";
    // The one listener, set by the log console.
    inline static Listener callback;

private:
    static void Emit(int level, const std::string& content);
    static void EmitError(const std::string& content);
    static void AppendPrefix(std::string& out, int iType);
    static void CloseFile();

    template <class T>
    static void AppendValue(std::string& out, const T& value, bool& first) {
        if (!first) {
            out += strSplitChar;
        }
        first = false;
        AppendText(out, value);
    }
    template <class T>
    static void AppendRaw(std::string& out, const T& value, bool&) {
        AppendText(out, value);
    }

    // The text form of one value; absent values (nullopt, null pointers) add nothing.
    template <class T>
    static void AppendText(std::string& out, const T& value) {
        using D = std::decay_t<T>;
        if constexpr (std::is_same_v<D, std::nullopt_t> || std::is_same_v<D, std::nullptr_t>) {
            // absent
        } else if constexpr (requires {
                                 value.has_value();
                                 *value;
                             }) {
            if (value.has_value()) {
                AppendText(out, *value);
            }
        } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*>) {
            const char* text = value; // arrays decay here; a real pointer may be null
            if (text != nullptr) {
                out += text;
            }
        } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
            out += std::string_view(value);
        } else if constexpr (std::is_same_v<D, bool>) {
            out += value ? "true" : "false";
        } else if constexpr (std::is_same_v<D, char>) {
            out += value;
        } else if constexpr (std::is_arithmetic_v<D>) {
            char buf[64];
            auto res = std::to_chars(buf, buf + sizeof(buf), value);
            out.append(buf, res.ptr);
        } else if constexpr (std::is_pointer_v<D>) {
            if (value != nullptr) {
                AppendStreamed(out, value);
            }
        } else {
            AppendStreamed(out, value);
        }
    }

    template <class T>
    static void AppendStreamed(std::string& out, const T& value) {
        if constexpr (requires(std::ostream & os) { os << value; }) {
            std::ostringstream os;
            os << value;
            out += os.str();
        } else {
            out += "?";
        }
    }
};

} // namespace kest
