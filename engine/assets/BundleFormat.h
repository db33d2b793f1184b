#pragma once
// The on-disk layout of an asset bundle (docs/formats.md), shared by the reader and the
// pack tool's writer. All integers little-endian.
//
//   0   8  magic "KESTBNDL"
//   8   4  format version (kBundleVersion)
//   12  4  flags (bit 0: streamed-scene bundle)
//   16  8  total size of the bundle in bytes
//   24  4  directory size D
//   28  4  CRC-32 of the directory
//   32  D  directory: bundle name, asset table, scene paths, dependency names
//   32+D   payload, to the total size
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

inline constexpr char kBundleMagic[8] = {'K', 'E', 'S', 'T', 'B', 'N', 'D', 'L'};
inline constexpr std::uint32_t kBundleVersion = 1;
inline constexpr std::size_t kBundleHeaderSize = 32;
inline constexpr std::uint32_t kBundleFlagStreamedScenes = 1;
// Keeps a corrupt length field from asking for a huge allocation.
inline constexpr std::uint32_t kMaxBundleDirectory = 64u << 20;

enum class AssetKind : std::uint8_t {
    Text = 1,
    Texture2D = 2,
    Sprite = 3,
    SpriteAtlas = 4,
    AudioClip = 5,
    Material = 6,
    Shader = 7,
    Font = 8,
    Prefab = 9,
    Scene = 10,
    Data = 11,
    Manifest = 12,
};

bool IsValidAssetKind(std::uint8_t kind);
// The engine type name that a kind's objects carry ("TextAsset", "Texture2D", ...).
std::string_view AssetKindTypeName(AssetKind kind);

struct BundleAssetEntry {
    std::string name;
    AssetKind kind = AssetKind::Text;
    std::string typeName;
    std::uint64_t offset = 0; // from the start of the payload
    std::uint64_t size = 0;
};

struct BundleDirectory {
    std::string bundleName;
    std::uint32_t flags = 0;
    std::vector<BundleAssetEntry> assets;
    std::vector<std::string> scenePaths;
    std::vector<std::string> dependencies;
};

struct BundleHeader {
    std::uint32_t version = 0;
    std::uint32_t flags = 0;
    std::uint64_t totalSize = 0;
    std::uint32_t directorySize = 0;
    std::uint32_t directoryCrc = 0;
};

// Checks magic, version and the size fields against the bytes available.
std::optional<BundleHeader> ParseBundleHeader(std::span<const std::uint8_t> bytes,
                                              std::uint64_t available, std::string* error);
// Parses and validates a directory against the payload size; every entry must lie inside.
std::optional<BundleDirectory> ParseBundleDirectory(std::span<const std::uint8_t> bytes,
                                                    std::uint32_t expectedCrc,
                                                    std::uint64_t payloadSize, std::string* error);

// Writer side: the directory bytes, and the full header for a bundle.
std::vector<std::uint8_t> EncodeBundleDirectory(const BundleDirectory& dir);
std::vector<std::uint8_t> EncodeBundleHeader(std::uint32_t flags, std::uint64_t totalSize,
                                             std::span<const std::uint8_t> directory);

std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);

} // namespace engine
