/*
 * Resolves local URLs to a file or an archive entry and loads the content into memory in one go.
 * Parse splits the URL and decodes its parts; Read then takes the resulting Target, where an empty
 * entry selects the plain file route and any other the libzip route. Failures come back as an
 * empty optional, with a reason from Read.
 */
#include "engine/web/LocalUrlReader.h"

#include <zip.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace engine {

namespace {

// Only `s` is lowered, so `prefix` must be given in lower case.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

// Returns -1 for a character that is no hex digit, which Unescape uses to detect a malformed
// escape.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

std::string Unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Needs two characters after the percent sign. "%2F" gives 2 * 16 + 15 = 47, a slash,
        // while "100%" or "%zz" is kept as written.
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = HexValue(s[i + 1]);
            int lo = HexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

std::string FilePath(std::string_view rest) {
    // "file://localhost/x" names the same file as "file:///x".
    if (StartsWithNoCase(rest, "localhost/")) {
        // Removes the nine letters of the host but leaves the slash, so "localhost/x" becomes
        // "/x".
        rest.remove_prefix(9);
    }
    return Unescape(rest);
}

} // namespace

std::optional<LocalUrlReader::Target> LocalUrlReader::Parse(std::string_view url) {
    if (StartsWithNoCase(url, "jar:file://")) {
        std::string_view rest = url.substr(11);
        auto bang = rest.find("!/");
        if (bang == std::string_view::npos) {
            return std::nullopt;
        }
        return Target{FilePath(rest.substr(0, bang)), Unescape(rest.substr(bang + 2))};
    }
    if (StartsWithNoCase(url, "file://")) {
        return Target{FilePath(url.substr(7)), {}};
    }
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> LocalUrlReader::Read(const Target& target,
                                                              std::string& error) {
    if (target.entry.empty()) {
        // A folder opens as a stream on this platform and then fails on the first read.
        std::error_code ec;
        if (!std::filesystem::is_regular_file(target.path, ec)) {
            error = "Cannot open file: " + target.path;
            return std::nullopt;
        }
        std::ifstream in(target.path, std::ios::binary);
        if (!in) {
            error = "Cannot open file: " + target.path;
            return std::nullopt;
        }
        try {
            std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
            if (!in.bad()) {
                return bytes;
            }
        } catch (const std::exception&) {
            // An I/O error while reading: reported below like any other.
        }
        error = "Cannot read file: " + target.path;
        return std::nullopt;
    }

    int code = 0;
    // The archive is only read, so discarding it is enough to close it. A null result from
    // zip_open never reaches the deleter.
    std::unique_ptr<zip_t, decltype(&zip_discard)> archive(
        zip_open(target.path.c_str(), ZIP_RDONLY, &code), &zip_discard);
    if (!archive) {
        error = "Cannot open archive: " + target.path;
        return std::nullopt;
    }
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(archive.get(), target.entry.c_str(), 0, &st) != 0 ||
        (st.valid & ZIP_STAT_SIZE) == 0) {
        error = "No entry " + target.entry + " in archive " + target.path;
        return std::nullopt;
    }
    // Declared after the archive so that it is destroyed first; an entry has to be closed before
    // its archive goes away.
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(
        zip_fopen(archive.get(), target.entry.c_str(), 0), &zip_fclose);
    if (!file) {
        error = "Cannot read entry " + target.entry + " in archive " + target.path;
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[64 * 1024];
    // Reads up to 64 KiB at a time until zip_fread returns 0 at the end of the entry; a negative
    // count is an error and discards what was read so far.
    while (true) {
        zip_int64_t n = zip_fread(file.get(), chunk, sizeof chunk);
        if (n < 0) {
            error = "Cannot read entry " + target.entry + " in archive " + target.path;
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

} // namespace engine
