/*
 * Checks that the frame decoder gives the same frames however a byte stream is cut into reads.
 * GameServer::EncodeFrame builds the input, Append adds each piece to the decoder's queue, and
 * DecodeData calls back once for each frame that is complete by then. Bytes of an unfinished frame
 * stay queued inside the decoder, so one decoder has to see the whole stream in order.
 */
#include "net/FrameDecoder.h"
#include "samples/server/GameServer.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace kest {
namespace {

// One delivered frame. The defaulted comparison covers category, id and body, so whole lists can
// be compared.
struct Frame {
    uint8_t cate;
    int16_t id;
    std::vector<uint8_t> body;
    bool operator==(const Frame&) const = default;
};

// Feeds `stream` in pieces of the given sizes (the rest in one piece) and records the
// frames delivered after each piece.
std::vector<std::vector<Frame>> Feed(const std::vector<uint8_t>& stream,
                                     const std::vector<int>& pieces) {
    FrameDecoder decoder;
    std::vector<std::vector<Frame>> out;
    size_t at = 0;
    auto push = [&](size_t n) {
        decoder.Append(stream.data() + at, static_cast<int>(n));
        at += n;
        // The list is added before decoding, so a piece that completes no frame still leaves an
        // empty entry and out[k] belongs to piece k.
        out.emplace_back();
        decoder.DecodeData([&](uint8_t, uint8_t c, int16_t i, const uint8_t* a, int idx, int len) {
            // The body is the len bytes from a + idx on, copied so that it outlives the callback.
            out.back().push_back({c, i, std::vector<uint8_t>(a + idx, a + idx + len)});
        });
    };
    for (int n : pieces) {
        push(static_cast<size_t>(n));
    }
    // For a 10-byte frame and pieces {3}, this pushes the remaining 7 bytes as a second piece.
    if (at < stream.size()) {
        push(stream.size() - at);
    }
    return out;
}

std::vector<uint8_t> Concat(const std::vector<std::vector<uint8_t>>& parts) {
    std::vector<uint8_t> all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

TEST(FrameDecoder, HeaderSplitOverTwoReadsGivesOneFrame) {
    auto f = GameServer::EncodeFrame(2, -3, {1, 2, 3, 4});
    // Three bytes are only half of the 6-byte header, so the first read can deliver nothing.
    auto seen = Feed(f, {3});
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].empty());
    ASSERT_EQ(seen[1].size(), 1u);
    EXPECT_EQ(seen[1][0], (Frame{2, -3, {1, 2, 3, 4}}));
}

TEST(FrameDecoder, TwoFramesAndPartOfAThirdInOneRead) {
    auto a = GameServer::EncodeFrame(1, 1, {9});
    auto b = GameServer::EncodeFrame(1, 2, {});
    auto c = GameServer::EncodeFrame(1, 3, {7, 7, 7});
    auto stream = Concat({a, b, c});
    // The frames are 7, 6 and 9 bytes long. The first piece of 17 bytes ends inside the third
    // header and the second piece brings the last 5.
    auto seen = Feed(stream, {static_cast<int>(a.size() + b.size() + 4)});
    ASSERT_EQ(seen[0].size(), 2u);
    EXPECT_EQ(seen[0][0], (Frame{1, 1, {9}}));
    EXPECT_EQ(seen[0][1], (Frame{1, 2, {}})) << "length 6 is a frame with an empty body";
    ASSERT_EQ(seen[1].size(), 1u);
    EXPECT_EQ(seen[1][0], (Frame{1, 3, {7, 7, 7}}));
}

TEST(FrameDecoder, AnySplitOfAStreamDeliversTheSameFrames) {
    // A fixed seed makes a failing round repeatable.
    std::mt19937 rng(7);
    std::vector<std::vector<uint8_t>> frames;
    std::vector<Frame> expected;
    for (int i = 0; i < 300; ++i) {
        // Bodies run from empty to 2499 bytes, so many frames are longer than a single piece.
        std::vector<uint8_t> body(rng() % 2500);
        for (auto& b : body) {
            b = static_cast<uint8_t>(rng());
        }
        frames.push_back(
            GameServer::EncodeFrame(static_cast<uint8_t>(i), static_cast<int16_t>(i * 7), body));
        expected.push_back({static_cast<uint8_t>(i), static_cast<int16_t>(i * 7), body});
    }
    auto stream = Concat(frames);
    for (int round = 0; round < 20; ++round) {
        std::vector<int> pieces;
        for (size_t total = 0; total < stream.size();) {
            // Even rounds use pieces of 1 to 7 bytes, which often split a header. Odd rounds go up
            // to 1024 bytes.
            int n = 1 + static_cast<int>(rng() % (round % 2 ? 1024 : 7));
            pieces.push_back(n);
            total += static_cast<size_t>(n);
        }
        std::vector<Frame> got;
        FrameDecoder decoder;
        size_t at = 0;
        for (int n : pieces) {
            // The last piece can be larger than what remains of the stream.
            size_t take = std::min(static_cast<size_t>(n), stream.size() - at);
            decoder.Append(stream.data() + at, static_cast<int>(take));
            at += take;
            decoder.DecodeData(
                [&](uint8_t, uint8_t c, int16_t i, const uint8_t* a, int idx, int len) {
                    got.push_back({c, i, std::vector<uint8_t>(a + idx, a + idx + len)});
                });
        }
        ASSERT_EQ(got, expected) << "round " << round;
        // Consumed bytes must free their chunks, or the queue would grow with the length of the
        // stream.
        EXPECT_LE(decoder.cur_queue.ChunkCount(), 5);
    }
}

TEST(FrameDecoder, LengthBelowTheHeaderIsAFormatError) {
    for (uint8_t length : {0, 3, 5}) {
        FrameDecoder decoder;
        // The length sits in bytes 4 and 5 and counts the 6-byte header, so 6 is the smallest
        // valid value. Ten bytes are given so that the header is complete and the length can be
        // judged.
        std::vector<uint8_t> bad = {47, 1, 1, 0, length, 0, 0, 0, 0, 0};
        decoder.Append(bad.data(), static_cast<int>(bad.size()));
        EXPECT_THROW(decoder.DecodeData([](auto...) {}), FrameFormatException) << int(length);
    }
}

} // namespace
} // namespace kest
