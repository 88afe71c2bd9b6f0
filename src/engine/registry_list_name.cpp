#include "engine/registry_list_name.h"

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
        if (*c == L':') return false;
        if (*c == L'\0' || IsSeparator(*c)) {
            if (*c == L'\0' && componentLength == 0) return true;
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

bool CheckRegistryListName(const wchar_t* name, const wchar_t* subKey) {
    if (IsNameInsideFolder(name)) return true;
    WriteLog(L"skip %s in %s: it is not a path inside the product folder", name ? name : L"", subKey);
    return false;
}
