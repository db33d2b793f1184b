/*
 * Checks the Crypto class against well-known RC4 test vectors and against OpenSSL as a reference.
 * Crypto works in place and keeps separate cipher states for encrypting and decrypting, both set
 * by init, so the tests follow each direction as its own stream. The define must come before the
 * OpenSSL header, which marks the RC4 functions as deprecated.
 */
#define OPENSSL_SUPPRESS_DEPRECATED
#include "net/Crypto.h"

#include <gtest/gtest.h>
#include <openssl/rc4.h>

#include <random>
#include <vector>

namespace kest {
namespace {

// Encrypts the whole buffer in one call from a fresh key. The data is taken by value, so the
// caller's copy stays unchanged.
std::vector<uint8_t> OpenSslRc4(std::string_view key, std::vector<uint8_t> data) {
    RC4_KEY k;
    RC4_set_key(&k, static_cast<int>(key.size()),
                reinterpret_cast<const unsigned char*>(key.data()));
    RC4(&k, data.size(), data.data(), data.data());
    return data;
}

TEST(Crypto, MatchesPublishedVectors) {
    struct Case {
        const char* key;
        std::string plain;
        std::vector<uint8_t> cipher;
    };
    const Case cases[] = {
        {"Key", "Plaintext", {0xBB, 0xF3, 0x16, 0xE8, 0xD9, 0x40, 0xAF, 0x0A, 0xD3}},
        {"Wiki", "pedia", {0x10, 0x21, 0xBF, 0x04, 0x20}},
        {"Secret",
         "Attack at dawn",
         {0x45, 0xA0, 0x1F, 0x64, 0x5F, 0xC3, 0x5B, 0x38, 0x35, 0x52, 0x54, 0x4B, 0x9B, 0xF5}},
    };
    for (const auto& c : cases) {
        Crypto crypto;
        crypto.init(c.key);
        std::vector<uint8_t> data(c.plain.begin(), c.plain.end());
        crypto.encrypt(data.data(), data.size());
        EXPECT_EQ(data, c.cipher) << c.key;
        // Works on the same object because decrypting has its own state, still at the start of the
        // keystream.
        crypto.decrypt(data.data(), data.size());
        EXPECT_EQ(std::string(data.begin(), data.end()), c.plain) << c.key;
    }
}

TEST(Crypto, EachDirectionIsOneContinuousKeystreamLikeOpenSsl) {
    std::mt19937 rng(3);
    std::vector<uint8_t> out(100000);
    std::vector<uint8_t> in(70001);
    for (auto& b : out)
        b = static_cast<uint8_t>(rng());
    for (auto& b : in)
        b = static_cast<uint8_t>(rng());
    // Both references are computed first, since the loop below overwrites the buffers in place.
    auto expectOut = OpenSslRc4(Crypto::RC4_KEY, out);
    auto expectIn = OpenSslRc4(Crypto::RC4_KEY, in);

    Crypto crypto;
    crypto.init(); // the default key text
    size_t o = 0;
    size_t i = 0;
    // Interleaved calls of odd sizes: the two states must not disturb each other.
    while (o < out.size() || i < in.size()) {
        // Lengths run from 0 to 1499 and are cut to what is left, so empty calls are covered too.
        size_t n = std::min<size_t>(rng() % 1500, out.size() - o);
        crypto.encrypt(out.data() + o, n);
        o += n;
        size_t m = std::min<size_t>(rng() % 37, in.size() - i);
        crypto.decrypt(in.data() + i, m);
        i += m;
    }
    EXPECT_EQ(out, expectOut);
    EXPECT_EQ(in, expectIn);
}

TEST(Crypto, InitRestartsBothStreams) {
    Crypto crypto;
    crypto.init("k");
    // RC4 XORs the data with its keystream, so zeros come out as the keystream itself and the two
    // directions can be compared directly.
    std::vector<uint8_t> a(64, 0);
    crypto.encrypt(a.data(), a.size());
    crypto.init("k");
    std::vector<uint8_t> b(64, 0);
    crypto.decrypt(b.data(), b.size());
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, OpenSslRc4("k", std::vector<uint8_t>(64, 0)));
}

} // namespace
} // namespace kest
