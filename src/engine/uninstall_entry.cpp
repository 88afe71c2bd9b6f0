/*
 * Writes the Windows Uninstall entry for the install folder, and reads a program's fixed file
 * version for its DisplayVersion. WriteUninstallEntry builds every value first, then creates or
 * opens the key in the 32-bit view and writes each value as REG_SZ.
 */
#include "engine/uninstall_entry.h"

#include <windows.h>

#include <cwchar>
#include <vector>

#include "base/registry_key.h"
#include "engine/product_traces.h"

using namespace product_traces;

std::wstring FixedFileVersionText(const std::wstring& path) {
    DWORD handle = 0;
    DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &handle);
    // Zero means there is no version resource or the file could not be read; blocks above the cap
    // are refused, which gives an empty version.
    if (size == 0 || size > 0x3FFF) return std::wstring();
    std::vector<BYTE> block(size);
    if (!::GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return std::wstring();
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The root query "\" yields the VS_FIXEDFILEINFO; the length check rules out a truncated
    // structure.
    if (!::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &length) || !info ||
        length < sizeof(VS_FIXEDFILEINFO))
        return std::wstring();
    wchar_t text[64] = {};
    std::swprintf(text, 64, L"%d.%d.%d.%d", static_cast<int>(HIWORD(info->dwFileVersionMS)),
                  static_cast<int>(LOWORD(info->dwFileVersionMS)), static_cast<int>(HIWORD(info->dwFileVersionLS)),
                  static_cast<int>(LOWORD(info->dwFileVersionLS)));
    return text;
}

void WriteUninstallEntry(const std::wstring& installDir) {
    const struct {
        const wchar_t* name;
        std::wstring data;
    } values[] = {
        {L"DisplayIcon", JoinPath(installDir, L"Utils\\velawallpaper.ico")},
        {L"DisplayName", kDisplayName},
        {L"DisplayVersion", FixedFileVersionText(JoinPath(installDir, kProgramName))},
        {L"InstallLocation", installDir},
        {L"Publisher", kPublisherName},
        {L"UninstallString", JoinPath(installDir, kUninstallerName)},
        {L"URLInfoAbout", std::wstring()},
    };
    CRegKey key;
    // If the key cannot be created or opened nothing is written; the result of each value's own
    // write is ignored.
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kUninstallEntryKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                          nullptr, key.Receive(), nullptr) != ERROR_SUCCESS)
        return;
    // Each text goes without its terminator; the registry adds one where the
    // text in memory is followed by it, as Windows does.
    for (const auto& value : values)
        ::RegSetValueExW(key.Get(), value.name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.data.c_str()),
                         static_cast<DWORD>(value.data.size() * sizeof(wchar_t)));
}
