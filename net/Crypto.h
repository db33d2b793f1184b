#pragma once
// RC4 stream cipher with one independent keystream per direction. Both directions are
// keyed identically, so a peer's outgoing stream is deciphered by our incoming state.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kest {

class Crypto {
public:
    static constexpr int BUFFER_LEN = 256;
    // Default key text; the live value is a setting (SocketManager::rc4Key).
    static constexpr std::string_view RC4_KEY = "4D2B7F10-6A3E-4C95-B8D1-27E0F5A9C3B6";

    // Keys both directions from `key` (RC4_KEY when empty) and restarts both streams.
    void init(std::string_view key = {});

    // Transform the first `len` bytes of `data` in place with the outgoing / incoming
    // keystream.
    void encrypt(uint8_t* data, size_t len);
    void decrypt(uint8_t* data, size_t len);

    // One RC4 state. Entries are bytes; they are kept in 32-bit words because byte-wide
    // table updates stall the loop on partial-register writes.
    struct State {
        uint32_t s[BUFFER_LEN];
        uint32_t x = 0;
        uint32_t y = 0;
        void Schedule(const uint8_t* key, size_t keyLen);
        void Apply(uint8_t* data, size_t len);
    };

    State encrypt_s{};
    State decrypt_s{};
};

} // namespace kest
