/*
 * Checks CResourceUnpack against resources built into the test program. Init must find a
 * resource's bytes, which are compared with dirs.7z beside the executable. With a wrong id or
 * type, Init must fail and leave null data and zero size. Unpack needs 7z.dll loaded first; it
 * fills a CArchiveItems from those bytes. It returns false for anything that is not an archive and
 * then leaves the collection empty.
 */
#include "config/resource_unpack.h"

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "config/archive_items.h"
#include "config/seven_zip_extract.h"
#include "test_support.h"

namespace {

using testing_support::ExeDir;
using testing_support::ReadFileBytes;

// The resources of test_archives.rc.
const wchar_t kType[] = L"TESTARCHIVE";
const UINT kArchiveId = 1;  // dirs.7z
const UINT kGarbageId = 2;  // text, no archive
const UINT kEmptyId = 3;    // zero bytes

std::string DataOf(const ArchiveItem* item) {
    return item ? std::string(item->data.begin(), item->data.end()) : "<none>";
}

// The bytes must equal the file's byte for byte, so Data and Size cover the whole resource.
TEST(ResourceUnpackTest, InitFindsTheResourceBytes) {
    CResourceUnpack unpack;
    ASSERT_TRUE(unpack.Init(::GetModuleHandleW(nullptr), kArchiveId, kType));
    std::string archive = ReadFileBytes(ExeDir() + L"\\sevenzip\\dirs.7z");
    ASSERT_FALSE(archive.empty());
    ASSERT_EQ(archive.size(), unpack.Size());
    EXPECT_EQ(archive, std::string(reinterpret_cast<const char*>(unpack.Data()), unpack.Size()));
}

TEST(ResourceUnpackTest, InitFailsForAMissingResource) {
    struct Case {
        UINT id;
        const wchar_t* type;
    } const cases[] = {{99, kType}, {kArchiveId, L"OTHERTYPE"}};
    for (const Case& c : cases) {
        CResourceUnpack unpack;
        EXPECT_FALSE(unpack.Init(::GetModuleHandleW(nullptr), c.id, c.type)) << c.id;
        EXPECT_EQ(nullptr, unpack.Data());
        EXPECT_EQ(0u, unpack.Size());
    }
}

class ResourceUnpackExtractTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Unpack depends on the library loaded here, from beside the executable, before each test.
        ASSERT_TRUE(Load7zLibrary((ExeDir() + L"\\7z.dll").c_str(), &testing_support::LoadLibraryUnchecked));
    }
};

TEST_F(ResourceUnpackExtractTest, UnpacksTheResourceIntoMemory) {
    CResourceUnpack unpack;
    ASSERT_TRUE(unpack.Init(::GetModuleHandleW(nullptr), kArchiveId, kType));
    CArchiveItems items;
    ASSERT_TRUE(unpack.Unpack(&items));
    EXPECT_EQ("top level file\n", DataOf(items.FindFile(L"top.txt")));
    EXPECT_EQ("deep file\n", DataOf(items.FindFile(L"a\\b\\deep.txt")));
}

// Each case seeds the collection with one item, which shows that a failing Unpack empties it.
TEST_F(ResourceUnpackExtractTest, NothingToUnpackGivesNoItems) {
    struct Case {
        const char* label;
        UINT id;  // 0: Init not called
    } const cases[] = {{"text, no archive", kGarbageId}, {"zero bytes", kEmptyId}, {"no resource found", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CResourceUnpack unpack;
        if (c.id) {
            ASSERT_TRUE(unpack.Init(::GetModuleHandleW(nullptr), c.id, kType));
        }
        CArchiveItems items;
        ArchiveItem stale;
        stale.path = L"stale.txt";
        items.Add(stale);
        EXPECT_FALSE(unpack.Unpack(&items));
        EXPECT_TRUE(items.Items().empty());
    }
    // A null collection is refused even when the resource holds a valid archive.
    CResourceUnpack unpack;
    ASSERT_TRUE(unpack.Init(::GetModuleHandleW(nullptr), kArchiveId, kType));
    EXPECT_FALSE(unpack.Unpack(nullptr));
}

}  // namespace
