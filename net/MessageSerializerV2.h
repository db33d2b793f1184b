#pragma once
// Field encodings of the frame body: little-endian integers and floats, strings as a
// 16-bit byte count followed by the UTF-8 bytes. Readers check bounds and throw
// FieldReadException instead of reading past the body.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kest {

class NoGCQueue;

class FieldReadException : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

class MessageSerializerV2 {
public:
    static void Write(NoGCQueue& send_buff, std::string_view data);
    static void Write(NoGCQueue& send_buff, uint8_t data);
    static void Write(NoGCQueue& send_buff, int16_t data);
    static void Write(NoGCQueue& send_buff, int32_t data);
    static void Write(NoGCQueue& send_buff, int64_t data);
    static void Write(NoGCQueue& send_buff, uint16_t data);
    static void Write(NoGCQueue& send_buff, uint32_t data);
    static void Write(NoGCQueue& send_buff, uint64_t data);
    static void Write(NoGCQueue& send_buff, float data);

    // Each decodes the field at buffer[index] and advances index past it.
    static void Read(std::span<const uint8_t> buffer, int& index, std::string& data);
    static void Read(std::span<const uint8_t> buffer, int& index, uint8_t& data);
    static void Read(std::span<const uint8_t> buffer, int& index, int16_t& data);
    static void Read(std::span<const uint8_t> buffer, int& index, int32_t& data);
    static void Read(std::span<const uint8_t> buffer, int& index, int64_t& data);
    static void Read(std::span<const uint8_t> buffer, int& index, uint16_t& data);
    static void Read(std::span<const uint8_t> buffer, int& index, uint32_t& data);
    static void Read(std::span<const uint8_t> buffer, int& index, uint64_t& data);
    static void Read(std::span<const uint8_t> buffer, int& index, float& data);
};

} // namespace kest
