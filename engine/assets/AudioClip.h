#pragma once
// A sound decoded from a PCM WAV file: format, length and the raw sample bytes.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Object.h"

namespace engine {

class AudioClip : public Object {
public:
    static constexpr std::string_view kTypeName = "AudioClip";
    using Object::Object;
    std::string_view TypeName() const override { return kTypeName; }

    // Null (and an error text) when the bytes are not a PCM or float WAV file.
    static std::shared_ptr<AudioClip> FromWav(std::string name, std::span<const std::uint8_t> wav,
                                              std::string* error = nullptr);

    int channels() const { return channels_; }
    int frequency() const { return frequency_; }
    int bitsPerSample() const { return bitsPerSample_; }
    // Sample frames (one sample per channel each).
    int samples() const { return samples_; }
    float length() const {
        return frequency_ > 0 ? static_cast<float>(samples_) / static_cast<float>(frequency_) : 0;
    }
    const std::vector<std::uint8_t>& data() const { return data_; }

private:
    int channels_ = 0;
    int frequency_ = 0;
    int bitsPerSample_ = 0;
    int samples_ = 0;
    std::vector<std::uint8_t> data_;
};

} // namespace engine
