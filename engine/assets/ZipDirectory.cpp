/*
 * Finds where the entries of a zip archive lie without unpacking them. Read locates the end record
 * by scanning backwards, works out where the central directory really starts, and turns each
 * directory record into a ZipEntry plus a name index. DataOffset then reads an entry's local
 * header to find its first data byte, and LocateStoredZipEntry chains these steps for one file.
 * Sizes and offsets are compared before they are subtracted or used for a read, because the
 * arithmetic is unsigned and would wrap.
 */
#include "engine/assets/ZipDirectory.h"

#include <algorithm>
#include <cstring>

namespace engine {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
// These are the fixed parts of the records; names, extra fields and comments of varying length
// follow them.
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::uint64_t kMaxComment = 0xFFFF;

// The readers build values byte by byte from little-endian data, so neither the host's byte order
// nor the pointer's alignment matters. The caller makes sure the bytes exist.
std::uint16_t U16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t U32(const std::uint8_t* p) {
    // Each byte is widened before the shift, since 0x80 or more shifted by 24 does not fit a
    // signed int.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t U64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(U32(p)) | (static_cast<std::uint64_t>(U32(p + 4)) << 32);
}

// Returns false so that bool functions can report and leave in one statement; those returning an
// optional call it and then return nullopt.
bool Fail(std::string* error, const char* text) {
    if (error != nullptr) {
        *error = text;
    }
    return false;
}

// What FindEnd hands to Read. The count, size and offset are as stored in the archive, and Read
// still has to check them.
struct EndRecord {
    std::uint64_t position = 0; // of the record that precedes the central directory
    std::uint64_t entryCount = 0;
    std::uint64_t cdSize = 0;
    std::uint64_t cdOffset = 0;
};

bool FindEnd(const ByteSource& src, EndRecord& end, std::string* error) {
    const std::uint64_t size = src.Size();
    if (size < kEndSize) {
        return Fail(error, "not a zip archive (too short)");
    }
    // A record whose comment runs to the end of the source starts within the last 22 + 65535 =
    // 65557 bytes, so a larger archive need not be read whole.
    const std::uint64_t window = std::min<std::uint64_t>(size, kEndSize + kMaxComment);
    std::vector<std::uint8_t> tail(static_cast<std::size_t>(window));
    if (!src.ReadAt(size - window, tail.data(), tail.size())) {
        return Fail(error, "cannot read the end of the archive");
    }
    // Walks backwards from the last place where a whole record fits: with a 100-byte tail the
    // first i is 78. The size check above keeps the start from wrapping.
    for (std::size_t i = tail.size() - kEndSize + 1; i-- > 0;) {
        const std::uint8_t* p = tail.data() + i;
        if (U32(p) != kEndSignature) {
            continue;
        }
        const std::uint16_t commentLength = U16(p + 20);
        // With i = 50 in a 100-byte tail, 28 bytes follow the record, so a claimed comment of 30
        // is refused and the scan goes on.
        if (commentLength > tail.size() - i - kEndSize) {
            continue; // a signature inside the comment or data, not the real record
        }
        end.position = size - window + i;
        end.entryCount = U16(p + 10);
        end.cdSize = U32(p + 12);
        end.cdOffset = U32(p + 16);
        // A field with all bits set means the real value did not fit and stands in the zip64 end
        // record.
        const bool zip64 =
            end.entryCount == 0xFFFF || end.cdSize == 0xFFFFFFFF || end.cdOffset == 0xFFFFFFFF;
        if (!zip64) {
            return true;
        }
        // The zip64 locator sits right before the end record.
        if (end.position < 20) {
            return Fail(error, "zip64 locator missing");
        }
        std::uint8_t loc[20];
        if (!src.ReadAt(end.position - 20, loc, sizeof loc) || U32(loc) != kZip64LocatorSignature) {
            return Fail(error, "zip64 locator missing");
        }
        const std::uint64_t recordPos = U64(loc + 8);
        std::uint8_t rec[56];
        if (!RangeInside(recordPos, sizeof rec, size) || !src.ReadAt(recordPos, rec, sizeof rec) ||
            U32(rec) != kZip64EndSignature) {
            return Fail(error, "zip64 end record missing");
        }
        // With zip64 the central directory is followed by this record, so Read must measure back
        // from here and not from the classic end record.
        end.position = recordPos;
        end.entryCount = U64(rec + 32);
        end.cdSize = U64(rec + 40);
        end.cdOffset = U64(rec + 48);
        return true;
    }
    return Fail(error, "not a zip archive (no end of central directory)");
}

} // namespace

