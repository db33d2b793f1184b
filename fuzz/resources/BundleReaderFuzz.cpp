// Any bytes as an asset bundle: the header, the asset table, and a read of every asset's
// bytes at the place the table gives, as AssetBundle does before decoding an asset.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/assets/BundleFormat.h"
#include "engine/assets/ByteSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    engine::MemoryByteSource source(std::vector<std::uint8_t>(data, data + size));
    std::uint8_t head[engine::kBundleHeaderSize];
    if (!source.ReadAt(0, head, sizeof head)) {
        return 0;
    }
    auto header = engine::ParseBundleHeader(head, source.Size(), nullptr);
    if (!header) {
        return 0;
    }
    std::vector<std::uint8_t> table(header->directorySize);
    if (!source.ReadAt(engine::kBundleHeaderSize, table.data(), table.size())) {
        __builtin_trap(); // the header promised the directory lies inside
    }
    const std::uint64_t payloadStart = engine::kBundleHeaderSize + header->directorySize;
    auto dir = engine::ParseBundleDirectory(table, header->directoryCrc,
                                            header->totalSize - payloadStart, nullptr);
    if (!dir) {
        return 0;
    }
    for (const auto& e : dir->assets) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(e.size));
        if (!source.ReadAt(payloadStart + e.offset, bytes.data(), bytes.size())) {
            __builtin_trap(); // the table promised the asset lies inside
        }
    }
    // Round trip: what was read encodes back to the same directory bytes.
    if (engine::EncodeBundleDirectory(*dir) != table) {
        __builtin_trap();
    }
    return 0;
}
