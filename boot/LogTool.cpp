/*
 * Joins values into messages, hands them to the listener and writes them to a file. Both outputs
 * meet in Emit; errors pass EmitError first, which drops a repeat of the last error. TraceFile
 * writes nothing until Init has opened a file. The string buffers and the line counter are static
 * and shared between calls without a lock.
 */
#include "boot/LogTool.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace kest {

std::string LogTool::StringBuilderContent(const Values& values) {
    sBulider3.clear();
    for (size_t i = 0; i < values.size(); ++i) {
        // The separator depends on position, not content: "a", absent, "b" gives "a||b".
        if (i > 0) {
            sBulider3 += strSplitChar;
        }
        if (values[i].has_value()) {
            sBulider3 += *values[i];
        }
    }
    // Returned by value, so a listener that logs again can refill the buffer without changing this
    // message.
    return sBulider3;
}

void LogTool::AppendPrefix(std::string& out, int iType) {
    // Level 1 at 14:05:09 on 7 March gives "[Warn 03-07 14:05:09]".
    out += iType == 0 ? strInfo1 : iType == 1 ? strInfo2 : strInfo3;
    // strftime's equivalent of strTimeFlag.
    char buf[32];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const size_t n = std::strftime(buf, sizeof(buf), "%m-%d %H:%M:%S", &local);
    out.append(buf, n);
    out += strInfo4;
}

std::string LogTool::StringBuilderCurrTime(int iType) {
    sBulider2.clear();
    AppendPrefix(sBulider2, iType);
    return sBulider2;
}

void LogTool::Emit(int level, const std::string& content) {
    if (callback) {
        callback(content, level);
    }
    if (sbFileLog) {
        TraceFile(level, content);
    }
}

void LogTool::EmitError(const std::string& content) {
    // Only the last error is remembered: A, A, B, A emits A, B, A. Plain logs and warnings in
    // between do not reset it.
    if (!sstrLastFileLog.empty() && sstrLastFileLog == content) {
        return;
    }
    sstrLastFileLog = content;
    Emit(2, content);
}

void LogTool::CloseFile() {
    if (sStreamFileWtiter != nullptr) {
        std::fclose(sStreamFileWtiter); // closes sfstream too
    } else if (sfstream >= 0) {
        ::close(sfstream);
    }
    sStreamFileWtiter = nullptr;
    sfstream = -1;
}

bool LogTool::Init(const std::string& strLogFile) {
    sbFileLog = true;
    sstrLogPath = strLogFile;
    CloseFile();
    // Line counting restarts with the new file, so its first wrap comes at the full count.
    siLogCount = 0;

    if (::access(strLogFile.c_str(), F_OK) == 0) {
        ::unlink(strLogFile.c_str());
    }
    // POSIX files are shared read-write already; 0644 lets viewers read the log.
    int fd = ::open(strLogFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // The exclusive create fails if the old file could not be removed; this retry empties and
    // reuses it.
    if (fd < 0) {
        fd = ::open(strLogFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    }
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(),
                                "cannot open log file " + strLogFile);
    }
    std::FILE* writer = ::fdopen(fd, "w");
    if (writer == nullptr) {
        // Saved first because close may overwrite errno.
        const int err = errno;
        ::close(fd);
        throw std::system_error(err, std::generic_category(), "cannot open log file " + strLogFile);
    }
    sfstream = fd;
    sStreamFileWtiter = writer;
    return true;
}

void LogTool::TraceFile(int iType, std::string_view str) {
    if (sStreamFileWtiter == nullptr) {
        return;
    }
    try {
        sBulider1.clear();
        AppendPrefix(sBulider1, iType);
        sBulider1.append(str);
        sBulider1 += '\n';
        // Short writes and flush failures are I/O errors: dropped like the line.
        std::fwrite(sBulider1.data(), 1, sBulider1.size(), sStreamFileWtiter);
        std::fflush(sStreamFileWtiter);
    } catch (const std::exception& e) {
        // This re-enters TraceFile; if it fails again with the same text, EmitError drops the
        // repeat and the recursion ends.
        LogError(std::string(e.what()));
    }

    const int32_t old = siLogCount;
    siLogCount = old + 1;
    // With a limit of 1024, old is 0 at the first line and 1025 at the 1026th, which triggers the
    // rewind.
    if (old > siLogCountMax) {
        if (std::fseek(sStreamFileWtiter, 0, SEEK_SET) != 0) {
            LogError(std::string("LogTool: cannot rewind ") + sstrLogPath + ": " +
                     std::strerror(errno));
            // The count stays above the limit, so the next line written tries the rewind again.
            return;
        }
        siLogCount = 0;
    }
}

} // namespace kest
