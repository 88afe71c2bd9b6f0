// The version text of a product file.
#include "base/product_version.h"

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/windows_version.h"
#include "test_support.h"
#include "version.h"

using namespace testing_support;

namespace {

TEST(ProductVersionTest, ReadsTheFixedVersionOfAProgram) {
    // A 64-bit Windows always takes the fixed version; so does this build's
    // Uninstall.exe, whose version block carries the same numbers.
    const std::string expected = VORUD_VERSION_TEXT;
    EXPECT_EQ(std::wstring(expected.begin(), expected.end()),
              GetProductVersionText(ExeDir() + L"\\product\\Uninstall.exe"));
}

// This test program carries FILEVERSION 3,4,5,6 and the string version
// "7, 8, 9, 10 beta".
TEST(ProductVersionTest, ThirtyTwoBitWindowsTenTakesTheStringVersionWithoutCommasAndSpaces) {
    const std::wstring self = ExeDir() + L"\\engine_tests.exe";
    EXPECT_EQ(L"7.8.9.10beta", GetVersionText(self, true));
    EXPECT_EQ(L"3.4.5.6", GetVersionText(self, false));
}

TEST(ProductVersionTest, IsEmptyWithoutAVersionBlock) {
    EXPECT_EQ(L"", GetProductVersionText(ExeDir() + L"\\no-such-file.exe"));
    ScopedTempDir dir(L"version");
    ASSERT_TRUE(WriteFileBytes(dir.Join(L"rudare.exe"), "not a program"));
    EXPECT_EQ(L"", GetProductVersionText(dir.Join(L"rudare.exe")));
    EXPECT_EQ(L"", GetProductVersionText(L""));
}

// A version block as GetFileVersionInfoW fills it: nodes of length, value
// length, type and key, each value and child on a 4-byte boundary.
struct VersionNode {
    std::wstring key;
    std::string value;      // its bytes
    WORD valueLength;       // characters for a text, bytes otherwise
    WORD type;              // 1 text, 0 binary
    std::vector<VersionNode> children;
};

void PadToFour(std::string* bytes) { bytes->resize((bytes->size() + 3) & ~size_t(3), '\0'); }

std::string Build(const VersionNode& node) {
    std::string bytes(6, '\0');
    bytes.append(reinterpret_cast<const char*>(node.key.c_str()), (node.key.size() + 1) * sizeof(wchar_t));
    PadToFour(&bytes);
    bytes += node.value;
    for (const VersionNode& child : node.children) {
        PadToFour(&bytes);
        bytes += Build(child);
    }
    const WORD header[3] = {static_cast<WORD>(bytes.size()), node.valueLength, node.type};
    bytes.replace(0, sizeof(header), reinterpret_cast<const char*>(header), sizeof(header));
    return bytes;
}

std::string Text(const std::wstring& text) {
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

// FILEVERSION 3,4,5,6 and, in the translation 0804/04b0, the FileVersion
// string as given (its bytes and stored length), then a ProductVersion.
std::vector<BYTE> VersionBlock(const std::wstring& fileVersion, WORD storedLength) {
    VS_FIXEDFILEINFO fixed = {};
    fixed.dwSignature = 0xFEEF04BD;
    fixed.dwStrucVersion = 0x10000;
    fixed.dwFileVersionMS = MAKELONG(4, 3);
    fixed.dwFileVersionLS = MAKELONG(6, 5);
    const DWORD translation = MAKELONG(0x0804, 0x04b0);
    const VersionNode root{
        L"VS_VERSION_INFO",
        std::string(reinterpret_cast<const char*>(&fixed), sizeof(fixed)),
        sizeof(fixed),
        0,
        {{L"StringFileInfo", "", 0, 1,
          {{L"080404b0", "", 0, 1,
            {{L"FileVersion", Text(fileVersion), storedLength, 1, {}},
             {L"ProductVersion", Text(std::wstring(L"9, 9\0", 5)), 5, 1, {}}}}}},
         {L"VarFileInfo", "", 0, 1,
          {{L"Translation", std::string(reinterpret_cast<const char*>(&translation), 4), 4, 0, {}}}}}};
    const std::string bytes = Build(root);
    std::vector<BYTE> block(bytes.begin(), bytes.end());
    block.resize(block.size() * 2 + 4);  // the room GetFileVersionInfoW leaves
    return block;
}

TEST(ProductVersionTest, TheStringVersionIsReadWithinItsLength) {
    struct Row {
        const char* name;
        std::wstring stored;  // the value's characters, a terminator only where written
        WORD length;          // the stored length, characters
        const wchar_t* expected;
    } rows[] = {
        {"terminated", std::wstring(L"1, 2, 3, 4\0", 11), 11, L"1.2.3.4"},
        // Ten characters end on a 4-byte boundary: the next string's header
        // and key follow at once.
        {"no terminator, another string right after", L"1, 2, 3, 4", 10, L"1.2.3.4"},
        {"a terminator before the length", std::wstring(L"5.6\0junk", 8), 8, L"5.6"},
        {"a length of 0: the fixed version", L"1, 2, 3, 4", 0, L"3.4.5.6"},
    };
    for (const Row& row : rows) {
        const std::vector<BYTE> block = VersionBlock(row.stored, row.length);
        EXPECT_EQ(row.expected, VersionBlockText(block.data(), true)) << row.name;
        EXPECT_EQ(L"3.4.5.6", VersionBlockText(block.data(), false)) << row.name;
    }
}

TEST(WindowsVersionTest, AnswersAreStable) {
    // Wine reports an NT 6 or later version; the answers are computed once.
    EXPECT_TRUE(IsNT6OrLater());
    EXPECT_EQ(IsWindows10OrLater(), IsWindows10OrLater());
}

}  // namespace
