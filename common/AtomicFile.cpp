/*
 * Writes the bytes to a sibling temporary file and renames it over the target only after write,
 * flush and close have all succeeded. Failures go through one helper that fills in the reason and
 * returns false.
 */
#include "common/AtomicFile.h"

#include <cstdio>
#include <system_error>

namespace kest {

namespace fs = std::filesystem;

bool WriteFileAtomically(const fs::path& path, std::span<const std::uint8_t> bytes,
                         std::string* error) {
    auto fail = [&](std::string why) {
        if (error != nullptr) {
            *error = std::move(why);
        }
        return false;
    };
    std::error_code ec;
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), ec);
    }
    // The suffix follows the full name ("config.xml" gives "config.xml.tmp"), so both files share
    // a folder and the rename need not cross file systems.
    const fs::path temp = path.string() + ".tmp";
    std::FILE* file = std::fopen(temp.c_str(), "wb");
    if (file == nullptr) {
        return fail("cannot create " + temp.string());
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Flush and close run even after a short write, so the handle is released, and a full disk
    // noticed only here still counts as a failure.
    const bool flushed = std::fflush(file) == 0;
    const bool closed = std::fclose(file) == 0;
    if (!written || !flushed || !closed) {
        fs::remove(temp, ec);
        return fail("cannot write " + temp.string());
    }
    fs::rename(temp, path, ec);
    if (ec) {
        // A separate code keeps ec intact for the message below.
        std::error_code ignored;
        fs::remove(temp, ignored);
        return fail("cannot rename " + temp.string() + ": " + ec.message());
    }
    return true;
}

bool WriteFileAtomically(const fs::path& path, std::string_view text, std::string* error) {
    return WriteFileAtomically(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), error);
}

} // namespace kest