std::optional<ZipDirectory> ZipDirectory::Read(const ByteSource& src, std::string* error) {
    EndRecord end;
    if (!FindEnd(src, end, error)) {
        return std::nullopt;
    }
    // Keeps the subtraction below from wrapping, and bounds the later directory buffer by the size
    // of the source.
    if (end.cdSize > end.position) {
        Fail(error, "central directory larger than the archive");
        return std::nullopt;
    }
    // Data in front of the archive (a stub, or an archive inside a larger file) moves every
    // stored offset by the same amount: the directory really starts right before the end.
    const std::uint64_t cdStart = end.position - end.cdSize;
    if (cdStart < end.cdOffset) {
        Fail(error, "central directory offset out of range");
        return std::nullopt;
    }
    // If the archive stores directory offset 5000 but the directory starts at 6000, 1000 bytes lie
    // in front and each local header offset grows by 1000.
    const std::uint64_t shift = cdStart - end.cdOffset;
    // An entry takes at least 46 bytes, so a 460-byte directory holds 10 at most. Checking this
    // first keeps a false count from driving a huge reserve.
    if (end.entryCount > end.cdSize / kCentralSize) {
        Fail(error, "entry count does not fit the central directory");
        return std::nullopt;
    }
    std::vector<std::uint8_t> cd(static_cast<std::size_t>(end.cdSize));
    if (!src.ReadAt(cdStart, cd.data(), cd.size())) {
        Fail(error, "cannot read the central directory");
        return std::nullopt;
    }

    ZipDirectory dir;
    dir.entries_.reserve(static_cast<std::size_t>(end.entryCount));
    std::size_t pos = 0;
    for (std::uint64_t i = 0; i < end.entryCount; ++i) {
        // pos cannot pass cd.size(), because each entry's full length is checked before it is
        // added; the subtraction therefore does not wrap.
        if (cd.size() - pos < kCentralSize || U32(cd.data() + pos) != kCentralSignature) {
            Fail(error, "corrupt central directory entry");
            return std::nullopt;
        }
        const std::uint8_t* p = cd.data() + pos;
        ZipEntry e;
        e.flags = U16(p + 8);
        e.method = U16(p + 10);
        e.crc32 = U32(p + 16);
        e.compressedSize = U32(p + 20);
        e.size = U32(p + 24);
        const std::size_t nameLength = U16(p + 28);
        const std::size_t extraLength = U16(p + 30);
        const std::size_t commentLength = U16(p + 32);
        e.localHeaderOffset = U32(p + 42);
        const std::size_t total = kCentralSize + nameLength + extraLength + commentLength;
        if (cd.size() - pos < total) {
            Fail(error, "central directory entry runs past the directory");
            return std::nullopt;
        }
        e.name.assign(reinterpret_cast<const char*>(p + kCentralSize), nameLength);

        // Zip64 extra field: the 64-bit values appear only for the fields that overflowed.
        const std::uint8_t* extra = p + kCentralSize + nameLength;
        std::size_t x = 0;
        // Each extra field is a 2-byte id, a 2-byte length and the payload. x stays at or below
        // extraLength, as the payload is checked before it is skipped.
        while (extraLength - x >= 4) {
            const std::uint16_t id = U16(extra + x);
            const std::size_t len = U16(extra + x + 2);
            if (extraLength - x - 4 < len) {
                // A malformed field ends the walk but not the parse; the entry keeps the values
                // read so far.
                break;
            }
            if (id == 0x0001) {
                const std::uint8_t* q = extra + x + 4;
                std::size_t left = len;
                // Consumes 8 bytes only for a field holding the overflow mark, so the values move
                // up: when only the header offset overflowed, it is the first value in the
                // payload. The order of the three calls below is therefore fixed.
                auto take = [&](std::uint64_t& field) {
                    if (field == 0xFFFFFFFF && left >= 8) {
                        field = U64(q);
                        q += 8;
                        left -= 8;
                    }
                };
                take(e.size);
                take(e.compressedSize);
                take(e.localHeaderOffset);
            }
            x += 4 + len;
        }
        // Checked before adding, so that a huge zip64 offset cannot wrap round to a small one that
        // looks valid.
        if (e.localHeaderOffset > UINT64_MAX - shift) {
            Fail(error, "local header offset out of range");
            return std::nullopt;
        }
        e.localHeaderOffset += shift;
        // A whole fixed local header has to fit before the central directory.
        if (!RangeInside(e.localHeaderOffset, kLocalSize, cdStart)) {
            Fail(error, "local header offset out of range");
            return std::nullopt;
        }
        // Runs before the push, while size() is still the position this entry will get and its
        // name has not been moved away.
        dir.index_.emplace(e.name, dir.entries_.size()); // the first of duplicates wins
        dir.entries_.push_back(std::move(e));
        pos += total;
    }
    return dir;
}

const ZipEntry* ZipDirectory::Find(std::string_view name) const {
    auto it = index_.find(std::string(name));
    // The pointer refers into entries_ and must not outlive the directory.
    return it == index_.end() ? nullptr : &entries_[it->second];
}

std::optional<std::uint64_t> ZipDirectory::DataOffset(const ByteSource& src, const ZipEntry& e,
                                                      std::string* error) {
    std::uint8_t h[kLocalSize];
    if (!src.ReadAt(e.localHeaderOffset, h, sizeof h) || U32(h) != kLocalSignature) {
        Fail(error, "missing local header");
        return std::nullopt;
    }
    // The local header has its own name and extra lengths, which may differ from the directory's,
    // so they are read here. A header at 1000 with an 8-byte name and 20 extra bytes puts the data
    // at 1058.
    const std::uint64_t data = e.localHeaderOffset + kLocalSize + U16(h + 26) + U16(h + 28);
    if (!RangeInside(data, e.compressedSize, src.Size())) {
        Fail(error, "entry data runs past the end of the archive");
        return std::nullopt;
    }
    return data;
}

bool LocateStoredZipEntry(const std::string& zipPath, std::string_view entryName,
                          std::uint64_t& offset, std::uint64_t& length, std::string* error) {
    // Cleared first, so a failed call leaves both outputs at zero.
    offset = 0;
    length = 0;
    auto src = FileByteSource::Open(zipPath, 0, std::nullopt, error);
    if (!src) {
        return false;
    }
    auto dir = ZipDirectory::Read(*src, error);
    if (!dir) {
        return false;
    }
    const ZipEntry* e = dir->Find(entryName);
    if (e == nullptr) {
        return Fail(error, "entry not found");
    }
    // This also turns away encrypted entries and those whose two sizes differ. Past this point
    // size equals compressedSize, so the range DataOffset checks is the one returned.
    if (!e->IsStored()) {
        return Fail(error, "entry is compressed");
    }
    auto data = ZipDirectory::DataOffset(*src, *e, error);
    if (!data) {
        return false;
    }
    offset = *data;
    length = e->size;
    return true;
}

} // namespace engine
