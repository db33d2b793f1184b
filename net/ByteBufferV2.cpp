/*
 * Builds one outgoing packet at a time in a shared static queue and reads fields from the message
 * held by the bound SocketManager. A send runs in a fixed order: SendInit, the Write calls in
 * field order, then SendPacket. The Read calls share the manager's readIndex, so they must follow
 * the order in which the fields were written.
 */
#include "net/ByteBufferV2.h"

#include "net/FrameFormat.h"
#include "net/MessageSerializerV2.h"
#include "net/SocketManager.h"

#include <span>

namespace kest {

NoGCQueue ByteBufferV2::stream("sendbuff", ByteBufferV2::kSendChunk);
uint8_t ByteBufferV2::m_msg_cate = 0;
int16_t ByteBufferV2::m_msg_id = 0;
int ByteBufferV2::sendIndex = 0;
uint8_t* ByteBufferV2::sendByteBuff = nullptr;
int ByteBufferV2::tmpSendCount = 0;

namespace {

// Not owned; whoever binds a manager must unbind it before it is destroyed.
SocketManager* gManager = nullptr;

SocketManager& Manager() {
    if (gManager == nullptr) {
        throw std::logic_error("ByteBufferV2: no connection manager is bound");
    }
    return *gManager;
}

template <typename T>
T ReadField() {
    SocketManager& m = Manager();
    T value{};
    // Works on a copy of the cursor, so a Read that throws leaves readIndex at the start of the
    // field.
    int index = m.readIndex;
    MessageSerializerV2::Read(m.ReceiveBody(), index, value);
    m.readIndex = index;
    return value;
}

} // namespace

void ByteBufferV2::BindSocketManager(SocketManager* manager) {
    gManager = manager;
}
void ByteBufferV2::UnbindSocketManager(SocketManager* manager) {
    // Unbinding a manager that has since been replaced changes nothing: after binding A and then
    // B, unbinding A leaves B bound.
    if (gManager == manager) {
        gManager = nullptr;
    }
}
SocketManager* ByteBufferV2::BoundSocketManager() {
    return gManager;
}

void ByteBufferV2::SendInit(uint8_t msg_cate, int16_t msg_id) {
    // Drops the bytes of a packet that was begun but not sent, so that the header comes first in
    // the queue.
    stream.Clear("SendInit");
    m_msg_cate = msg_cate;
    m_msg_id = msg_id;
    FrameFormat::WriteHeader(stream, msg_cate, msg_id);
}

void ByteBufferV2::WriteString(std::string_view value) {
    MessageSerializerV2::Write(stream, value);
}
void ByteBufferV2::WriteByte(uint8_t value) {
    MessageSerializerV2::Write(stream, value);
}
void ByteBufferV2::WriteUByte(uint8_t value) {
    MessageSerializerV2::Write(stream, value);
}
void ByteBufferV2::WriteShort(int16_t value) {
    MessageSerializerV2::Write(stream, value);
}
void ByteBufferV2::WriteUShort(uint16_t value) {
    MessageSerializerV2::Write(stream, value);
}
void ByteBufferV2::WriteInt(int32_t value) {
    MessageSerializerV2::Write(stream, value);
}
void ByteBufferV2::WriteUInt(uint32_t value) {
    MessageSerializerV2::Write(stream, value);
}
void ByteBufferV2::WriteLong(int64_t value) {
    MessageSerializerV2::Write(stream, value);
}
void ByteBufferV2::WriteFloat(float value) {
    MessageSerializerV2::Write(stream, value);
}

void ByteBufferV2::SendPacket() {
    SendPacketTo(Manager());
}

void ByteBufferV2::SendPacketTo(SocketManager& manager) {
    tmpSendCount = stream.Count();
    try {
        sendByteBuff = stream.Dequeue(tmpSendCount, sendIndex);
    } catch (...) {
        // Empties the queue and resets the send fields before passing the error on, so no
        // half-sent packet is left behind.
        stream.Clear("SendPacket failed");
        sendByteBuff = nullptr;
        sendIndex = 0;
        throw;
    }
    // The span starts at the beginning of the array, not at the packet. With sendIndex 3 and 10
    // bytes to send, it covers 13 bytes and the packet lies at 3 to 12.
    size_t size = static_cast<size_t>(sendIndex + tmpSendCount);
    manager.SendFromLuaV2(m_msg_cate, m_msg_id, std::span<uint8_t>(sendByteBuff, size),
                          tmpSendCount, sendIndex);
}

std::string ByteBufferV2::ReadString() {
    return ReadField<std::string>();
}
uint8_t ByteBufferV2::ReadByte() {
    return ReadField<uint8_t>();
}
uint8_t ByteBufferV2::ReadUByte() {
    return ReadField<uint8_t>();
}
int16_t ByteBufferV2::ReadShort() {
    return ReadField<int16_t>();
}
uint16_t ByteBufferV2::ReadUShort() {
    return ReadField<uint16_t>();
}
int32_t ByteBufferV2::ReadInt() {
    return ReadField<int32_t>();
}
uint32_t ByteBufferV2::ReadUInt() {
    return ReadField<uint32_t>();
}
float ByteBufferV2::ReadFloat() {
    return ReadField<float>();
}
// Gives decimal text, unlike the other integer reads, so the digits survive in callers whose
// numbers are doubles, which hold integers exactly only up to 2^53.
std::string ByteBufferV2::ReadLong() {
    return std::to_string(ReadField<int64_t>());
}

} // namespace kest
