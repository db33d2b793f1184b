#pragma once
// The scripts' frame composer and body reader. A frame is composed by SendInit, the
// writes in schema order and SendPacket, within one script call on the main thread;
// received bodies are read field by field while the connection manager dispatches them.
#include "net/NoGCQueue.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kest {

class SocketManager;

class ByteBufferV2 {
public:
    static constexpr int kSendChunk = 5120;

    // The connection manager that SendPacket sends through and the reads read from;
    // SocketManager::Init binds itself.
    static void BindSocketManager(SocketManager* manager);
    static void UnbindSocketManager(SocketManager* manager);
    static SocketManager* BoundSocketManager();

    // Starts a frame. Bytes of an earlier frame that was never sent are dropped first.
    static void SendInit(uint8_t msg_cate, int16_t msg_id);
    static void WriteString(std::string_view value);
    static void WriteByte(uint8_t value);
    static void WriteUByte(uint8_t value);
    static void WriteShort(int16_t value);
    static void WriteUShort(uint16_t value);
    static void WriteInt(int32_t value);
    static void WriteUInt(uint32_t value);
    static void WriteLong(int64_t value);
    static void WriteFloat(float value);
    // Hands the composed frame to the bound manager. On failure (a frame of more than
    // one chunk) the buffer is emptied before the error propagates.
    static void SendPacket();
    static void SendPacketTo(SocketManager& manager);

    // Read the next field of the body being dispatched; throw FieldReadException
    // instead of reading past its end.
    static std::string ReadString();
    static uint8_t ReadByte();
    static uint8_t ReadUByte();
    static int16_t ReadShort();
    static uint16_t ReadUShort();
    static int32_t ReadInt();
    static uint32_t ReadUInt();
    static float ReadFloat();
    // A signed 64-bit field as decimal text, exact where script numbers would not be.
    static std::string ReadLong();

    static NoGCQueue stream;
    static uint8_t m_msg_cate;
    static int16_t m_msg_id;
    static int sendIndex;
    static uint8_t* sendByteBuff;
    static int tmpSendCount;
};

} // namespace kest
