/*
 * Writes files below a root folder and makes small PNG and WAV byte buffers in memory. The image
 * is left to AtlasBuilder for encoding, while the WAV header is put together here field by field.
 */
#include "pack/pack/ContentFiles.h"

#include <fstream>

#include "pack/pack/AtlasBuilder.h"
#include "pack/pack/PackError.h"

namespace kest::pack {

void ContentFiles::Write(const std::filesystem::path& root, const std::string& relative,
                         std::string_view bytes) {
    const auto path = root / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Also catches a file that could not be opened, since that leaves the stream in a failed
    // state.
    if (!out) {
        throw PackError(path.string() + ": cannot write");
    }
}

void ContentFiles::Write(const std::filesystem::path& root, const std::string& relative,
                         const std::vector<std::uint8_t>& bytes) {
    Write(root, relative,
          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::vector<std::uint8_t> ContentFiles::Png(int width, int height, std::uint32_t rgba) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        // The casts keep the low 8 bits, so 0x11223344 is stored as the bytes 11, 22, 33, 44 on
        // any byte order.
        pixels[i] = static_cast<std::uint8_t>(rgba >> 24);
        pixels[i + 1] = static_cast<std::uint8_t>(rgba >> 16);
        pixels[i + 2] = static_cast<std::uint8_t>(rgba >> 8);
        pixels[i + 3] = static_cast<std::uint8_t>(rgba);
    }
    return AtlasBuilder::EncodePng(width, height, pixels);
}

std::vector<std::uint8_t> ContentFiles::Wav(int channels, int frequency, int frames) {
    // Two bytes per sample: 2 channels and 100 frames give 400 bytes.
    const std::uint32_t dataSize = static_cast<std::uint32_t>(channels) * 2 * frames;
    std::vector<std::uint8_t> out;
    // Appends the low bytes of v, lowest first, as RIFF requires: put(0x0102, 2) adds 02, then 01.
    auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    };
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<std::uint8_t>(t[i]));
        }
    };
    tag("RIFF");
    // The RIFF size counts what follows this field: 4 bytes for WAVE, 24 for the fmt chunk, 8 for
    // the data chunk's header, then the samples.
    put(36 + dataSize, 4);
    tag("WAVE");
    tag("fmt ");
    put(16, 4);
    put(1, 2); // PCM
    put(static_cast<std::uint32_t>(channels), 2);
    put(static_cast<std::uint32_t>(frequency), 4);
    // Bytes per second, followed by bytes per frame; both must agree with the 16 bits per sample
    // given below.
    put(static_cast<std::uint32_t>(frequency * channels * 2), 4);
    put(static_cast<std::uint32_t>(channels * 2), 2);
    put(16, 2);
    tag("data");
    put(dataSize, 4);
    // Zero is the rest level of signed 16-bit samples, so zero bytes are silence.
    out.resize(out.size() + dataSize, 0);
    return out;
}

} // namespace kest::pack
