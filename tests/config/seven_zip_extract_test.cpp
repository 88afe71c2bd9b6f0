#include "config/seven_zip_extract.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text_convert.h"
#include "config/seven_zip_interfaces.h"
#include "test_support.h"

namespace {

using testing_support::ExeDir;
using testing_support::Narrow;
using testing_support::ReadFileBytes;
using testing_support::RunChild;
using testing_support::ScopedTempDir;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

std::wstring Fixture(const std::wstring& name) { return ExeDir() + L"\\sevenzip\\" + name; }
std::wstring LibraryPath() { return ExeDir() + L"\\7z.dll"; }

// Extracts a fixture's bytes, read into memory first.
bool ExtractFixture(const std::wstring& name, CArchiveItems* items) {
    std::string bytes = ReadFileBytes(Fixture(name));
    return Extract7zArchive(bytes.data(), bytes.size(), items);
}

std::string Contents(const ArchiveItem& item) { return std::string(item.data.begin(), item.data.end()); }

// Every item, sorted by path, one a line: "path/" for a folder,
// "path: contents" for a file.
std::string Listing(const CArchiveItems& items) {
    std::vector<std::string> lines;
    for (const ArchiveItem& item : items.Items())
        lines.push_back(Narrow(item.path) + (item.isFolder ? "/" : ": " + Contents(item)));
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines) text += line + (line.back() == '\n' ? "" : "\n");
    return text;
}

// The names in a folder on disk, sorted.
std::vector<std::wstring> List(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

std::string Join(const std::vector<std::wstring>& names) {
    std::string text;
    for (const std::wstring& name : names) text += (text.empty() ? "" : ", ") + Narrow(name);
    return text;
}

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// The items of dirs.7z: folders first, as the library lists them.
const char kDirsListing[] =
    "a/\n"
    "a\\b/\n"
    "a\\b\\c/\n"
    "a\\b\\c\\deeper.txt: deeper file\n"
    "a\\b\\deep.txt: deep file\n"
    "a\\empty_dir/\n"
    "empty.txt: \n"
    "ro.txt: read-only file\n"
    "top.txt: top level file\n"
    "\xE7\x9B\xAE\xE5\xBD\x95/\n"
    "\xE7\x9B\xAE\xE5\xBD\x95\\\xE6\x96\x87\xE4\xBB\xB6.txt: non-ASCII name\n";

class SevenZipExtractTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(Load7zLibrary(LibraryPath().c_str(), &testing_support::LoadLibraryUnchecked));
    }
};

TEST_F(SevenZipExtractTest, ExtractsFoldersAndFilesIntoMemory) {
    CArchiveItems items;
    ASSERT_TRUE(ExtractFixture(L"dirs.7z", &items));
    // The archive was made on Linux: its attributes carry the Unix mode in
    // the high bits, which must not fail an item (ro.txt is read-only too).
    EXPECT_EQ(kDirsListing, Listing(items));
    for (const ArchiveItem& item : items.Items()) {
        if (item.isFolder) {
            EXPECT_TRUE(item.data.empty()) << Narrow(item.path);
        }
    }
    ASSERT_TRUE(items.FindFile(L"A/B/Deep.TXT"));
    EXPECT_EQ("deep file\n", Contents(*items.FindFile(L"A/B/Deep.TXT")));
}

