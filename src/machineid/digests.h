// The digests behind the machine identifiers.
#pragma once

#include <cstdint>
#include <string>

// MD5 of the bytes with its finalisation run twice on the same context, as
// lowercase hex (32 digits). After the standard padded blocks come two more:
// the last block's 56 bytes before its length field followed by 0x80 and
// seven zeros, then 56 zeros and the bit length of input plus first padding.
// Not standard MD5: other programs' caches are checked with it.
std::string Md5Twice(const std::string& bytes);

// CRC-8 Dallas/Maxim (1-Wire): reflected polynomial 0x8C, initial 0, no final
// XOR; the check value of "123456789" is 0xA1.
uint8_t Crc8Maxim(const std::string& bytes);

// SHA-1 as 40 lowercase hex digits; empty when the library fails.
std::string Sha1Hex(const std::string& bytes);
