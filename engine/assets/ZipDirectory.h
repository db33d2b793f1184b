#pragma once
// The central directory of a zip archive, read from any byte source. Only what locating
// entries needs: names, methods, sizes and where each entry's data begins. Every offset
// and length read from the archive is checked against the source, so a truncated or
// corrupt archive gives an error, never an out-of-range read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/assets/ByteSource.h"

namespace engine {

struct ZipEntry {
    std::string name;
    std::uint16_t method = 0; // 0 = stored, 8 = deflated
    std::uint16_t flags = 0;  // bit 0 = encrypted
    std::uint32_t crc32 = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint64_t localHeaderOffset = 0; // already corrected for data before the archive

    // The bytes lie in the archive as they are: readable straight from the file.
    bool IsStored() const { return method == 0 && (flags & 1) == 0 && compressedSize == size; }
};

class ZipDirectory {
public:
    // Parses the end record and the central directory; nullopt and an error text when the
    // source is not a well-formed zip archive.
    static std::optional<ZipDirectory> Read(const ByteSource& source, std::string* error = nullptr);

    const std::vector<ZipEntry>& entries() const { return entries_; }
    const ZipEntry* Find(std::string_view name) const;

    // Position in the source of the entry's first data byte (after its local header), or
    // nullopt when the local header is missing or the data would run past the end.
    static std::optional<std::uint64_t> DataOffset(const ByteSource& source, const ZipEntry& entry,
                                                   std::string* error = nullptr);

private:
    std::vector<ZipEntry> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

// Finds a stored entry of the zip archive at path: its data offset inside the file and its
// size. False (with an error text) when the archive or the entry is missing or unreadable,
// or the entry is compressed.
bool LocateStoredZipEntry(const std::string& zipPath, std::string_view entryName,
                          std::uint64_t& offset, std::uint64_t& length,
                          std::string* error = nullptr);

} // namespace engine
