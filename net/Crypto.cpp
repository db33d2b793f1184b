#include "net/Crypto.h"

#include <bit>
#include <cstring>

namespace kest {

void Crypto::State::Schedule(const uint8_t* key, size_t keyLen) {
    for (uint32_t i = 0; i < BUFFER_LEN; ++i) {
        s[i] = i;
    }
    uint32_t j = 0;
    for (uint32_t i = 0; i < BUFFER_LEN; ++i) {
        j = (j + s[i] + key[i % keyLen]) & 0xFF;
        uint32_t t = s[i];
        s[i] = s[j];
        s[j] = t;
    }
    x = 0;
    y = 0;
}

namespace {

// One RC4 output step. The next step's S[x] is loaded before this step's swap is stored
// and patched when the swap hit it, which takes the table store off the critical path.
inline uint32_t Step(uint32_t* t, uint32_t& a, uint32_t& b, uint32_t& sa) {
    b = (b + sa) & 0xFF;
    uint32_t sb = t[b];
    uint32_t an = (a + 1) & 0xFF;
    uint32_t sn = t[an];
    t[b] = sa;
    t[a] = sb;
    // Rare (1 in 256): a predicted branch keeps b off the next load's dependency chain,
    // where a conditional move would put it back.
    if (an == b) [[unlikely]] {
        sn = sa;
        // An empty barrier keeps the compiler from turning the branch into a cmov.
        asm volatile("");
    }
    uint32_t k = t[(sa + sb) & 0xFF];
    a = an;
    sa = sn;
    return k;
}

} // namespace

void Crypto::State::Apply(uint8_t* data, size_t len) {
    if (len == 0) {
        return;
    }
    uint32_t* const t = s;
    uint32_t a = (x + 1) & 0xFF;
    uint32_t b = y;
    uint32_t sa = t[a];
    size_t i = 0;
    // Eight keystream bytes are gathered into one word so the data is read and written
    // once per eight steps.
    for (; std::endian::native == std::endian::little && i + 8 <= len; i += 8) {
        uint64_t ks = 0;
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) {
            ks |= static_cast<uint64_t>(Step(t, a, b, sa)) << (8 * k);
        }
        uint64_t word;
        std::memcpy(&word, data + i, 8);
        word ^= ks;
        std::memcpy(data + i, &word, 8);
    }
    for (; i < len; ++i) {
        data[i] ^= static_cast<uint8_t>(Step(t, a, b, sa));
    }
    x = (a - 1) & 0xFF;
    y = b;
}

void Crypto::init(std::string_view key) {
    if (key.empty()) {
        key = RC4_KEY;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(key.data());
    encrypt_s.Schedule(bytes, key.size());
    decrypt_s.Schedule(bytes, key.size());
}

void Crypto::encrypt(uint8_t* data, size_t len) {
    encrypt_s.Apply(data, len);
}
void Crypto::decrypt(uint8_t* data, size_t len) {
    decrypt_s.Apply(data, len);
}

} // namespace kest
