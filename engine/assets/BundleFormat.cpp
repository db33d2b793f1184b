/*
 * Encodes and decodes the header and directory of a bundle, leaving the payload to the callers. A
 * reader parses the header first, because it supplies the directory's size and checksum, and then
 * passes the directory bytes with that checksum and the payload size. A writer goes the other way
 * and encodes the directory before the header that describes it. Encoder and parser must keep the
 * same field order, since the directory has no field tags.
 */
#include "engine/assets/BundleFormat.h"

#include <array>
#include <cstring>

namespace engine {
namespace {

// Writes the low byte first whatever the host's order: 0x01020304 becomes 04 03 02 01.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}
void Put64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}
// Strings are a 32-bit byte count followed by the bytes, with no terminator. Reader::String reads
// the same form.
void PutString(std::vector<std::uint8_t>& out, std::string_view s) {
    Put32(out, static_cast<std::uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
}

// Bounds-checked reading of the directory bytes.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    // Each read checks this before it advances, so pos_ never passes the end and the subtraction
    // can't wrap.
    std::size_t left() const { return bytes_.size() - pos_; }
    bool U8(std::uint8_t& v) {
        if (left() < 1) {
            return false;
        }
        v = bytes_[pos_++];
        return true;
    }
    bool U32(std::uint32_t& v) {
        if (left() < 4) {
            return false;
        }
        v = 0;
        for (int i = 0; i < 4; ++i) {
            v |= static_cast<std::uint32_t>(bytes_[pos_ + i]) << (8 * i);
        }
        pos_ += 4;
        return true;
    }
    bool U64(std::uint64_t& v) {
        std::uint32_t lo = 0;
        std::uint32_t hi = 0;
        // Checking for all 8 bytes first means a short read doesn't consume the low half.
        if (left() < 8 || !U32(lo) || !U32(hi)) {
            return false;
        }
        v = lo | (static_cast<std::uint64_t>(hi) << 32);
        return true;
    }
    bool String(std::string& s) {
        std::uint32_t n = 0;
        // The length is compared with the bytes left before anything is assigned, so a corrupt
        // count can't cause a large allocation or a read past the end.
        if (!U32(n) || n > left()) {
            return false;
        }
        s.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
        pos_ += n;
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// Built on first use, one entry per byte value, with the bit-reversed CRC-32 polynomial. Entry
// 0x80 shifts right seven times to 1, and the eighth step turns it into 0xEDB88320.
const std::array<std::uint32_t, 256>& CrcTable() {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// T must be named at the call, because nothing in the arguments lets the compiler deduce it.
template <class T>
std::optional<T> Fail(std::string* error, const char* text) {
    if (error != nullptr) {
        *error = text;
    }
    return std::nullopt;
}

} // namespace

// The range mirrors the AssetKind values, so a new kind must extend it, or directories that use it
// are rejected. Zero is not a kind.
bool IsValidAssetKind(std::uint8_t kind) {
    return kind >= 1 && kind <= 12;
}

std::string_view AssetKindTypeName(AssetKind kind) {
    switch (kind) {
    case AssetKind::Text:
        return "TextAsset";
    case AssetKind::Texture2D:
        return "Texture2D";
    case AssetKind::Sprite:
        return "Sprite";
    case AssetKind::SpriteAtlas:
        return "SpriteAtlas";
    case AssetKind::AudioClip:
        return "AudioClip";
    case AssetKind::Material:
        return "Material";
    case AssetKind::Shader:
        return "Shader";
    case AssetKind::Font:
        return "Font";
    case AssetKind::Prefab:
        return "GameObject";
    case AssetKind::Scene:
        return "SceneAsset";
    case AssetKind::Data:
        return "ScriptableObject";
    case AssetKind::Manifest:
        return "AssetBundleManifest";
    }
    // Reached only by a value outside the enumeration. With no default case, compilers can warn
    // when a new kind has no name here.
    return "Object";
}

// The complement on entry undoes the one on exit, so a checksum can be continued over pieces:
// Crc32(b, Crc32(a)) equals the checksum of a followed by b. Empty input returns crc unchanged.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc) {
    const auto& table = CrcTable();
    crc = ~crc;
    for (std::uint8_t b : bytes) {
        crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

// bytes needs to hold only the header, while available is how much the source has from the
// bundle's start. A total size below available is accepted, so other data may follow the bundle.
std::optional<BundleHeader> ParseBundleHeader(std::span<const std::uint8_t> bytes,
                                              std::uint64_t available, std::string* error) {
    if (bytes.size() < kBundleHeaderSize) {
        return Fail<BundleHeader>(error, "truncated header");
    }
    if (std::memcmp(bytes.data(), kBundleMagic, sizeof kBundleMagic) != 0) {
        return Fail<BundleHeader>(error, "not an asset bundle (bad magic)");
    }
    Reader r(bytes.subspan(8, kBundleHeaderSize - 8));
    BundleHeader h;
    // The results can be ignored: the fields take 4 + 4 + 8 + 4 + 4 bytes, exactly the 24 given to
    // the reader.
    r.U32(h.version);
    r.U32(h.flags);
    r.U64(h.totalSize);
    r.U32(h.directorySize);
    r.U32(h.directoryCrc);
    if (h.version != kBundleVersion) {
        return Fail<BundleHeader>(error, "unsupported bundle version");
    }
    if (h.totalSize < kBundleHeaderSize || h.totalSize > available) {
        return Fail<BundleHeader>(error, "truncated bundle");
    }
    // The total was checked to be at least the header size, so the subtraction can't wrap. A
    // 100-byte bundle leaves at most 68 bytes for the directory.
    if (h.directorySize > kMaxBundleDirectory ||
        h.directorySize > h.totalSize - kBundleHeaderSize) {
        return Fail<BundleHeader>(error, "directory size out of range");
    }
    return h;
}

// The checksum is compared before any field is read. The directory bytes hold no flags, so
// dir.flags keeps its default and the header's flags are the ones to use.
std::optional<BundleDirectory> ParseBundleDirectory(std::span<const std::uint8_t> bytes,
                                                    std::uint32_t expectedCrc,
                                                    std::uint64_t payloadSize, std::string* error) {
    if (Crc32(bytes) != expectedCrc) {
        return Fail<BundleDirectory>(error, "directory checksum mismatch");
    }
    Reader r(bytes);
    BundleDirectory dir;
    std::uint32_t count = 0;
    if (!r.String(dir.bundleName) || !r.U32(count)) {
        return Fail<BundleDirectory>(error, "truncated directory");
    }
    // Each entry takes at least 25 bytes: a count beyond that is corrupt.
    if (count > r.left() / 25) {
        return Fail<BundleDirectory>(error, "asset count out of range");
    }
    // The 25 bytes are two 4-byte string lengths, the kind byte and two 8-byte numbers. With 100
    // bytes left a count of 4 passes and 5 fails, which bounds this allocation by the input size.
    dir.assets.resize(count);
    for (auto& e : dir.assets) {
        std::uint8_t kind = 0;
        if (!r.String(e.name) || !r.U8(kind) || !r.String(e.typeName) || !r.U64(e.offset) ||
            !r.U64(e.size)) {
            return Fail<BundleDirectory>(error, "truncated asset table");
        }
        if (!IsValidAssetKind(kind)) {
            return Fail<BundleDirectory>(error, "unknown asset kind");
        }
        e.kind = static_cast<AssetKind>(kind);
        // Written without offset + size, which could overflow. For a payload of 100, offset 90
        // with size 20 fails because only 10 bytes remain, while offset 100 with size 0 passes.
        if (e.offset > payloadSize || e.size > payloadSize - e.offset) {
            return Fail<BundleDirectory>(error, "asset data outside the payload");
        }
    }
    // Both lists share one layout, a count and then strings. Each string takes at least its 4-byte
    // length, which limits the count before the resize.
    for (auto* list : {&dir.scenePaths, &dir.dependencies}) {
        if (!r.U32(count) || count > r.left() / 4) {
            return Fail<BundleDirectory>(error, "truncated directory");
        }
        list->resize(count);
        for (auto& s : *list) {
            if (!r.String(s)) {
                return Fail<BundleDirectory>(error, "truncated directory");
            }
        }
    }
    if (r.left() != 0) {
        return Fail<BundleDirectory>(error, "trailing bytes in the directory");
    }
    return dir;
}

// Writes fields in the order ParseBundleDirectory reads them. Offsets must already be relative to
// the payload, and nothing is validated here.
std::vector<std::uint8_t> EncodeBundleDirectory(const BundleDirectory& dir) {
    std::vector<std::uint8_t> out;
    PutString(out, dir.bundleName);
    Put32(out, static_cast<std::uint32_t>(dir.assets.size()));
    for (const auto& e : dir.assets) {
        PutString(out, e.name);
        out.push_back(static_cast<std::uint8_t>(e.kind));
        PutString(out, e.typeName);
        Put64(out, e.offset);
        Put64(out, e.size);
    }
    for (const auto* list : {&dir.scenePaths, &dir.dependencies}) {
        Put32(out, static_cast<std::uint32_t>(list->size()));
        for (const auto& s : *list) {
            PutString(out, s);
        }
    }
    return out;
}

// Size and checksum are taken from the directory bytes, so pass exactly the bytes that will be
// written after the header. totalSize is stored as given and must cover header, directory and
// payload, or the parser's size checks won't match the file.
std::vector<std::uint8_t> EncodeBundleHeader(std::uint32_t flags, std::uint64_t totalSize,
                                             std::span<const std::uint8_t> directory) {
    std::vector<std::uint8_t> out(kBundleMagic, kBundleMagic + sizeof kBundleMagic);
    Put32(out, kBundleVersion);
    Put32(out, flags);
    Put64(out, totalSize);
    Put32(out, static_cast<std::uint32_t>(directory.size()));
    Put32(out, Crc32(directory));
    return out;
}

} // namespace engine
