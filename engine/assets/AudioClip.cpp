/*
 * Walks the chunks of a WAV file and copies the format fields and sample bytes into a new clip.
 * Sample values are not converted. The frame count is worked out after the walk, so the format and
 * data chunks may come in either order, and other chunks are skipped.
 */
#include "engine/assets/AudioClip.h"

#include <cstring>

namespace engine {
namespace {

// Builds the value from single bytes, so neither alignment nor the host's byte order matters. The
// caller must have checked the length.
std::uint16_t U16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t U32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::shared_ptr<AudioClip> Fail(std::string* error, const char* text) {
    if (error != nullptr) {
        *error = text;
    }
    return nullptr;
}

} // namespace

std::shared_ptr<AudioClip> AudioClip::FromWav(std::string name, std::span<const std::uint8_t> wav,
                                              std::string* error) {
    if (wav.size() < 12 || std::memcmp(wav.data(), "RIFF", 4) != 0 ||
        std::memcmp(wav.data() + 8, "WAVE", 4) != 0) {
        return Fail(error, "not a WAV file");
    }
    auto clip = std::make_shared<AudioClip>(std::move(name));
    bool haveFormat = false;
    bool haveData = false;
    std::size_t pos = 12;
    while (wav.size() - pos >= 8) {
        const std::uint8_t* chunk = wav.data() + pos;
        const std::uint32_t size = U32(chunk + 4);
        // The loop condition guarantees 8 bytes here, so the subtraction can't wrap.
        if (size > wav.size() - pos - 8) {
            return Fail(error, "truncated WAV chunk");
        }
        const std::uint8_t* body = chunk + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16) {
                return Fail(error, "short WAV format chunk");
            }
            const std::uint16_t format = U16(body);
            clip->channels_ = U16(body + 2);
            clip->frequency_ = static_cast<int>(U32(body + 4));
            clip->bitsPerSample_ = U16(body + 14);
            // Format 1 is PCM, 3 is float and 0xFFFE is the extensible form. Rejecting zero
            // channels and partial-byte samples keeps the frame size below from being zero.
            if ((format != 1 && format != 3 && format != 0xFFFE) || clip->channels_ == 0 ||
                clip->frequency_ <= 0 || clip->bitsPerSample_ == 0 ||
                clip->bitsPerSample_ % 8 != 0) {
                return Fail(error, "unsupported WAV format");
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            clip->data_.assign(body, body + size);
            haveData = true;
        }
        pos += 8 + size + (size & 1); // chunks are padded to even sizes
        // An odd last chunk without its pad byte puts pos one past the end, where the unsigned
        // subtraction in the loop condition would wrap.
        if (pos > wav.size()) {
            break;
        }
    }
    if (!haveFormat || !haveData) {
        return Fail(error, "WAV file without format or data");
    }
    const std::size_t frame =
        static_cast<std::size_t>(clip->channels_) * (clip->bitsPerSample_ / 8);
    // Stereo at 16 bits has 4-byte frames, so 10 data bytes count as 2 frames. The leftover bytes
    // stay in data_.
    clip->samples_ = static_cast<int>(clip->data_.size() / frame);
    return clip;
}

} // namespace engine
