/*
 * Tests the byte path of the network layer from the bottom up: a queue made of fixed-size chunks,
 * the serializer that puts fields into it, the composer that builds whole frames, and a two-slot
 * buffer. ByteBufferV2 keeps its state in static members shared by its tests, so each of them
 * starts with a new SocketManager and Init. A frame is composed by SendInit, then the field
 * writes, then SendPacket. In the other direction a posted body reaches the script sink during
 * Update, and the sink reads it field by field.
 */
#include "data/VarBank.h"
#include "net/ByteBufferV2.h"
#include "net/DoubleBuffer.h"
#include "net/INetScriptSink.h"
#include "net/MessageSerializerV2.h"
#include "net/NoGCQueue.h"
#include "net/SocketManager.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace kest {
namespace {

// Empties the queue and returns its content as a copy. The count is taken first because it is the
// size to ask for, and the bytes begin at p + start, not at p.
std::vector<uint8_t> Drain(NoGCQueue& q) {
    int start = 0;
    int n = q.Count();
    uint8_t* p = q.Dequeue(n, start);
    return std::vector<uint8_t>(p + start, p + start + n);
}

TEST(NoGCQueue, HandsOutChunkInPlaceOrFreshCopyAcrossChunkEnd) {
    NoGCQueue q("receive", 1024);
    // 1026 bytes cover one run of 1020 and one of 6. The values wrap at 256, so the last six are
    // 252, 253, 254, 255, 0 and 1.
    std::vector<uint8_t> data(1026);
    std::iota(data.begin(), data.end(), 0);

    q.Enqueue(data.data(), 6, 0);
    int start = -1;
    // Remembers where the first chunk lives, to tell in-place results from copies later on.
    uint8_t* head = q.Dequeue(6, start);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(q.Count(), 0);

    // Header at absolute offsets 1020..1025 crosses the first chunk's end.
    q.Enqueue(data.data(), 1020, 0);
    q.Dequeue(1020, start); // drains, positions back to 0
    q.Enqueue(data.data(), 1020, 0);
    // Four of these six bytes fill the 1024-byte chunk and the other two open the next one.
    q.Enqueue(data.data() + 1020, 6, 0);
    uint8_t* first = q.Dequeue(1020, start);
    EXPECT_EQ(first, head) << "a run inside one chunk comes back as the chunk itself";
    uint8_t* crossing = q.Dequeue(6, start);
    EXPECT_EQ(start, 0);
    // No single chunk holds the run in one piece, so the caller gets another block with the bytes
    // joined, starting at 0.
    EXPECT_NE(crossing, head);
    EXPECT_EQ(std::vector<uint8_t>(crossing, crossing + 6),
              std::vector<uint8_t>(data.begin() + 1020, data.end()));

    // Drained: the next write starts at offset 0 of the first chunk again.
    EXPECT_EQ(q.Count(), 0);
    q.EnqueueSingleByte(99);
    EXPECT_EQ(q.Dequeue(1, start), head);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(head[0], 99);
}

// The queue never becomes empty here, so it cannot rely on the rewind that follows a full drain.
// It has to reuse chunks that were already read, or a thousand passes would pile up about a
// megabyte.
TEST(NoGCQueue, StaysBoundedWhenAPartialRunIsAlwaysPending) {
    NoGCQueue q("receive", 1024);
    std::vector<uint8_t> read(1024, 1);
    int start = 0;
    for (int i = 0; i < 1000; ++i) {
        q.Enqueue(read.data(), 1024, 0);
        q.Dequeue(1000, start); // 24 more bytes left over every pass
        // Keeps at most 900 bytes pending between passes. With the next 1024 that makes 1924 at
        // the peak, less than two chunks of data, which can still touch three chunks when it
        // starts part-way into one.
        if (q.Count() > 900) {
            q.Dequeue(900, start);
        }
    }
    EXPECT_LE(q.ChunkCount(), 3);
}

TEST(NoGCQueue, ErrorsCarryTheirTexts) {
    NoGCQueue empty("sendbuff", 5120);
    int start = 0;
    try {
        // Even a request for zero bytes is refused while nothing has been written yet.
        empty.Dequeue(0, start);
        FAIL() << "no chunk yet";
    } catch (const NoGCQueueException& e) {
        EXPECT_STREQ(e.what(), "why byte_array.size == 0 ?");
    }
    NoGCQueue q("dispath", 16);
    q.EnqueueSingleByte(1);
    try {
        q.Dequeue(2, start);
        FAIL() << "more than queued";
    } catch (const NoGCQueueException& e) {
        // The text gives the size asked for and then the size queued, here 2 and 1. Its spelling
        // is part of what is checked.
        EXPECT_STREQ(e.what(), " nowReadLengh:2> nowWriteLengh:1");
    }
    EXPECT_EQ(q.Count(), 1) << "a refused dequeue leaves the queue as it was";
}

TEST(MessageSerializerV2, EncodesFieldsLittleEndian) {
    struct Case {
        const char* name;
        std::function<void(NoGCQueue&)> write;
        std::vector<uint8_t> bytes;
    };
    // The typed literals pick the overload and so the width. Strings are a two-byte count followed
    // by the bytes, and the count is in bytes: the two characters of the UTF-8 case give 6. Short
    // -2 is 0xFFFE, sent as 254, 255, and float 1.0 is 0x3F800000, sent low byte first.
    const std::vector<Case> cases = {
        {"empty string",
         [](NoGCQueue& q) { MessageSerializerV2::Write(q, std::string_view("")); },
         {0, 0}},
        {"abc",
         [](NoGCQueue& q) { MessageSerializerV2::Write(q, std::string_view("abc")); },
         {3, 0, 97, 98, 99}},
        {"short -2", [](NoGCQueue& q) { MessageSerializerV2::Write(q, int16_t{-2}); }, {254, 255}},
        {"int",
         [](NoGCQueue& q) { MessageSerializerV2::Write(q, int32_t{0x01020304}); },
         {4, 3, 2, 1}},
        {"uint",
         [](NoGCQueue& q) { MessageSerializerV2::Write(q, uint32_t{0xFFFFFFFE}); },
         {254, 255, 255, 255}},
        {"long -1", [](NoGCQueue& q) { MessageSerializerV2::Write(q, int64_t{-1}); },
         std::vector<uint8_t>(8, 255)},
        {"ulong",
         [](NoGCQueue& q) { MessageSerializerV2::Write(q, uint64_t{0x0102030405060708}); },
         {8, 7, 6, 5, 4, 3, 2, 1}},
        {"float 1.0",
         [](NoGCQueue& q) { MessageSerializerV2::Write(q, 1.0f); },
         {0, 0, 0x80, 0x3F}},
        {"utf-8",
         [](NoGCQueue& q) { MessageSerializerV2::Write(q, std::string_view("连接")); },
         {6, 0, 0xE8, 0xBF, 0x9E, 0xE6, 0x8E, 0xA5}},
    };
    for (const auto& c : cases) {
        NoGCQueue q("body", 64);
        c.write(q);
        EXPECT_EQ(Drain(q), c.bytes) << c.name;
    }
}

TEST(MessageSerializerV2, ReadsBackAndRefusesToReadPastTheBody) {
    // A short at offset 0, a counted string at 2 and an int at 7, which ends the body at 11.
    const std::vector<uint8_t> bytes = {254, 255, 3, 0, 'a', 'b', 'c', 1, 0, 0, 0};
    int index = 0;
    int16_t s = 0;
    MessageSerializerV2::Read(bytes, index, s);
    EXPECT_EQ(s, -2);
    // Goes back to the same two bytes to read them unsigned: 0xFFFE is -2 as a short and 65534 as
    // an unsigned short.
    index = 0;
    uint16_t us = 0;
    MessageSerializerV2::Read(bytes, index, us);
    EXPECT_EQ(us, 65534);
    std::string text;
    MessageSerializerV2::Read(bytes, index, text);
    EXPECT_EQ(text, "abc");
    int32_t i = 0;
    MessageSerializerV2::Read(bytes, index, i);
    EXPECT_EQ(i, 1);
    EXPECT_EQ(index, 11);
    // The index stands at the end of the body, so four more bytes do not exist.
    EXPECT_THROW(MessageSerializerV2::Read(bytes, index, i), FieldReadException);

    // A count above 32767 reads as negative; a count beyond the body is refused too.
    const std::vector<uint8_t> negative = {0x00, 0x80, 'x'};
    const std::vector<uint8_t> longer = {5, 0, 'x'};
    for (const auto* b : {&negative, &longer}) {
        index = 0;
        EXPECT_THROW(MessageSerializerV2::Read(*b, index, text), FieldReadException);
        // A refused string read also gives back the two count bytes, so the index is where it was
        // before the call.
        EXPECT_EQ(index, 0);
    }
}

TEST(ByteBufferV2, ComposesTheFrameAtOffsetZero) {
    SocketManager manager; // no transport: the frame is composed and handed over, not sent
    manager.Init();
    ByteBufferV2::SendInit(3, 17);
    ByteBufferV2::WriteInt(1);
    ByteBufferV2::SendPacket();
    // An ASSERT, because the ten bytes are read from the raw buffer just below.
    ASSERT_EQ(ByteBufferV2::tmpSendCount, 10);
    EXPECT_EQ(ByteBufferV2::sendIndex, 0);
    const uint8_t* f = ByteBufferV2::sendByteBuff;
    // The header is 47, the category 3, the id 17 in two bytes and two bytes that are 0 here. The
    // int 1 follows from offset 6.
    EXPECT_EQ(std::vector<uint8_t>(f, f + 10),
              (std::vector<uint8_t>{47, 3, 17, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(ByteBufferV2::stream.Count(), 0);
}

TEST(ByteBufferV2, OversizedFrameFailsAndLeavesNothingBehind) {
    SocketManager manager;
    manager.Init();
    // The header takes 6 bytes and the int 4, so 5110 bytes of padding make exactly 5120.
    std::vector<uint8_t> pad(5120 - 6 - 4, 0);
    // Exactly 5120 bytes: one chunk, accepted.
    ByteBufferV2::SendInit(1, 2);
    ByteBufferV2::WriteInt(7);
    ByteBufferV2::stream.Enqueue(pad.data(), static_cast<int>(pad.size()), 0);
    EXPECT_NO_THROW(ByteBufferV2::SendPacket());
    EXPECT_EQ(ByteBufferV2::tmpSendCount, 5120);

    ByteBufferV2::SendInit(1, 2);
    ByteBufferV2::WriteInt(7);
    ByteBufferV2::stream.Enqueue(pad.data(), static_cast<int>(pad.size()), 0);
    ByteBufferV2::WriteByte(1);
    try {
        ByteBufferV2::SendPacket();
        FAIL() << "5121 bytes span two chunks";
    } catch (const NoGCQueueException& e) {
        EXPECT_STREQ(e.what(), "why sendbuff at here");
    }
    // The refused frame is dropped whole, so its bytes cannot run into the next one.
    EXPECT_EQ(ByteBufferV2::stream.Count(), 0);

    // A frame abandoned half-way is dropped by the next SendInit.
    ByteBufferV2::SendInit(9, 9);
    ByteBufferV2::WriteInt(5);
    ByteBufferV2::SendInit(3, 17);
    ByteBufferV2::SendPacket();
    // A header alone is 6 bytes. Had the abandoned frame survived, its header and int would have
    // been counted too.
    EXPECT_EQ(ByteBufferV2::tmpSendCount, 6);
    EXPECT_EQ(ByteBufferV2::sendByteBuff[1], 3);
}

TEST(ByteBufferV2, ReadsTheDispatchedBody) {
    SocketManager manager;
    manager.Init();
    // Short -2, the string "hi" with its count of 2, then eight bytes of 255 for a long of -1.
    std::vector<uint8_t> body = {254, 255, 2, 0, 'h', 'i'};
    std::vector<uint8_t> minusOne(8, 255);
    body.insert(body.end(), minusOne.begin(), minusOne.end());
    manager.EqueueReceivePacket(4, 5, body.data(), 0, static_cast<int>(body.size()));
    // Reads inside the callback, while the dispatched frame is the one ByteBufferV2 reads from.
    // Longs arrive as decimal text.
    struct Reader : INetScriptSink {
        void ReceiveNetState(int) override {}
        void ReceiveFromCppV2(uint8_t, int16_t) override {
            s = ByteBufferV2::ReadShort();
            text = ByteBufferV2::ReadString();
            big = ByteBufferV2::ReadLong();
            // The 14 bytes are used up by now. The exception is caught here so that it does not
            // leave through Update.
            try {
                ByteBufferV2::ReadByte();
            } catch (const FieldReadException&) {
                overrun = true;
            }
        }
        void DispatchEvent(int, std::shared_ptr<VarBank> bank) override { bank->Destroy(); }
        int16_t s = 0;
        std::string text;
        std::string big;
        bool overrun = false;
    } reader;
    manager.SetScriptSink(&reader);
    // The posted frame is only queued until this call hands it to the sink.
    manager.Update();
    EXPECT_EQ(reader.s, -2);
    EXPECT_EQ(reader.text, "hi");
    EXPECT_EQ(reader.big, "-1");
    EXPECT_TRUE(reader.overrun);
}

TEST(DoubleBuffer, FlipSwapsCurrentAndNext) {
    // The function builds each slot from its index, which makes the two slots easy to tell apart.
    DoubleBuffer<std::string> two([](int i) { return "slot" + std::to_string(i); }, 2);
    EXPECT_EQ(two.Current(), "slot0");
    EXPECT_EQ(two.Next(), "slot1");
    EXPECT_EQ(two.Flip(), "slot1");
    EXPECT_EQ(two.Current(), "slot1");
    EXPECT_EQ(two.Next(), "slot0");
    // Replaces the slot that is not current, so the new value becomes visible only after the next
    // Flip.
    two.SetNext("x");
    two.Flip();
    EXPECT_EQ(two.Current(), "x");
    EXPECT_THROW(DoubleBuffer<int>(0), std::invalid_argument);
}

} // namespace
} // namespace kest
