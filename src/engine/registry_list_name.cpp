/*
 * Validates relative names from the registry lists against the product folder, first by their text
 * and then on disk by probing each component for a reparse point. CheckRegistryListName needs both
 * checks to pass.
 */
#include "engine/registry_list_name.h"

#include <windows.h>

#include "base/smart_logger.h"

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

bool IsNameInsideFolder(const wchar_t* name) {
    if (!name || !*name || IsSeparator(*name)) return false;
    // Windows drops trailing dots and spaces from a component, so ". ." and
    // "..." would name the folder or its parent. One trailing separator is
    // allowed ("Utils\\").
    bool onlyDots = true;
    size_t componentLength = 0;
    for (const wchar_t* c = name;; ++c) {
        // A colon anywhere, as in "C:x" or "name:stream", is rejected before the component is
        // examined.
        if (*c == L':') return false;
        if (*c == L'\0' || IsSeparator(*c)) {
            // A trailing separator, as in "Utils\", leaves an empty last component, and the name
            // is accepted.
            if (*c == L'\0' && componentLength == 0) return true;
            // A component made only of dots and spaces fails here, and so does an empty one
            // between two separators, because onlyDots is still true.
            if (onlyDots) return false;
            if (*c == L'\0') return true;
            onlyDots = true;
            componentLength = 0;
        } else {
            ++componentLength;
            if (*c != L'.' && *c != L' ') onlyDots = false;
        }
    }
}

bool PassesThroughLink(const std::wstring& folder, const wchar_t* name) {
    if (folder.empty() || !name) return false;
    std::wstring path = folder;
    while (!path.empty() && IsSeparator(path.back())) path.pop_back();
    const wchar_t* component = name;
    while (*component) {
        const wchar_t* end = component;
        while (*end && !IsSeparator(*end)) ++end;
        if (end != component) {
            path += L'\\';
            path.append(component, end);
            DWORD attributes = ::GetFileAttributesW(path.c_str());
            // Nothing below a missing component exists either.
            if (attributes == INVALID_FILE_ATTRIBUTES) return false;
            if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return true;
        }
        // Skips the separator, or stays on the terminator so the loop ends; doubled separators
        // yield empty components that are not probed.
        component = *end ? end + 1 : end;
    }
    return false;
}

bool CheckRegistryListName(const std::wstring& folder, const wchar_t* name, const wchar_t* subKey) {
    if (IsNameInsideFolder(name) && !PassesThroughLink(folder, name)) return true;
    WriteLog(L"skip %s in %s: it is not a path inside the product folder", name ? name : L"", subKey);
    return false;
}
