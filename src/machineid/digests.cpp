/*
 * Computes three digests. The first is a hand-written MD5 that runs its finalisation a second time
 * after the usual padded blocks. The second is a bitwise CRC-8, and the third is SHA-1 through
 * OpenSSL's low-level functions. Md5State carries the four chaining words from block to block.
 * Md5Twice builds the padded message, feeds it in 64-byte blocks, then feeds two extra blocks
 * before reading the state out as hex.
 */
#include "machineid/digests.h"

// The plain SHA-1 functions: the one-shot digest calls go through the
// library's provider machinery, which would triple the program's size.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <cstdio>
#include <cstring>

namespace {

// The MD5 block function over one 64-byte block.
class Md5State {
public:
    Md5State() : m_state{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u} {}

    void Block(const uint8_t* block) {
        static const uint32_t kSine[64] = {
            0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
            0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
            0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
            0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
            0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
            0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
            0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
            0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
        static const int kShift[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};
        uint32_t words[16];
        // Words are assembled little-endian byte by byte, so the result does not depend on the
        // host's byte order.
        for (int i = 0; i < 16; ++i)
            words[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
                       uint32_t(block[4 * i + 3]) << 24;
        uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
        for (int i = 0; i < 64; ++i) {
            uint32_t f;
            int g;
            if (i < 16) {
                f = (b & c) | (~b & d);
                g = i;
            } else if (i < 32) {
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
            } else if (i < 48) {
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
            } else {
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
            }
            f += a + kSine[i] + words[g];
            a = d;
            d = c;
            c = b;
            // kShift holds four shifts per round, indexed by round and position. Worked: i = 20 is
            // round 1, position 0, so s = kShift[4] = 5.
            const int s = kShift[(i / 16) * 4 + i % 4];
            // Left rotation by s. s is 4 to 23, so neither shift reaches 32 bits.
            b += (f << s) | (f >> (32 - s));
        }
        m_state[0] += a;
        m_state[1] += b;
        m_state[2] += c;
        m_state[3] += d;
    }

    // Each state word is written low byte first, giving the usual MD5 byte order in 32 hex digits.
    std::string Hex() const {
        char text[33] = {};
        for (int i = 0; i < 16; ++i)
            std::snprintf(text + 2 * i, 3, "%02x", (m_state[i / 4] >> (8 * (i % 4))) & 0xFF);
        return text;
    }

private:
    uint32_t m_state[4];
};

void PutLength(uint8_t* at, uint64_t bits) {
    // The bit count is stored in eight bytes, least significant first.
    for (int i = 0; i < 8; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

}  // namespace

std::string Md5Twice(const std::string& bytes) {
    const uint64_t length = bytes.size();
    // Unsigned wrap-around in 55 minus length % 64 is cancelled by the +64 and the second modulo.
    // Worked: 3 bytes give fill 53 and one 64-byte block; 55 bytes give fill 1; 56 bytes give fill
    // 64, spilling into a second block of 128 bytes in all.
    const size_t fill = 1 + (55 - length % 64 + 64) % 64;  // 0x80 and zeros up to 56 mod 64
    std::string message = bytes;
    message += '\x80';
    message.append(fill - 1, '\0');
    uint8_t lengthField[8];
    PutLength(lengthField, 8 * length);
    message.append(reinterpret_cast<const char*>(lengthField), 8);

    Md5State state;
    const uint8_t* data = reinterpret_cast<const uint8_t*>(message.data());
    for (size_t at = 0; at < message.size(); at += 64) state.Block(data + at);

    uint8_t block[64] = {};
    std::memcpy(block, data + message.size() - 64, 56);  // what preceded the length field
    block[56] = 0x80;
    std::memset(block + 57, 0, 7);
    state.Block(block);
    std::memset(block, 0, 56);
    // The second length counts the input and the first padding together. Worked: 3 input bytes
    // with fill 53 write 8 * 56 = 448 bits.
    PutLength(block + 56, 8 * (length + fill));
    state.Block(block);
    return state.Hex();
}

uint8_t Crc8Maxim(const std::string& bytes) {
    uint8_t crc = 0;
    for (unsigned char byte : bytes) {
        for (int bit = 0; bit < 8; ++bit) {
            // Bits are taken low bit first. When the input bit differs from the CRC's low bit, the
            // shifted CRC is XORed with the polynomial.
            const bool mix = ((crc ^ byte) & 1) != 0;
            crc >>= 1;
            if (mix) crc ^= 0x8C;
            byte >>= 1;
        }
    }
    return crc;
}

std::string Sha1Hex(const std::string& bytes) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA_CTX context;
    // If any context step fails, the result is empty rather than a partial digest.
    if (!SHA1_Init(&context) || !SHA1_Update(&context, bytes.data(), bytes.size()) || !SHA1_Final(digest, &context))
        return std::string();
    char text[41] = {};
    // Two digits per byte for 20 bytes, plus the terminator, fill the 41 characters.
    for (unsigned int i = 0; i < SHA_DIGEST_LENGTH; ++i) std::snprintf(text + 2 * i, 3, "%02x", digest[i]);
    return text;
}
