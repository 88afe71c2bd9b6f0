/*
 * Reads and writes the product's registry values through ReadRegistryString and
 * WriteRegistryString. The channel id is read once and trimmed in one of two ways by a single
 * Trimmed helper, which takes the test for a blank character.
 */
#include "base/product_registry.h"

#include <cwctype>

#include "base/registry_key.h"

namespace {

std::wstring Trimmed(const std::wstring& text, bool (*isBlank)(wchar_t)) {
    size_t first = 0;
    while (first < text.size() && isBlank(text[first])) ++first;
    size_t last = text.size();
    while (last > first && isBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

bool IsWhiteSpace(wchar_t c) { return std::iswspace(c) != 0; }
bool IsSpace(wchar_t c) { return c == L' '; }

}  // namespace

bool ReadProductFolderValue(std::wstring* folder) {
    return ReadRegistryString(HKEY_LOCAL_MACHINE, kProductAppPathKey, kProductAppPathView, kProductFolderValue,
                              MAX_PATH, folder);
}

bool WriteProductFolderValue(const std::wstring& folder) {
    CRegKey key;
    // If the key cannot be opened, the delete is skipped and the write below is still tried.
    if (key.Open(HKEY_LOCAL_MACHINE, kProductAppPathKey, KEY_SET_VALUE | kProductAppPathView))
        ::RegDeleteValueW(key.Get(), kProductFolderValue);
    return WriteRegistryString(HKEY_LOCAL_MACHINE, kProductAppPathKey, kProductAppPathView, kProductFolderValue,
                               folder);
}

std::wstring ReadChannelIdAsStored(DWORD maxChars) {
    std::wstring pid;
    if (!ReadRegistryString(HKEY_CURRENT_USER, kProductSettingsKey, 0, kChannelIdValue, maxChars, &pid))
        return std::wstring();
    return pid;
}

std::wstring ReadChannelId() { return Trimmed(ReadChannelIdAsStored(MAX_PATH), &IsWhiteSpace); }

std::wstring ReadChannelIdTrimmedOfSpaces() { return Trimmed(ReadChannelIdAsStored(MAX_PATH), &IsSpace); }

std::wstring ReadInstallDateValue() {
    std::wstring date;
    if (!ReadRegistryString(HKEY_LOCAL_MACHINE, kProductAppPathKey, kProductAppPathView, kInstallDateValue,
                            MAX_PATH - 1, &date))
        return std::wstring();
    return date;
}
