/*
 * Finds the skin file beside the running program, reads it whole with a size cap, deciphers its
 * Base64 Blowfish text with the fixed key, and reads one integer member of the resulting JSON.
 * Each failure on that path (no path, unreadable or oversized file, undecipherable text, not JSON)
 * returns the caller's default id. A missing file is treated as an empty object.
 */
#include "layerui/skin_file.h"

#include <windows.h>

#include "base/handle.h"
#include "base/json_reader.h"
#include "base/string_cipher.h"
#include "base/text_convert.h"

const wchar_t kSkinQuestionBackground[] = L"uninstall_question_bg";
const wchar_t kSkinTopBackground[] = L"uninstall_top_bg";
const char kSkinFileKey[] = "7A1F0E93-C5D2-4B8E-9F06-D3A7E1C45B28";

namespace {

// A skin file is a few hundred bytes; anything past this is not one.
const LONGLONG kMaxSkinFileBytes = 1 << 20;

bool ReadWholeFile(const std::wstring& path, std::string* content) {
    CHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    LARGE_INTEGER size = {};
    // The size check comes before the allocation, so a file over 1 MiB is refused instead of being
    // buffered.
    if (!::GetFileSizeEx(file.Get(), &size) || size.QuadPart > kMaxSkinFileBytes) return false;
    content->assign(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    // An empty file skips ReadFile and gives an empty string. A short read counts as a failure, so
    // a truncated file is never deciphered.
    if (size.QuadPart > 0 &&
        (!::ReadFile(file.Get(), &(*content)[0], static_cast<DWORD>(size.QuadPart), &read, nullptr) ||
         read != static_cast<DWORD>(size.QuadPart)))
        return false;
    return true;
}

}  // namespace

std::wstring SkinFilePath() {
    wchar_t program[MAX_PATH] = {};
    DWORD length = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
    // A zero length means the call failed, and a length of MAX_PATH means the name was cut off.
    // Both give an empty path, which the reader treats as no file.
    if (length == 0 || length >= MAX_PATH) return std::wstring();
    std::wstring path(program, length);
    size_t slash = path.find_last_of(L'\\');
    // With no backslash the whole name is erased, leaving only the file name.
    path.erase(slash == std::wstring::npos ? 0 : slash + 1);
    return path + L"product";
}

int ReadSkinImageIdFrom(const std::wstring& path, const wchar_t* name, int defaultId) {
    std::string json = "{}";
    std::string content;
    // Without a readable file the text stays "{}", an object with no members, so the member lookup
    // falls back to defaultId.
    if (!path.empty() && ReadWholeFile(path, &content)) {
        std::string deciphered;
        if (!Base64BlowfishEcbDecrypt(content, kSkinFileKey, &deciphered)) return defaultId;
        json = deciphered.c_str();  // up to the zero fill
    }
    JsonTree tree(ParseJson(json.c_str()));
    if (!tree) return defaultId;
    // The name is converted to UTF-8 to match the JSON member names; a null name is looked up as
    // an empty one.
    return GetJsonInt(tree.get(), WideToMultiByte(name ? name : L"", CP_UTF8).c_str(), defaultId);
}
