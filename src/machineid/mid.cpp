/*
 * Computes the mid identifier. A registry cache is used when it passes its check: the second half
 * must equal Md5Twice of the first half. Otherwise mid is built from the processor, disk serial
 * and adapter address texts, then stored with that check. GetMid wraps ComputeMid for
 * wide-character callers and uses the system answers on each call.
 */
#include "machineid/mid.h"

#include "base/registry_key.h"
#include "base/text_convert.h"
#include "machineid/digests.h"
#include "machineid/hardware_probes.h"

const wchar_t kMidCacheKey[] = L"Software\\Zentry2\\Liveup";

namespace {

const DWORD kMidCacheBytes = 1024;

bool ReadNarrowValue(HKEY key, const char* name, std::string* value) {
    // A value longer than 1024 bytes makes the query fail, so it counts as absent.
    char buffer[kMidCacheBytes + 1] = {};
    DWORD type = 0, size = kMidCacheBytes;
    if (::RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    // size includes the stored terminator; strnlen stops at the first zero, so the terminator is
    // not kept.
    value->assign(buffer, strnlen(buffer, size));
    return true;
}

void WriteNarrowValue(HKEY key, const char* name, const std::string& value) {
    ::RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>(value.size() + 1));
}

}  // namespace

std::string ComputeMid(IDeviceAnswers& answers) {
    // 1. A cache that passes its check.
    std::string cached;
    {
        CRegKey key;
        // The stored value is 64 characters: 32 of mid, then Md5Twice of them. The comparison
        // ignores case, so an uppercase check still passes.
        if (key.Open(HKEY_LOCAL_MACHINE, kMidCacheKey, KEY_QUERY_VALUE | KEY_WOW64_32KEY) &&
            ReadNarrowValue(key.Get(), "mid", &cached) && cached.size() == 64 &&
            EqualIgnoringAsciiCase(cached.substr(32), Md5Twice(cached.substr(0, 32))))
            return cached.substr(0, 32);
    }

    // 2. Processor, disk serial, adapter address; what answers nothing adds nothing.
    std::string disk = ProbeDiskSerial(answers);
    while (!disk.empty() && disk.back() == ' ') disk.pop_back();
    // Trailing spaces of the disk serial were stripped above. The three texts are concatenated in
    // this order, and an empty probe just drops out.
    const std::string text = answers.CpuTextShort() + disk + ProbeAdapterAddress(answers);

    // 3. Nothing at all: a fixed text, not stored.
    if (text.empty()) return Md5Twice("Mid2Failed");

    // 4. Stored with its check; a different old value is kept.
    const std::string mid = Md5Twice(text);
    CRegKey key;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kMidCacheKey, 0, nullptr, 0,
                          KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, key.Receive(),
                          nullptr) == ERROR_SUCCESS) {
        std::string old;
        // The whole old stored text, check included, goes to mid_old, and only when it differs
        // from the new mid.
        if (ReadNarrowValue(key.Get(), "mid", &old) && old != mid) WriteNarrowValue(key.Get(), "mid_old", old);
        WriteNarrowValue(key.Get(), "mid", mid + Md5Twice(mid));
    }
    // mid is returned even when the key could not be created and nothing was stored.
    return mid;
}

bool GetMid(wchar_t* buffer, size_t capacity) {
    if (!buffer || capacity == 0) return false;
    // Nothing is kept in memory, so every call reads and may write the registry.
    std::wstring mid = MultiByteToWide(ComputeMid(SystemDeviceAnswers()), CP_ACP);
    if (mid.size() > capacity - 1) mid.resize(capacity - 1);
    std::copy(mid.begin(), mid.end(), buffer);
    buffer[mid.size()] = L'\0';
    return true;
}
