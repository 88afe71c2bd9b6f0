// The channel id's three readings of one value: what each trims.
#include "base/product_registry.h"

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "base/registry_key.h"

namespace {

// Sets the channel id for the test and puts back what was there.
class ScopedChannelId {
public:
    // Reads at most 1024 characters; m_had tells the destructor whether to write m_old back or
    // delete the value, so a value that was missing stays missing.
    ScopedChannelId() {
        m_had = ReadRegistryString(HKEY_CURRENT_USER, kProductSettingsKey, 0, kChannelIdValue, 1024, &m_old);
    }
    ~ScopedChannelId() {
        if (m_had)
            WriteRegistryString(HKEY_CURRENT_USER, kProductSettingsKey, 0, kChannelIdValue, m_old);
        else
            Remove();
    }
    // ASSERT_TRUE here returns only from Set, not from the test, so a failed write still reaches
    // the EXPECT_EQ checks of its row.
    void Set(const std::wstring& pid) {
        ASSERT_TRUE(WriteRegistryString(HKEY_CURRENT_USER, kProductSettingsKey, 0, kChannelIdValue, pid));
    }
    void Remove() { ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kProductSettingsKey, kChannelIdValue); }

private:
    bool m_had = false;
    std::wstring m_old;
};

TEST(ProductRegistryTest, TheChannelIdIsTrimmedAsEachReaderNeedsIt) {
    ScopedChannelId pid;
    // A buffer of 260 characters holds 259 and the terminator.
    const std::wstring long259(259, L'v'), long260(260, L'v');
    struct Row {
        const char* name;
        bool present;
        std::wstring stored;
        std::wstring trimmed, spacesTrimmed, asStored;  // asStored read with at most 260 characters
    } rows[] = {
        {"absent", false, L"", L"", L"", L""},
        {"plain", true, L"vevavare", L"vevavare", L"vevavare", L"vevavare"},
        {"spaces", true, L"  vevavare ", L"vevavare", L"vevavare", L"  vevavare "},
        {"tabs and line ends", true, L"\tvevavare\r\n", L"vevavare", L"\tvevavare\r\n", L"\tvevavare\r\n"},
        {"blank", true, L" \t ", L"", L"\t", L" \t "},
        {"259 characters", true, long259, long259, long259, long259},
        {"260 characters: unreadable", true, long260, L"", L"", L""},
    };
    // The rows share the one registry value and run in order; each row sets or removes it before
    // reading, so no row depends on the one before.
    for (const Row& row : rows) {
        if (row.present)
            pid.Set(row.stored);
        else
            pid.Remove();
        EXPECT_EQ(row.trimmed, ReadChannelId()) << row.name;
        // Only spaces are trimmed here: the blank row's " \t " keeps its tab and reads as "\t",
        // where ReadChannelId trims it to empty.
        EXPECT_EQ(row.spacesTrimmed, ReadChannelIdTrimmedOfSpaces()) << row.name;
        // With MAX_PATH (260), the 260-character value leaves no room for the terminator, so it
        // reads as empty, as it does for the other two readers.
        EXPECT_EQ(row.asStored, ReadChannelIdAsStored(MAX_PATH)) << row.name;
    }
}

}  // namespace
