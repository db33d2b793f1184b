/*
 * Queues the six header bytes in wire order; the two zero bytes land at offsets 4 and 5, where
 * PatchLength writes.
 */
#include "net/FrameFormat.h"

#include "net/MessageSerializerV2.h"
#include "net/NoGCQueue.h"

namespace kest {

void FrameFormat::WriteHeader(NoGCQueue& queue, uint8_t msg_cate, int16_t msg_id, uint8_t flag) {
    queue.EnqueueSingleByte(flag);
    queue.EnqueueSingleByte(msg_cate);
    MessageSerializerV2::Write(queue, msg_id);
    MessageSerializerV2::Write(queue, static_cast<int16_t>(0));
}

} // namespace kest
