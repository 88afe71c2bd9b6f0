// Reading string values as the program's readers rely on it: what reads as
// text, what fails, and the size limit.
#include "base/registry_key.h"

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Values are written under the current user, so the test needs no elevation; the same path is
// removed as a whole tree at the end.
const wchar_t kKey[] = L"Software\\VorudTests\\RegistryKey";

TEST(RegistryKeyTest, ReadStringTakesTextValuesWithOrWithoutTheirTerminator) {
    CRegKey key;
    // The key is created before any row is read, and the rows below read through their own open of
    // the same path, not through this handle.
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                               key.Receive(), nullptr));
    // The byte count is passed as given, not taken from the data, so a value can be stored with or
    // without its terminator, or with no bytes at all.
    auto set = [&](const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
        ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(key.Get(), name, 0, type, static_cast<const BYTE*>(data), bytes));
    };
    // sizeof includes the terminator: 4 wide characters, 8 bytes, against 6 bytes for the
    // unterminated value.
    const wchar_t text[] = L"abc";
    const DWORD number = 7;
    set(L"terminated", REG_SZ, text, sizeof(text));
    set(L"unterminated", REG_SZ, text, 3 * sizeof(wchar_t));
    set(L"expand", REG_EXPAND_SZ, text, sizeof(text));
    set(L"empty", REG_SZ, L"", sizeof(wchar_t));
    set(L"no bytes", REG_SZ, nullptr, 0);
    set(L"number", REG_DWORD, &number, sizeof(number));
    // 300 characters plus the terminator make 301, the smallest limit that lets this value read;
    // the row at 260 must fail.
    const std::wstring longText(300, L'x');
    set(L"long", REG_SZ, longText.c_str(), static_cast<DWORD>((longText.size() + 1) * sizeof(wchar_t)));

    // maxChars is the limit handed to the reader; a null text means the expected result is
    // longText.
    struct Row {
        const wchar_t* name;
        DWORD maxChars;
        bool read;
        const wchar_t* text;
    } rows[] = {
        {L"terminated", 260, true, L"abc"},
        {L"unterminated", 260, true, L"abc"},
        {L"expand", 260, true, L"abc"},
        {L"empty", 260, true, L""},
        {L"no bytes", 260, true, L""},
        {L"number", 260, false, L""},
        {L"missing", 260, false, L""},
        {L"long", 260, false, L""},
        {L"long", 301, true, nullptr},
    };
    for (const Row& row : rows) {
        std::wstring read;
        EXPECT_EQ(row.read, ReadRegistryString(HKEY_CURRENT_USER, kKey, 0, row.name, row.maxChars, &read))
            << row.name << " in " << row.maxChars;
        // Failing rows expect an empty string, so a failed read must leave the output empty.
        EXPECT_EQ(row.text ? std::wstring(row.text) : longText, read) << row.name << " in " << row.maxChars;
    }
    // The handle is closed before the tree is deleted, so the key this test holds open is not the
    // one being removed.
    key.Close();
    ::RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\VorudTests\\RegistryKey");
}

}  // namespace