TEST_F(SevenZipExtractTest, FailsForInputThatIsNoReadableArchive) {
    struct Case {
        const wchar_t* archive;
        const char* why;
    } const cases[] = {
        {L"garbage.bin", "text, no archive"},
        {L"empty.bin", "zero bytes"},
        // The end header is cut off: the library cannot open it.
        {L"truncated.7z", "truncated"},
        // With the names encrypted, opening needs the password.
        {L"encrypted.7z", "encrypted names"},
        // The names are readable, so the archive opens; the library then asks
        // for the password before the first item and gives up when it is
        // refused.
        {L"encrypted_data.7z", "encrypted contents"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Items of an earlier extraction do not stay either.
        CArchiveItems items;
        ASSERT_TRUE(ExtractFixture(L"dirs.7z", &items));
        EXPECT_FALSE(ExtractFixture(c.archive, &items));
        EXPECT_EQ("", Listing(items));
    }
}

TEST_F(SevenZipExtractTest, AnItemTheLibraryReportsDamagedFailsAlone) {
    // A byte of the first file's data changed: the archive opens, that file
    // fails its checksum and is not kept, half or whole; the second is.
    CArchiveItems items;
    EXPECT_TRUE(ExtractFixture(L"damaged.7z", &items));
    EXPECT_EQ("second.txt: second file\n", Listing(items));
}

TEST_F(SevenZipExtractTest, FailsForMissingArguments) {
    std::string bytes = ReadFileBytes(Fixture(L"dirs.7z"));
    CArchiveItems items;
    EXPECT_FALSE(Extract7zArchive(nullptr, bytes.size(), &items));
    EXPECT_FALSE(Extract7zArchive(bytes.data(), bytes.size(), nullptr));
    EXPECT_EQ("", Listing(items));
}

// Files of escape.7z whose names start with this would have left the archive.
const wchar_t kEscapeMarker[] = L"vorud-escape";

std::vector<std::wstring> EscapedIn(const std::wstring& folder) {
    std::vector<std::wstring> found;
    for (const std::wstring& name : List(folder))
        if (name.find(kEscapeMarker) != std::wstring::npos) found.push_back(folder + L"\\" + name);
    return found;
}

TEST_F(SevenZipExtractTest, RefusesItemPathsThatWouldLeaveTheArchive) {
    wchar_t current[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, current);
    std::vector<std::wstring> places = {TempDir(), L"C:", current, ExeDir()};
    for (const std::wstring& place : places) ASSERT_EQ("", Join(EscapedIn(place))) << Narrow(place);

    // The library passes the stored paths through (with backslashes); the
    // refused items are dropped and the extraction itself succeeds.
    CArchiveItems items;
    EXPECT_TRUE(ExtractFixture(L"escape.7z", &items));
    // "./sub//kept.txt": empty and "." components are dropped.
    EXPECT_EQ("good.txt: good item\nsub\\kept.txt: kept item\n", Listing(items));
    // Nor does anything reach the disk.
    for (const std::wstring& place : places) EXPECT_EQ("", Join(EscapedIn(place))) << Narrow(place);
}

TEST_F(SevenZipExtractTest, FilesStoredWithoutTheirFolderItems) {
    // implied.7z lists "sub\b.txt" and "sub\deep\c.txt" but no "sub": the
    // files are found by path, and no folder item is made up for them.
    CArchiveItems items;
    ASSERT_TRUE(ExtractFixture(L"implied.7z", &items));
    EXPECT_EQ("a.txt: first file\nempty/\nsub\\b.txt: below sub\nsub\\deep\\c.txt: two levels below sub\n"
              "z.txt: last file\n",
              Listing(items));
    EXPECT_EQ(nullptr, items.Find(L"sub"));
    ASSERT_TRUE(items.Find(L"empty"));
    EXPECT_EQ(nullptr, items.FindFile(L"empty"));
}

// ----------------------------------------------------- in a fresh process

// The library holder before and after loading. argv[0]: a scratch folder.
// Exit code 0, or the number of the first check that failed.
VORUD_TEST_CHILD(library_state) {
    if (argc < 1) return 100;
    std::wstring scratch = argv[0];
    std::wstring notADll = scratch + L"\\x.dll";
    if (!WriteFileBytes(notADll, "this is a text file\r\n")) return 101;
    CArchiveItems items;

    if (Is7zLibraryLoaded()) return 1;
    if (ExtractFixture(L"dirs.7z", &items)) return 2;
    if (Load7zLibrary(nullptr, &testing_support::LoadLibraryUnchecked)) return 3;
    if (Load7zLibrary(L"", &testing_support::LoadLibraryUnchecked)) return 4;
    if (Load7zLibrary((scratch + L"\\missing\\7z.dll").c_str(), &testing_support::LoadLibraryUnchecked)) return 5;
    if (Load7zLibrary(notADll.c_str(), &testing_support::LoadLibraryUnchecked)) return 6;
    // A loader that refuses the file (as the program's does one that is not
    // the publisher's), or none: nothing is loaded.
    if (Load7zLibrary(LibraryPath().c_str(), [](const wchar_t*) -> HMODULE { return nullptr; })) return 14;
    if (Load7zLibrary(LibraryPath().c_str(), nullptr)) return 15;
    if (Is7zLibraryLoaded()) return 7;
    if (!items.Items().empty()) return 8;

    if (!Load7zLibrary(LibraryPath().c_str(), &testing_support::LoadLibraryUnchecked)) return 9;
    if (!Is7zLibraryLoaded()) return 10;
    // Once loaded, any later call succeeds at once and keeps the first library.
    if (!Load7zLibrary(notADll.c_str(), &testing_support::LoadLibraryUnchecked)) return 11;
    if (!ExtractFixture(L"dirs.7z", &items)) return 12;
    if (Listing(items) != kDirsListing) return 13;
    return 0;
}

// A library without the CreateObject export.
VORUD_TEST_CHILD(library_without_export) {
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    if (!Load7zLibrary((std::wstring(system) + L"\\kernel32.dll").c_str(), &testing_support::LoadLibraryUnchecked)) return 1;
    CArchiveItems items;
    if (ExtractFixture(L"dirs.7z", &items)) return 2;
    return items.Items().empty() ? 0 : 3;
}

// Extracts dirs.7z with standard output going to a file. argv[0]: the
// output file.
VORUD_TEST_CHILD(extract_to_stdout_file) {
    if (argc < 1) return 100;
    if (!_wfreopen(argv[0], L"w", stdout)) return 101;
    if (!Load7zLibrary(LibraryPath().c_str(), &testing_support::LoadLibraryUnchecked)) return 1;
    CArchiveItems items;
    bool extracted = ExtractFixture(L"dirs.7z", &items);
    std::fflush(stdout);
    return extracted ? 0 : 2;
}

// Extracts through fake_archive.dll (fake_archive_library.cpp) in place of
// 7z.dll. argv: the "archive" text, a file for the listing of the items.
// Exit code 0 when the extraction succeeded.
VORUD_TEST_CHILD(extract_with_fake_library) {
    if (argc < 2) return 100;
    if (!Load7zLibrary(Fixture(L"fake_archive.dll").c_str(), &testing_support::LoadLibraryUnchecked)) return 101;
    std::string archive = Narrow(argv[0]);
    CArchiveItems items;
    if (!Extract7zArchive(archive.data(), archive.size(), &items)) return 1;
    return WriteFileBytes(argv[1], Listing(items)) ? 0 : 102;
}

TEST(SevenZipLibraryTest, AnItemWithAPropertyOfAnUnexpectedTypeFailsAlone) {
    const std::string firstAndLast = "first.txt: first item\nlast.txt: last item\n";
    struct Case {
        const char* label;
        PROPID property;  // of the middle of the fake library's three items
        VARTYPE type;
        std::string extracted;
    } const cases[] = {
        {"path as a number", seven_zip::kpidPath, VT_UI4, firstAndLast},
        {"attributes as text", seven_zip::kpidAttrib, VT_BSTR, firstAndLast},
        {"directory flag as a number", seven_zip::kpidIsDir, VT_UI4, firstAndLast},
        {"modification time as a number", seven_zip::kpidMTime, VT_UI8, firstAndLast},
        // VT_EMPTY is "not known": the item is extracted.
        {"attributes not known", seven_zip::kpidAttrib, VT_EMPTY,
         "first.txt: first item\nlast.txt: last item\nmiddle.txt: middle item\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScopedTempDir dir(L"7zlib");
        std::wstring listing = dir.Join(L"items.txt");
        std::wstring archive = std::to_wstring(c.property) + L" " + std::to_wstring(c.type);
        EXPECT_EQ(0, RunChild(L"extract_with_fake_library", Quoted(archive) + L" " + Quoted(listing)));
        EXPECT_EQ(c.extracted, ReadFileBytes(listing));
    }
}

TEST(SevenZipLibraryTest, LoadsOncePerProcessAndRefusesWhatIsNoLibrary) {
    ScopedTempDir dir(L"7zlib");
    EXPECT_EQ(0, RunChild(L"library_state", Quoted(dir.Path())));
}

TEST(SevenZipLibraryTest, ALibraryWithoutCreateObjectCannotExtract) {
    EXPECT_EQ(0, RunChild(L"library_without_export", L""));
}

TEST(SevenZipLibraryTest, WritesEachExtractedItemToStandardOutput) {
    ScopedTempDir dir(L"7zlib");
    std::wstring output = dir.Join(L"stdout.txt");
    ASSERT_EQ(0, RunChild(L"extract_to_stdout_file", Quoted(output)));
    // The runtime writes in the locale's code page, 936 (test_main.cpp).
    std::wstring text = MultiByteToWide(ReadFileBytes(output), 936);
    const wchar_t* const paths[] = {L"top.txt", L"ro.txt", L"empty.txt", L"a\\b\\deep.txt", L"a\\b\\c\\deeper.txt",
                                    L"\u76EE\u5F55\\\u6587\u4EF6.txt", L"a", L"a\\b", L"a\\b\\c", L"a\\empty_dir",
                                    L"\u76EE\u5F55"};
    for (const wchar_t* path : paths)
        EXPECT_NE(std::wstring::npos, text.find(L"Extracting file: " + std::wstring(path) + L"\r\n"))
            << Narrow(path) << "\n" << Narrow(text);
}

}  // namespace
