// Background overrides of the product's skin file "product" next to the
// program: Base64 text of Blowfish-enciphered JSON whose number members name
// the image id a window takes instead of its default. Anything else (no file,
// undecipherable, not JSON, a missing or non-number member) keeps the default.
#pragma once

#include <string>

extern const wchar_t kSkinQuestionBackground[];  // "uninstall_question_bg"
extern const wchar_t kSkinTopBackground[];       // "uninstall_top_bg"
extern const char kSkinFileKey[];

// The file "product" in the running program's folder.
std::wstring SkinFilePath();

int ReadSkinImageIdFrom(const std::wstring& path, const wchar_t* name, int defaultId);
inline int ReadSkinImageId(const wchar_t* name, int defaultId) {
    return ReadSkinImageIdFrom(SkinFilePath(), name, defaultId);
}
