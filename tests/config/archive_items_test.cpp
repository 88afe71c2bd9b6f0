// Archive items in memory: which item paths are refused, and how a path
// finds its item.
#include "config/archive_items.h"

#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

using testing_support::Narrow;

namespace {

// Each path runs through NormalizeItemPath once. The table covers separators of either kind,
// redundant "./" and doubled slashes, and names with dots inside. It also covers every form that
// climbs out, is rooted, names a drive or a stream, or ends up empty.
TEST(ArchiveItemPathTest, NormalFormAndRefusedPaths) {
    struct Case {
        const wchar_t* path;
        const wchar_t* normalized;  // null: refused
    } const cases[] = {
        {L"a.txt", L"a.txt"},
        {L"a/b\\c.txt", L"a\\b\\c.txt"},
        {L"./sub//kept.txt", L"sub\\kept.txt"},
        {L"folder\\", L"folder"},
        {L"a..b\\.c", L"a..b\\.c"},  // dots inside a name are a name
        {L"\u76EE\u5F55\\\u6587\u4EF6.txt", L"\u76EE\u5F55\\\u6587\u4EF6.txt"},
        {L"..\\x.txt", nullptr},
        {L"sub/../../x.txt", nullptr},
        {L"sub/../x.txt", nullptr},  // even when it would stay inside
        {L".. /x.txt", nullptr},     // Windows may trim it to ".."
        {L"a\\...\\x.txt", nullptr},
        {L"\\x.txt", nullptr},
        {L"/x.txt", nullptr},
        {L"//server/share/x.txt", nullptr},
        {L"C:/x.txt", nullptr},
        {L"C:x.txt", nullptr},
        {L"x.txt:stream", nullptr},
        {L"", nullptr},
        {L"./", nullptr},  // nothing left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.path));
        // Starting from "stale" shows that a refused path clears the output rather than leaving
        // the earlier text in it.
        std::wstring normalized = L"stale";
        // The return value must be true exactly when the table gives a normal form.
        EXPECT_EQ(c.normalized != nullptr, NormalizeItemPath(c.path, &normalized));
        EXPECT_EQ(c.normalized ? c.normalized : L"", normalized);
    }
}

// Copies the bytes of a null-terminated string without its terminator, so "" gives empty data,
// which the folder item relies on.
ArchiveItem Item(const wchar_t* path, bool isFolder, const char* data) {
    ArchiveItem item;
    item.path = path;
    item.isFolder = isFolder;
    item.data.assign(data, data + std::char_traits<char>::length(data));
    return item;
}

std::string DataOf(const ArchiveItem* item) {
    return item ? std::string(item->data.begin(), item->data.end()) : "<none>";
}

// Lookup ignores case, including non-ASCII letters such as the umlaut pair, and accepts either
// slash, "./" and doubled separators. It finds nothing for "..", a leading separator or a trailing
// space.
TEST(ArchiveItemsTest, FindsAPathAsWindowsFindsAFileName) {
    CArchiveItems items;
    items.Add(Item(L"setup", true, ""));
    items.Add(Item(L"setup\\project.xml", false, "project"));
    items.Add(Item(L"\u00C4rger.txt", false, "umlaut"));
    struct Case {
        const wchar_t* path;
        const char* found;  // the item's data, "<none>" for none, "" for the folder
        bool file;
    } const cases[] = {
        {L"setup\\project.xml", "project", true},
        {L"SETUP/Project.XML", "project", true},
        {L"./setup//project.xml", "project", true},
        {L"\u00E4RGER.TXT", "umlaut", true},
        {L"setup", "", false},
        {L"setup\\..\\setup\\project.xml", "<none>", false},
        {L"\\setup\\project.xml", "<none>", false},
        {L"project.xml", "<none>", false},
        {L"setup\\project.xml ", "<none>", false},  // names are not trimmed
        {L"", "<none>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.path));
        EXPECT_EQ(c.found, DataOf(items.Find(c.path)));
        // FindFile must return the same item as Find for files, and nothing for the folder
        // "setup".
        EXPECT_EQ(c.file ? c.found : "<none>", DataOf(items.FindFile(c.path)));
    }
}

TEST(ArchiveItemsTest, ALaterItemOfTheSamePathReplacesTheEarlier) {
    CArchiveItems items;
    items.Add(Item(L"a.txt", false, "first"));
    items.Add(Item(L"b.txt", false, "other"));
    // Same path as "a.txt" apart from case. The count stays 2, and the item keeps position 0 but
    // takes the later spelling and data.
    items.Add(Item(L"A.TXT", false, "second"));
    ASSERT_EQ(2u, items.Items().size());
    EXPECT_EQ(L"A.TXT", items.Items()[0].path);
    EXPECT_EQ("second", DataOf(items.Find(L"a.txt")));
    // After Clear, even an item that was never replaced is gone.
    items.Clear();
    EXPECT_EQ(nullptr, items.Find(L"b.txt"));
}

}  // namespace
