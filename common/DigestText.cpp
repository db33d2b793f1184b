/*
 * Hashes the bytes with MD5 and joins the digest's bytes into hex text of varying length.
 */
#include "common/DigestText.h"

#include <cstdio>

#include <openssl/evp.h>

namespace kest {

std::string DigestText(std::span<const std::uint8_t> bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_md5(), nullptr);
    std::string text;
    char buffer[4];
    for (unsigned int i = 0; i < size; ++i) {
        // Bytes 0x0A and 0x1F become "A" and "1F", which join as "A1F".
        std::snprintf(buffer, sizeof buffer, "%X", digest[i]);
        text += buffer;
    }
    return text;
}

} // namespace kest
