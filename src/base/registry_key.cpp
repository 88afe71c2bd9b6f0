/*
 * Wraps an HKEY that is closed before every Open and Receive and on destruction, and builds
 * one-call string reads and writes on it. Reads use a buffer of fixed capacity with one spare
 * character for a terminator; writes create the key first.
 */
#include "base/registry_key.h"

#include <vector>

bool CRegKey::Open(HKEY root, const wchar_t* subKey, REGSAM access) {
    Close();
    if (::RegOpenKeyExW(root, subKey, 0, access, &m_key) == ERROR_SUCCESS) return true;
    m_key = nullptr;
    return false;
}

void CRegKey::Close() {
    if (m_key) ::RegCloseKey(m_key);
    m_key = nullptr;
}

bool CRegKey::ReadString(const wchar_t* name, DWORD capacityBytes, std::wstring* text) const {
    if (!m_key || !text) return false;
    // One character more than the capacity, so a value that fills it still gets a terminator:
    // capacityBytes 520 gives 261 characters, and bytes / 2 is at most 260.
    std::vector<wchar_t> buffer(capacityBytes / sizeof(wchar_t) + 1, L'\0');
    DWORD type = 0;
    DWORD bytes = capacityBytes;
    if (::RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &bytes) !=
        ERROR_SUCCESS)
        return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
    // The stored text need not end in a terminator.
    buffer[bytes / sizeof(wchar_t)] = L'\0';
    *text = buffer.data();
    return true;
}

bool ReadRegistryString(HKEY root, const wchar_t* subKey, REGSAM view, const wchar_t* name, DWORD maxChars,
                        std::wstring* text) {
    CRegKey key;
    // The view flag is combined with read access; maxChars 260 becomes a capacity of 520 bytes.
    return key.Open(root, subKey, KEY_QUERY_VALUE | view) &&
           key.ReadString(name, maxChars * static_cast<DWORD>(sizeof(wchar_t)), text);
}

bool WriteRegistryString(HKEY root, const wchar_t* subKey, REGSAM view, const wchar_t* name,
                         const std::wstring& text) {
    CRegKey key;
    if (::RegCreateKeyExW(root, subKey, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, key.Receive(), nullptr) !=
        ERROR_SUCCESS)
        return false;
    // The size counts the terminator: "abc" is written as 8 bytes.
    return ::RegSetValueExW(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}
