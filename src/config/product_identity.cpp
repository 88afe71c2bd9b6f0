#include "config/product_identity.h"

#include <windows.h>
#include <shlwapi.h>

namespace {

// Constant tables with nothing to destroy: the uninstall worker may read
// them while the process ends.
struct ProductEntry {
    unsigned int productId;
    const wchar_t* text;
};
typedef ProductEntry ProductTable[1];

const ProductTable g_mainExecutables = {{kVelaProductId, L"rudare.exe"}};
const ProductTable g_productNames = {{kVelaProductId, L"rudare"}};
const ProductTable g_registryKeys = {{kVelaProductId, L"SOFTWARE\\VelaWallPaper"}};

const wchar_t kPidValue[] = L"PID";

std::wstring Lookup(const ProductTable& table, unsigned int productId) {
    for (const ProductEntry& entry : table)
        if (entry.productId == productId) return entry.text;
    return std::wstring();
}

// Removes the last path component; false when there is none left to remove.
bool RemoveLastComponent(std::wstring* path) {
    size_t slash = path->find_last_of(L"\\/");
    if (slash == std::wstring::npos) return false;
    path->erase(slash);
    return !path->empty();
}

bool IsFile(const std::wstring& path) {
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Products that keep their channel identifier per user.
bool KeepsPidPerUser(unsigned int productId) {
    switch (productId) {
    case 3: case 60: case 63: case 64: case 65: return true;
    default: return false;
    }
}

// Up to MAX_PATH - 1 characters, stored with or without their terminator; a
// longer value is a failure like any other (empty). The library is given
// MAX_PATH characters and the zeroed slot after them stays a terminator: the
// expansion of a REG_EXPAND_SZ value reads the raw text up to its terminator,
// also when the value has none.
std::wstring ReadPidPerUser(const std::wstring& subKey) {
    wchar_t buffer[MAX_PATH + 1] = {};
    DWORD type = 0;
    const DWORD capacity = MAX_PATH * sizeof(wchar_t);
    DWORD size = capacity;
    if (::SHGetValueW(HKEY_CURRENT_USER, subKey.c_str(), kPidValue, &type, buffer, &size) != ERROR_SUCCESS)
        return std::wstring();
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::wstring();
    // A size beyond the buffer means the value did not fit, whatever the
    // result said; within it, the size is no length for an expanded value:
    // the text ends at its first terminator, which must come within MAX_PATH.
    if (size > capacity) return std::wstring();
    size_t length = 0;
    while (length < MAX_PATH && buffer[length]) ++length;
    if (length == MAX_PATH) return std::wstring();
    return std::wstring(buffer, length);
}

std::wstring ReadPidPerMachine(const std::wstring& subKey) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return std::wstring();
    wchar_t buffer[MAX_PATH] = {};
    DWORD type = 0;
    DWORD size = sizeof(buffer);
    LONG status = ::RegQueryValueExW(key, kPidValue, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    ::RegCloseKey(key);
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return std::wstring();
    size_t chars = size / sizeof(wchar_t);
    if (chars == 0) return std::wstring();
    if (buffer[chars - 1] != L'\0') return std::wstring();  // not terminated
    return buffer;
}

}  // namespace

std::wstring GetProductMainExe(unsigned int productId) { return Lookup(g_mainExecutables, productId); }
std::wstring GetProductRegistryKey(unsigned int productId) { return Lookup(g_registryKeys, productId); }

unsigned int DetectProductId(int levelsUp) {
    if (levelsUp < 0) return 0;
    wchar_t module[MAX_PATH] = {};
    DWORD length = ::GetModuleFileNameW(nullptr, module, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 0;
    std::wstring folder(module, length);
    for (int i = 0; i <= levelsUp; ++i)
        if (!RemoveLastComponent(&folder)) return 0;
    for (const auto& entry : g_mainExecutables)
        if (IsFile(folder + L"\\" + entry.text)) return entry.productId;
    return 0;
}

std::wstring GetProductName(int levelsUp) { return Lookup(g_productNames, DetectProductId(levelsUp)); }

std::wstring GetProductPid(int levelsUp) {
    unsigned int productId = DetectProductId(levelsUp);
    std::wstring subKey = GetProductRegistryKey(productId);
    if (subKey.empty()) return std::wstring();
    return KeepsPidPerUser(productId) ? ReadPidPerUser(subKey) : ReadPidPerMachine(subKey);
}
