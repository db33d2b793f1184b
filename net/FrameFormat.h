#pragma once
// The game-server frame: flag, category, message id, total length (all little-endian),
// then the body. Shared by the client and the sample server so the layout lives once.
#include <cstdint>

namespace kest {

class NoGCQueue;

struct FrameFormat {
    static constexpr uint8_t kClientFlag = 47;
    static constexpr int kHeaderSize = 6;
    static constexpr int kMaxFrameLength = 65535;

    // Command key used by command locking: category x 1000 + signed id.
    static constexpr int CommandKey(uint8_t msg_cate, int16_t msg_id) {
        return msg_cate * 1000 + msg_id;
    }

    // Appends a header whose length field is 0, to be patched once the body is known.
    static void WriteHeader(NoGCQueue& queue, uint8_t msg_cate, int16_t msg_id,
                            uint8_t flag = kClientFlag);

    // Writes `length` into bytes 4 and 5 of the frame starting at `frame`.
    static void PatchLength(uint8_t* frame, int length) {
        frame[4] = static_cast<uint8_t>(length & 0xFF);
        frame[5] = static_cast<uint8_t>((length >> 8) & 0xFF);
    }
};

} // namespace kest
