/*
 * Works out mid2 and keeps it in the registry value m2. ReadStoredM2 and IsValidMid2 judge the
 * cache, and Collect fills HardwareIds from the probes. ComputeMid2Candidate turns the ids into
 * body, flags and check byte, and WriteM2 stores the result, moving a differing earlier value to
 * m2_old. ComputeMid2 weighs elevation, the cache and a second probe after a short wait to decide
 * whether the cache stands or a new candidate is written.
 */
#include "machineid/mid2.h"

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>

#include "base/registry_key.h"
#include "base/text_convert.h"
#include "machineid/digests.h"
#include "machineid/hardware_probes.h"

const wchar_t kMid2CacheKey[] = L"SOFTWARE\\ComZentry";

namespace {

const size_t kMid2Length = 44;
const char kRandomPrefix[] = "ffffffff";
const unsigned kRetryWaitMs = 500;

bool StartsRandom(const std::string& text) { return EqualIgnoringAsciiCase(text.substr(0, 8), kRandomPrefix); }

std::string Hex2(unsigned value) {
    char text[3] = {};
    // Masking to one byte keeps every field exactly two digits, so the flags and check stay at
    // positions 40 to 43.
    std::snprintf(text, sizeof(text), "%02x", value & 0xFF);
    return text;
}

// "m2" as it stands, any string value; false when there is none.
bool ReadStoredM2(std::string* value) {
    std::wstring text;
    if (!ReadRegistryString(HKEY_LOCAL_MACHINE, kMid2CacheKey, KEY_WOW64_32KEY, L"m2", 256, &text)) return false;
    *value = WideToMultiByte(text, CP_ACP);
    return true;
}

void WriteM2(const std::string& mid2) {
    CRegKey key;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMid2CacheKey, 0, nullptr, 0,
                          KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, key.Receive(),
                          nullptr) != ERROR_SUCCESS)
        return;
    auto write = [&](const wchar_t* name, const std::string& value) {
        std::wstring text = MultiByteToWide(value, CP_ACP);
        ::RegSetValueExW(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    };
    std::wstring previous;
    // The previous m2 is read without validation, so even an invalid old value is moved to m2_old
    // when it differs.
    if (key.ReadString(L"m2", 512, &previous)) {
        const std::string old = WideToMultiByte(previous, CP_ACP);
        if (!EqualIgnoringAsciiCase(old, mid2)) write(L"m2_old", old);
    }
    write(L"m2", mid2);
}

// The sources still missing from ids.
void Collect(IDeviceAnswers& answers, HardwareIds* ids) {
    // Only empty fields are probed, so a second pass keeps what the first found and adds flags
    // only for sources that newly answer.
    if (ids->adapter.empty()) {
        ids->adapter = ProbeAdapterAddress2(answers);
        if (!ids->adapter.empty()) ids->flags |= kMid2Adapter;
    }
    if (ids->disk.empty()) {
        ids->disk = ProbeDiskIdentity2(answers);
        if (!ids->disk.empty()) ids->flags |= kMid2Disk;
    }
    if (ids->processor.empty()) {
        ids->processor = answers.CpuText();
        if (!ids->processor.empty()) ids->flags |= kMid2Processor;
    }
}

std::string GuidHex() {
    GUID guid = {};
    // A failed GUID leaves the body empty; ComputeMid2Candidate then falls back to forty zeros.
    if (FAILED(::CoCreateGuid(&guid))) return std::string();
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&guid);
    std::string text;
    // 16 bytes in memory order give 32 digits; with the 8-digit prefix the random body is 40
    // digits.
    for (size_t i = 0; i < sizeof(guid); ++i) text += Hex2(bytes[i]);
    return text;
}

}  // namespace

bool IsValidMid2(const std::string& text) {
    // Only the two check digits are tested for hex; the first 42 characters are covered only by
    // the CRC.
    if (text.size() != kMid2Length || !std::isxdigit(static_cast<unsigned char>(text[42])) ||
        !std::isxdigit(static_cast<unsigned char>(text[43])))
        return false;
    const unsigned long check = std::strtoul(text.substr(42).c_str(), nullptr, 16);
    return check == Crc8Maxim(text.substr(0, 42));
}

bool ComputeMid2Candidate(const HardwareIds& ids, bool elevated, std::string* mid2) {
    uint8_t flags = ids.flags;
    std::string body;
    // A processor text alone does not count: with no adapter and no disk the body is random.
    const bool hardware = !ids.adapter.empty() || !ids.disk.empty();
    if (hardware) {
        body = Sha1Hex(ids.adapter + ids.disk + ids.processor);
        flags |= kMid2Hashed;
    } else {
        const std::string guid = GuidHex();
        if (!guid.empty()) {
            // flags is replaced rather than combined, so source bits found earlier do not appear
            // in a random value.
            body = kRandomPrefix + guid;
            flags = kMid2Random;
        }
    }
    if (body.empty()) body.assign(40, '0');
    // A hardware body or the all-zero fallback gets its first 8 digits replaced when not elevated;
    // a random body keeps its prefix.
    if (!elevated && !StartsRandom(body)) body.replace(0, 8, "eeeeeeee");
    const std::string flagText = Hex2(flags);
    *mid2 = body + flagText + Hex2(Crc8Maxim(body + flagText));
    return hardware;
}

std::string ComputeMid2(IDeviceAnswers& answers) {
    // 1. Elevation.
    const bool elevated = answers.IsElevated();

    // 2. The cache, when its check holds.
    std::string cached;
    const bool haveCache = ReadStoredM2(&cached) && IsValidMid2(cached);
    const bool cachedRandom = haveCache && StartsRandom(cached);

    // 3. Not elevated: a cached value is final.
    if (haveCache && !elevated) return cached;

    // 4. The sources.
    HardwareIds ids;
    Collect(answers, &ids);
    bool found = !ids.adapter.empty() || !ids.disk.empty();

    // 5. Hardware against the cache.
    std::string candidate;
    bool haveCandidate = false;
    if (found && haveCache) {
        haveCandidate = true;
        if (!ComputeMid2Candidate(ids, elevated, &candidate)) return cached;
        // A match means the hardware still yields the cached value, so nothing is written.
        if (EqualIgnoringAsciiCase(candidate, cached)) return cached;
    }

    // 6. Still no hardware, and the cache already holds a random value.
    if (!found && cachedRandom) return cached;

    // 7. One more look for what is missing.
    const bool bothBefore = !ids.adapter.empty() && !ids.disk.empty();
    bool foundNew = false;
    if (!bothBefore) {
        // The wait and second probe happen only while adapter or disk is missing; the processor
        // may also get filled now.
        answers.Wait(kRetryWaitMs);
        const HardwareIds before = ids;
        Collect(answers, &ids);
        foundNew = ids.adapter != before.adapter || ids.disk != before.disk;
    }

    // 8. Write the candidate of step 5, or a new one.
    if ((bothBefore || !foundNew) && haveCandidate) {
        WriteM2(candidate);
        return candidate;
    }
    const bool hardware = ComputeMid2Candidate(ids, elevated, &candidate);
    // The cache is returned only when no hardware answered and it already holds a random value;
    // otherwise the new candidate is stored.
    if (hardware || !haveCache || !cachedRandom) {
        WriteM2(candidate);
        return candidate;
    }
    return cached;
}
