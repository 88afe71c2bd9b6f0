/*
 * Reads the OEM override table from a product's App Paths key and answers lookups in it. The
 * constructor enumerates every value: it takes "oem_f" as the on switch and deciphers each other
 * value's name and string into a map. Lookup answers only while the switch is on, and
 * ApplyStatisticsHost uses Lookup to swap a URL's host.
 */
#include "report/oem_url_table.h"

#include <windows.h>

#include <vector>

#include "base/registry_key.h"
#include "base/string_cipher.h"
#include "base/text_convert.h"

const char kOemTableKey[] = "3D5E0C7A-91B4-4F68-A2C1-6E09B7D4F853";

namespace {

// Values larger than this fail to enumerate and are skipped.
const DWORD kMaxEntryBytes = 8192;

// The enciphered text deciphered and read as UTF-8 up to its first NUL;
// empty when it does not decipher.
std::wstring Decipher(const std::wstring& text) {
    std::string bytes;
    if (!Base64BlowfishEcbDecrypt(WideToMultiByte(text, CP_UTF8), kOemTableKey, &bytes)) return std::wstring();
    // Text with no NUL is kept whole, because find returns npos and substr then takes everything.
    return MultiByteToWide(bytes.substr(0, bytes.find('\0')), CP_UTF8);
}

// The string data of a value as read from the registry: REG_SZ or
// REG_EXPAND_SZ, terminated within its size; false for anything else.
bool StringData(DWORD type, const std::vector<BYTE>& data, DWORD size, std::wstring* text) {
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    // A size of 0 or an odd size is rejected. A size of 6 gives 3 characters, of which the last
    // must be NUL, so the text holds 2.
    if (size < sizeof(wchar_t) || size % sizeof(wchar_t) != 0) return false;
    const wchar_t* chars = reinterpret_cast<const wchar_t*>(data.data());
    const size_t count = size / sizeof(wchar_t);
    if (chars[count - 1] != L'\0') return false;
    text->assign(chars, count - 1);
    return true;
}

}  // namespace

COemUrlTable::COemUrlTable(const std::wstring& product) {
    const std::wstring subKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + product + L".exe";
    CRegKey key;
    if (!key.Open(HKEY_LOCAL_MACHINE, subKey.c_str(), KEY_READ | KEY_WOW64_32KEY)) return;

    std::vector<BYTE> data(kMaxEntryBytes);
    std::vector<wchar_t> name(16384);
    for (DWORD index = 0;; ++index) {
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD type = 0;
        DWORD size = kMaxEntryBytes;
        const LONG result =
            ::RegEnumValueW(key.Get(), index, name.data(), &nameLength, nullptr, &type, data.data(), &size);
        if (result == ERROR_NO_MORE_ITEMS) break;
        // The index still advances after a failure, so a single bad value does not end the
        // enumeration.
        if (result != ERROR_SUCCESS) continue;  // too large, among others
        std::wstring text;
        if (!StringData(type, data, size, &text)) continue;
        const std::wstring valueName(name.data(), nameLength);
        if (::lstrcmpiW(valueName.c_str(), L"oem_f") == 0) {
            // The comparison ignores case. Any data other than "1" turns the mode off.
            m_oem = ::lstrcmpiW(text.c_str(), L"1") == 0;
            continue;
        }
        const std::wstring entry = Decipher(valueName);
        const std::wstring value = Decipher(text);
        // A later value that deciphers to the same name replaces the earlier one. An entry whose
        // name or data deciphers to empty is dropped.
        if (!entry.empty() && !value.empty()) m_entries[entry] = value;
    }
}

std::wstring COemUrlTable::Lookup(const std::wstring& name) const {
    if (!m_oem) return std::wstring();
    auto found = m_entries.find(name);
    return found == m_entries.end() ? std::wstring() : found->second;
}

std::wstring COemUrlTable::ApplyStatisticsHost(const std::wstring& url) const {
    const std::wstring replacement = Lookup(L"statis");
    if (replacement.empty()) return url;
    const size_t scheme = url.find(L"://");
    if (scheme == std::wstring::npos) return url;
    const size_t start = scheme + 3;
    size_t end = url.find(L'/', start);
    std::wstring host = url.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    const size_t colon = host.find(L':');
    // A colon at position 0 is left in place, so the host then begins with that colon.
    if (colon != std::wstring::npos && colon >= 1) host.resize(colon);
    if (host.empty()) return url;
    std::wstring result = url;
    // The search resumes just past the inserted text, so a replacement that contains the host is
    // not matched again.
    for (size_t at = result.find(host); at != std::wstring::npos; at = result.find(host, at + replacement.size())) {
        result.replace(at, host.size(), replacement);
    }
    return result;
}
