// Fresh temporary names in a folder.
#include "config/temp_name.h"

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using testing_support::FileExists;
using testing_support::ScopedTempDir;
using testing_support::WriteFileBytes;

// Temporary names from a known sequence of GUIDs: the n-th GUID asked for is
// Sequence(n), n from 1.
LONG g_nextGuid = 0;
// Data1 is the process id and the last two bytes of Data4 hold n's low 16 bits, high byte first: n
// = 258 gives Data4[6] = 0x01 and Data4[7] = 0x02. Names from different processes therefore
// differ, and n above 65535 repeats an earlier GUID.
GUID Sequence(LONG n) {
    GUID guid = {::GetCurrentProcessId(), 0x7E57, 0xABCD, {0x5E, 0x90, 0, 0, 0, 0, 0, 0}};
    guid.Data4[6] = static_cast<BYTE>(n >> 8);
    guid.Data4[7] = static_cast<BYTE>(n);
    return guid;
}
// InterlockedIncrement returns the new count, so the first call after a reset yields Sequence(1).
// Each call takes the next GUID and always reports S_OK.
HRESULT WINAPI SequenceSource(GUID* guid) {
    *guid = Sequence(::InterlockedIncrement(&g_nextGuid));
    return S_OK;
}

// Puts the sequence in place (and restarts it) for its lifetime.
class ScopedSequence {
public:
    // The counter is reset after the source is installed, so the next name asked for is
    // Sequence(1). The destructor puts the previous source back, and copying is deleted so that
    // restore happens only once.
    ScopedSequence() : m_previous(SetTempGuidSource(&SequenceSource)) { g_nextGuid = 0; }
    ~ScopedSequence() { SetTempGuidSource(m_previous); }
    ScopedSequence(const ScopedSequence&) = delete;
    ScopedSequence& operator=(const ScopedSequence&) = delete;

private:
    GuidSource m_previous;
};

// FormatTempGuid writes braces and upper-case hex in every group except the third (Data3), which
// is lower case: 0x6A7B gives "6a7b".
TEST(TempNameTest, FormatsTheThirdGroupInLowerCase) {
    struct Case {
        GUID guid;
        const wchar_t* text;
    } const cases[] = {
        {{0x0A1B2C3D, 0x4E5F, 0x6A7B, {0x8C, 0x9D, 0x0E, 0x1F, 0x2A, 0x3B, 0x4C, 0x5D}},
         L"{0A1B2C3D-4E5F-6a7b-8C9D-0E1F2A3B4C5D}"},
        {{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}}, L"{00000000-0000-0000-0000-000000000000}"},
        {{0xFFFFFFFF, 0xABCD, 0xEFAB, {0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA, 0x99, 0x88}},
         L"{FFFFFFFF-ABCD-efab-FFEE-DDCCBBAA9988}"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, FormatTempGuid(c.guid));
}

TEST(TempNameTest, MakesAnUnusedNameInTheFolder) {
    ScopedTempDir dir(L"tempname");
    std::wstring first, second;
    ASSERT_TRUE(MakeTempNameIn(dir.Path(), &first));
    // A folder given with a trailing backslash yields the same "folder\{…}.tmp" form, with no
    // doubled separator.
    ASSERT_TRUE(MakeTempNameIn(dir.Path() + L"\\", &second));
    EXPECT_NE(first, second);
    for (const std::wstring& name : {first, second}) {
        EXPECT_EQ(0u, name.find(dir.Path() + L"\\{")) << testing_support::Narrow(name);
        EXPECT_EQ(name.size() - 4, name.rfind(L".tmp"));
        // Only a name is made; no file is created under it.
        EXPECT_FALSE(FileExists(name));
    }
    std::wstring name = L"previous";
    // An empty folder fails and clears the output rather than leaving the old text.
    EXPECT_FALSE(MakeTempNameIn(L"", &name));
    EXPECT_EQ(L"", name);
}

TEST(TempNameTest, TriesTenNamesAtMost) {
    struct Case {
        LONG existing;  // the first names of the sequence that exist already
        bool made;
    } const cases[] = {{0, true}, {9, true}, {10, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.existing);
        ScopedTempDir dir(L"tempname");
        auto nameOf = [&](LONG n) { return dir.Path() + L"\\" + FormatTempGuid(Sequence(n)) + L".tmp"; };
        for (LONG n = 1; n <= c.existing; ++n) ASSERT_TRUE(WriteFileBytes(nameOf(n), "taken"));
        // Installed inside the loop so each case's counter starts again at 0. nameOf calls
        // Sequence directly, so the files written above do not advance it.
        ScopedSequence sequence;
        std::wstring name = L"previous";
        EXPECT_EQ(c.made, MakeTempNameIn(dir.Path(), &name));
        EXPECT_EQ(c.made ? nameOf(c.existing + 1) : std::wstring(), name);
    }
}

}  // namespace
