#pragma once
// Byte queue kept in fixed-size chunks so that steady traffic reuses memory instead of
// allocating: chunks are never freed, and a run that lies inside one chunk is handed out
// as that chunk plus an offset.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kest {

// A broken queue invariant (or a send-buffer frame that does not fit one chunk).
class NoGCQueueException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class NoGCQueue {
public:
    NoGCQueue(std::string tag, int number);
    NoGCQueue(const NoGCQueue&) = delete;
    NoGCQueue& operator=(const NoGCQueue&) = delete;

    // Re-tags the queue and zeroes the positions; the chunks are kept.
    void Init(std::string tag, int buffSize);
    // Drops every unread byte. `cause` only documents the call site.
    void Clear(std::string_view cause = {});

    int Count() const { return nowWriteLengh - nowReadLengh; }
    int MemorySize() const { return static_cast<int>(byte_array.size()) * buffSize; }

    void Enqueue(const uint8_t* data, int leng, int readIndex = 0);
    void EnqueueSingleByte(uint8_t data);

    // Removes `dequeue_count` bytes. The result points at the first of them after
    // adding `startread_index`; it is either one of the queue's chunks or the queue's
    // spill buffer (for a run that crosses a chunk end), valid until the next write or
    // dequeue.
    uint8_t* Dequeue(int dequeue_count, int& startread_index);

    const std::string& Tag() const { return tag; }
    int BuffSize() const { return buffSize; }
    int ChunkCount() const { return static_cast<int>(byte_array.size()); }
    int WritePosition() const { return nowWriteLengh; }
    int ReadPosition() const { return nowReadLengh; }

private:
    void Reserve(int leng);
    void RecycleReadChunks();

    std::string tag;
    bool isSendBuff = false;
    int buffSize = 0;
    std::vector<std::unique_ptr<uint8_t[]>> byte_array;
    std::vector<uint8_t> spill;
    int nowWriteLengh = 0;
    int nowReadLengh = 0;
};

} // namespace kest
