#pragma once
// Cuts a byte stream into frames: a 6-byte header, then length - 6 body bytes. Bytes are
// appended as they arrive; every complete frame is handed on at once, in order, and a
// partial one waits for the rest.
#include "net/FrameFormat.h"
#include "net/NoGCQueue.h"

#include <cstdint>
#include <stdexcept>

namespace kest {

// The stream left the protocol (a length field below the header size).
class FrameFormatException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class FrameDecoder {
public:
    static constexpr int kChunkSize = 1024;

    FrameDecoder() : cur_queue("receive", kChunkSize) {}

    void Append(const uint8_t* data, int n) { cur_queue.Enqueue(data, n, 0); }

    // Calls onFrame(flag, msg_cate, msg_id, array, readIndex, bodyLength) for every
    // complete frame; array + readIndex is valid during the call only. Throws
    // FrameFormatException on a length field below 6; the stream is then unusable.
    template <typename OnFrame>
    void DecodeData(OnFrame&& onFrame) {
        for (;;) {
            if (nowPktLength == -1) {
                if (cur_queue.Count() < FrameFormat::kHeaderSize) {
                    return;
                }
                int at = 0;
                head = cur_queue.Dequeue(FrameFormat::kHeaderSize, at);
                const uint8_t* h = head + at;
                flag = h[0];
                msg_cate = h[1];
                msg_id = static_cast<int16_t>(h[2] | (h[3] << 8));
                int length = h[4] | (h[5] << 8);
                if (length < FrameFormat::kHeaderSize) {
                    throw FrameFormatException("frame length " + std::to_string(length) +
                                               " is shorter than its 6-byte header");
                }
                nowPktLength = length - FrameFormat::kHeaderSize;
            }
            if (cur_queue.Count() < nowPktLength) {
                return;
            }
            int bodyLength = nowPktLength;
            if (bodyLength > 0) {
                body = cur_queue.Dequeue(bodyLength, readIndex);
            } else {
                body = head;
                readIndex = 0;
            }
            nowPktLength = -1;
            onFrame(flag, msg_cate, msg_id, static_cast<const uint8_t*>(body), readIndex,
                    bodyLength);
        }
    }

    // Forgets every queued byte and any half-decoded header.
    void Reset() {
        cur_queue.Clear("reset");
        nowPktLength = -1;
    }

    NoGCQueue cur_queue;
    int nowPktLength = -1;
    uint8_t flag = 0;
    uint8_t msg_cate = 0;
    int16_t msg_id = 0;
    const uint8_t* head = nullptr;
    const uint8_t* body = nullptr;
    int readIndex = 0;
};

} // namespace kest
