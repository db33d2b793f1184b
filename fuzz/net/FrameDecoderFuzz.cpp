// The receive decoder fed arbitrary byte streams at arbitrary split points: it must
// deliver frames that fit what was fed, or refuse the stream, and nothing else.
#include "net/FrameDecoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    // The first bytes choose the split sizes; the rest is the stream.
    const uint8_t seed = data[0];
    const uint8_t spread = static_cast<uint8_t>(data[1] | 1);
    const uint8_t* stream = data + 2;
    size_t left = size - 2;
    kest::FrameDecoder decoder;
    size_t fed = 0;
    size_t delivered = 0;
    unsigned split = seed;
    try {
        while (left > 0) {
            split = split * 1103515245u + 12345u;
            size_t n = 1 + (split >> 16) % spread;
            n = n > left ? left : n;
            if (n > 1024) {
                n = 1024;
            }
            decoder.Append(stream + fed, static_cast<int>(n));
            fed += n;
            left -= n;
            decoder.DecodeData(
                [&](uint8_t, uint8_t, int16_t, const uint8_t* array, int readIndex, int length) {
                    if (length < 0 || readIndex < 0) {
                        std::abort();
                    }
                    volatile uint8_t sink = 0;
                    for (int i = 0; i < length; ++i) {
                        sink = sink ^ array[readIndex + i];
                    }
                    delivered += 6 + static_cast<size_t>(length);
                });
            if (delivered + static_cast<size_t>(decoder.cur_queue.Count()) +
                    (decoder.nowPktLength >= 0 ? 6 : 0) !=
                fed) {
                std::abort(); // every byte is delivered, pending, or part of a pending header
            }
        }
    } catch (const kest::FrameFormatException&) {
        // The stream ended in a refused header: the connection's disconnect.
    }
    return 0;
}
