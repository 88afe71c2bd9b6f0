// mid2: 44 lowercase hex digits: a 40-digit body, a flags byte and a check
// byte (Crc8Maxim of the body and the flag digits). The body is the SHA-1 of
// the adapter address, disk identity and processor text, or "ffffffff" and a
// fresh GUID when no adapter or disk answers; a process that is not elevated
// marks a hardware body with "eeeeeeee". Cached (32-bit view) under
// HKEY_LOCAL_MACHINE "SOFTWARE\ComZentry" as "m2", the value it replaces in
// "m2_old".
#pragma once

#include <cstdint>
#include <string>

#include "machineid/device_answers.h"

extern const wchar_t kMid2CacheKey[];  // "SOFTWARE\ComZentry"

// Flags of the sources and of the body.
enum Mid2Flags : uint8_t {
    kMid2Adapter = 0x01,
    kMid2Disk = 0x02,
    kMid2Processor = 0x08,
    kMid2Random = 0x10,
    kMid2Hashed = 0x20,
};

struct HardwareIds {
    std::string adapter;
    std::string disk;
    std::string processor;
    uint8_t flags = 0;
};

// Whether the text is a mid2 whose check byte holds.
bool IsValidMid2(const std::string& text);

// The candidate of the ids: true when its body came from hardware.
bool ComputeMid2Candidate(const HardwareIds& ids, bool elevated, std::string* mid2);

// Computes mid2 with its cache rules (reading and writing the cache).
std::string ComputeMid2(IDeviceAnswers& answers);
