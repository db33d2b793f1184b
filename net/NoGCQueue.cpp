/*
 * Addresses a row of equal chunks with two running positions: position / buffSize picks the chunk
 * and position % buffSize the byte in it. Both enqueue methods call Reserve before copying, which
 * reuses spent chunks before it allocates new ones. Dequeue advances the read position and returns
 * memory the queue still owns. Nothing here locks, so callers that share a queue between threads
 * must serialise their calls.
 */
#include "net/NoGCQueue.h"

#include <algorithm>
#include <cstring>

namespace kest {

NoGCQueue::NoGCQueue(std::string tag, int number) {
    Init(std::move(tag), number);
}

void NoGCQueue::Init(std::string newTag, int newBuffSize) {
    if (newBuffSize <= 0) {
        throw NoGCQueueException("NoGCQueue chunk size must be positive");
    }
    // Chunks of another size would break the position arithmetic, so they are dropped.
    if (newBuffSize != buffSize) {
        byte_array.clear();
    }
    tag = std::move(newTag);
    isSendBuff = tag == "sendbuff";
    buffSize = newBuffSize;
    nowWriteLengh = 0;
    nowReadLengh = 0;
}

void NoGCQueue::Clear(std::string_view) {
    nowWriteLengh = 0;
    nowReadLengh = 0;
}

// Chunks that lie wholly before the read position hold nothing unread: move them to the
// end so that a queue which never drains completely (a partial frame always pending)
// stays bounded. Offsets inside chunks are unchanged, so chunk crossings are too.
void NoGCQueue::RecycleReadChunks() {
    // With 1024-byte chunks, read 2500 and write 3000 give spent = 2: the third chunk moves to the
    // front and the positions become 452 and 952, still 500 bytes apart.
    int spent = nowReadLengh / buffSize;
    if (spent == 0) {
        return;
    }
    std::rotate(byte_array.begin(), byte_array.begin() + spent, byte_array.end());
    nowReadLengh -= spent * buffSize;
    nowWriteLengh -= spent * buffSize;
}

void NoGCQueue::Reserve(int leng) {
    int64_t free =
        static_cast<int64_t>(buffSize) * static_cast<int64_t>(byte_array.size()) - nowWriteLengh;
    if (free >= leng) {
        return;
    }
    RecycleReadChunks();
    free = static_cast<int64_t>(buffSize) * static_cast<int64_t>(byte_array.size()) - nowWriteLengh;
    if (free >= leng) {
        return;
    }
    // Rounds up to whole chunks: 3000 bytes wanted with 500 free and 1024-byte chunks gives 3523 /
    // 1024 = 3.
    int64_t add = (leng - free + buffSize - 1) / buffSize;
    if (static_cast<int64_t>(nowWriteLengh) + leng > INT32_MAX) {
        throw NoGCQueueException("NoGCQueue " + tag + " overflow");
    }
    for (int64_t i = 0; i < add; ++i) {
        byte_array.push_back(std::make_unique<uint8_t[]>(static_cast<size_t>(buffSize)));
    }
}

void NoGCQueue::Enqueue(const uint8_t* data, int leng, int readIndex) {
    if (leng <= 0) {
        return;
    }
    Reserve(leng);
    const uint8_t* src = data + readIndex;
    // 200 bytes written at position 3000 of 3072-byte chunks go in as 72 and then 128.
    while (leng > 0) {
        int chunk = nowWriteLengh / buffSize;
        int offset = nowWriteLengh % buffSize;
        int run = std::min(leng, buffSize - offset);
        std::memcpy(byte_array[static_cast<size_t>(chunk)].get() + offset, src,
                    static_cast<size_t>(run));
        src += run;
        leng -= run;
        nowWriteLengh += run;
    }
}

void NoGCQueue::EnqueueSingleByte(uint8_t data) {
    Reserve(1);
    byte_array[static_cast<size_t>(nowWriteLengh / buffSize)]
              [static_cast<size_t>(nowWriteLengh % buffSize)] = data;
    ++nowWriteLengh;
}

uint8_t* NoGCQueue::Dequeue(int dequeue_count, int& startread_index) {
    if (dequeue_count < 0 || dequeue_count > Count()) {
        throw NoGCQueueException(
            " nowReadLengh:" + std::to_string(nowReadLengh + std::max(dequeue_count, 0)) +
            "> nowWriteLengh:" + std::to_string(nowWriteLengh));
    }
    int chunk = nowReadLengh / buffSize;
    int offset = nowReadLengh % buffSize;
    int left = buffSize - offset;
    uint8_t* result = nullptr;
    // A run that just fills the rest of the chunk needs no copy; only a longer one is joined in
    // spill.
    if (left < dequeue_count) {
        if (isSendBuff) {
            throw NoGCQueueException("why sendbuff at here");
        }
        spill.resize(static_cast<size_t>(dequeue_count));
        int copied = 0;
        while (copied < dequeue_count) {
            int c = nowReadLengh / buffSize;
            int o = nowReadLengh % buffSize;
            int run = std::min(dequeue_count - copied, buffSize - o);
            std::memcpy(spill.data() + copied, byte_array[static_cast<size_t>(c)].get() + o,
                        static_cast<size_t>(run));
            copied += run;
            nowReadLengh += run;
        }
        result = spill.data();
        startread_index = 0;
    } else {
        if (isSendBuff && offset != 0) {
            throw NoGCQueueException("why  sendbuff sendIndex != 0");
        }
        // Reached only with a count of zero, since a queue without chunks has no bytes to ask for.
        if (byte_array.empty()) {
            throw NoGCQueueException("why byte_array.size == 0 ?");
        }
        result = byte_array[std::min(static_cast<size_t>(chunk), byte_array.size() - 1)].get();
        startread_index = offset;
        nowReadLengh += dequeue_count;
    }
    // Rewinding a drained queue lets the next write reuse the first chunk and start at offset 0,
    // as a send buffer requires. The bytes just handed out stay intact until that write.
    if (nowReadLengh == nowWriteLengh) {
        nowReadLengh = 0;
        nowWriteLengh = 0;
    }
    return result;
}

} // namespace kest
