/*
 * Converts between typed values and the little-endian bytes of a frame body. Writers reinterpret
 * signed and float values as unsigned words of the same width and push them byte by byte into the
 * queue; readers rebuild the word and convert it back. Every read passes through one bounds check,
 * and the caller's index moves only after the field has been decoded.
 */
#include "net/MessageSerializerV2.h"

#include "net/NoGCQueue.h"

#include <bit>
#include <cstring>

namespace kest {
namespace {

// U is unsigned at every call, and shifting makes the result independent of the host's byte order:
// 0x1234 goes out as 34, then 12.
template <typename U>
void WriteLittle(NoGCQueue& q, U value) {
    for (size_t i = 0; i < sizeof(U); ++i) {
        q.EnqueueSingleByte(static_cast<uint8_t>(value >> (8 * i)));
    }
}

void Need(std::span<const uint8_t> buffer, int index, size_t size) {
    // The index is checked first so that the subtraction cannot wrap. In a 10-byte body at index
    // 8, a 2-byte field fits and a 4-byte one throws; index 10 is still valid for an empty
    // string's zero bytes.
    if (index < 0 || static_cast<size_t>(index) > buffer.size() ||
        buffer.size() - static_cast<size_t>(index) < size) {
        throw FieldReadException("message field at " + std::to_string(index) + " (" +
                                 std::to_string(size) + " bytes) runs past the body of " +
                                 std::to_string(buffer.size()) + " bytes");
    }
}

template <typename U>
U ReadLittle(std::span<const uint8_t> buffer, int& index) {
    Need(buffer, index, sizeof(U));
    U value = 0;
    for (size_t i = 0; i < sizeof(U); ++i) {
        // The byte is widened to U before shifting, since a plain byte would be promoted to int,
        // too narrow for the upper half of a 64-bit field. Bytes 34 12 give 0x34 | 0x1200 =
        // 0x1234.
        value |= static_cast<U>(static_cast<U>(buffer[static_cast<size_t>(index) + i]) << (8 * i));
    }
    index += static_cast<int>(sizeof(U));
    return value;
}

} // namespace

void MessageSerializerV2::Write(NoGCQueue& q, std::string_view data) {
    Write(q, static_cast<int16_t>(static_cast<uint16_t>(data.size() & 0xFFFF)));
    q.Enqueue(reinterpret_cast<const uint8_t*>(data.data()), static_cast<int>(data.size()), 0);
}
void MessageSerializerV2::Write(NoGCQueue& q, uint8_t data) {
    q.EnqueueSingleByte(data);
}
void MessageSerializerV2::Write(NoGCQueue& q, int16_t data) {
    WriteLittle(q, static_cast<uint16_t>(data));
}
void MessageSerializerV2::Write(NoGCQueue& q, int32_t data) {
    WriteLittle(q, static_cast<uint32_t>(data));
}
void MessageSerializerV2::Write(NoGCQueue& q, int64_t data) {
    WriteLittle(q, static_cast<uint64_t>(data));
}
void MessageSerializerV2::Write(NoGCQueue& q, uint16_t data) {
    WriteLittle(q, data);
}
void MessageSerializerV2::Write(NoGCQueue& q, uint32_t data) {
    WriteLittle(q, data);
}
void MessageSerializerV2::Write(NoGCQueue& q, uint64_t data) {
    WriteLittle(q, data);
}
void MessageSerializerV2::Write(NoGCQueue& q, float data) {
    // The bit pattern is sent unchanged, so 1.0f (0x3F800000) becomes 00 00 80 3F.
    WriteLittle(q, std::bit_cast<uint32_t>(data));
}

void MessageSerializerV2::Read(std::span<const uint8_t> buffer, int& index, std::string& data) {
    int16_t count = 0;
    // Works on a copy of the index, so a bad count leaves both the caller's index and string
    // untouched. With index 4 and a count of 3, at becomes 6 and index ends at 9.
    int at = index;
    Read(buffer, at, count);
    if (count < 0) {
        throw FieldReadException("message string count " + std::to_string(count) + " is negative");
    }
    Need(buffer, at, static_cast<size_t>(count));
    data.assign(reinterpret_cast<const char*>(buffer.data()) + at, static_cast<size_t>(count));
    index = at + count;
}
void MessageSerializerV2::Read(std::span<const uint8_t> b, int& i, uint8_t& d) {
    d = ReadLittle<uint8_t>(b, i);
}
void MessageSerializerV2::Read(std::span<const uint8_t> b, int& i, int16_t& d) {
    d = static_cast<int16_t>(ReadLittle<uint16_t>(b, i));
}
void MessageSerializerV2::Read(std::span<const uint8_t> b, int& i, int32_t& d) {
    d = static_cast<int32_t>(ReadLittle<uint32_t>(b, i));
}
void MessageSerializerV2::Read(std::span<const uint8_t> b, int& i, int64_t& d) {
    d = static_cast<int64_t>(ReadLittle<uint64_t>(b, i));
}
void MessageSerializerV2::Read(std::span<const uint8_t> b, int& i, uint16_t& d) {
    d = ReadLittle<uint16_t>(b, i);
}
void MessageSerializerV2::Read(std::span<const uint8_t> b, int& i, uint32_t& d) {
    d = ReadLittle<uint32_t>(b, i);
}
void MessageSerializerV2::Read(std::span<const uint8_t> b, int& i, uint64_t& d) {
    d = ReadLittle<uint64_t>(b, i);
}
void MessageSerializerV2::Read(std::span<const uint8_t> b, int& i, float& d) {
    d = std::bit_cast<float>(ReadLittle<uint32_t>(b, i));
}

} // namespace kest
