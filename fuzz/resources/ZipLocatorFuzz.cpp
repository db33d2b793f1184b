// Any bytes as a zip archive: the central directory and every entry's data offset.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/assets/ZipDirectory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    engine::MemoryByteSource source(std::vector<std::uint8_t>(data, data + size));
    auto dir = engine::ZipDirectory::Read(source);
    if (!dir) {
        return 0;
    }
    for (const auto& entry : dir->entries()) {
        if (auto at = engine::ZipDirectory::DataOffset(source, entry)) {
            std::uint8_t byte = 0;
            if (entry.compressedSize > 0 && !source.ReadAt(*at, &byte, 1)) {
                __builtin_trap(); // DataOffset promised the data lies inside
            }
        }
        dir->Find(entry.name);
    }
    return 0;
}
