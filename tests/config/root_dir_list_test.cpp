// The root-directory list: which top-level names belong to the product.
#include "config/uninstall_root_dir_list.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_folder_watch.h"
#include "test_support.h"
#include "xml_test_files.h"

using testing_support::Narrow;
using testing_support::ScopedTempDir;

namespace {

// Each test gets COM initialized, a new temporary folder and an empty list; members are built in
// declaration order and destroyed in reverse, so COM is up before the list exists and still up
// when it is destroyed.
class RootDirListTest : public testing::Test {
protected:
    // Saves body as UTF-16 XML under the test's folder and returns the full path; a failed write
    // is recorded as a failure but the path still comes back, so the Load that follows fails
    // instead of the test stopping here.
    std::wstring Write(const wchar_t* name, const std::wstring& body) {
        std::wstring path = dir_.Join(name);
        EXPECT_TRUE(WriteUtf16Xml(path, body));
        return path;
    }

    // Every entry in order, as "name:dir:optional".
    std::vector<std::string> Entries() const { return Entries(list_); }
    // Reads indices 0 to GetCount() - 1 through GetAt, so the vector keeps the list's own order;
    // flags print as numbers, so a directory shows ":1:" and Optional="0x2" shows "2". It is
    // static so a second list can be formatted too.
    static std::vector<std::string> Entries(const CUninstallRootDirList& list) {
        std::vector<std::string> entries;
        for (int i = 0; i < list.GetCount(); ++i) {
            UninstallRootDirItem item;
            EXPECT_TRUE(list.GetAt(i, &item));
            entries.push_back(Narrow(item.Name) + ":" + std::to_string(item.IsDir) + ":" +
                              std::to_string(item.Optional));
        }
        return entries;
    }

    ScopedCom com_;
    ScopedTempDir dir_{L"rootlist"};
    CUninstallRootDirList list_;
};

// The expected six entries follow from this: three Dir names and five File names, less the Dir
// "update" that its File entry replaces and less "Config.ini" that "config.INI" replaces, while
// the second Dir group adds nothing; they come back in case-insensitive name order, not file
// order.
const wchar_t kSample[] =
    L"<RootDirFiles>\r\n"
    L"  <Dir>\r\n"
    L"    <Item Name=\"provider\"/>\r\n"
    L"    <Item Name=\"update\"/>\r\n"
    L"    <Sub><Item Name=\"Locales\" optional=\"1\"/></Sub>\r\n"  // any depth below the group
    L"  </Dir>\r\n"
    L"  <File>\r\n"
    L"    <Item Name=\"rudare.exe\"/>\r\n"
    L"    <Item Name=\"update\"/>\r\n"       // in both groups: ends as a file
    L"    <Item Name=\"Config.ini\"/>\r\n"
    L"    <Item Name=\"config.INI\"/>\r\n"   // listed twice: the later spelling stays
    L"    <Item Name=\"壁纸.set\" optional=\"0x2\"/>\r\n"
    L"  </File>\r\n"
    L"  <Dir><Item Name=\"ignored\"/></Dir>\r\n"  // only the first group counts
    L"</RootDirFiles>\r\n";

TEST_F(RootDirListTest, LoadsBothGroupsIntoOneNameMap) {
    ASSERT_TRUE(list_.Load(Write(L"list.xml", kSample).c_str()));
    std::vector<std::string> expected = {
        "config.INI:0:0", "Locales:1:1", "provider:1:0", "rudare.exe:0:0",
        "update:0:0", "壁纸.set:0:2"};
    EXPECT_EQ(expected, Entries());

    UninstallRootDirItem item;
    EXPECT_FALSE(list_.GetAt(list_.GetCount(), &item));
    EXPECT_FALSE(list_.GetAt(-1, &item));
    EXPECT_FALSE(list_.GetAt(0, nullptr));
}

// The match is whole-name and case-insensitive: a trailing space, the name without its extension,
// a name from the ignored group and the empty name are not listed, and a null name is refused.
TEST_F(RootDirListTest, ContainsIgnoresCase) {
    ASSERT_TRUE(list_.Load(Write(L"list.xml", kSample).c_str()));
    struct Case {
        const wchar_t* name;
        bool listed;
    } cases[] = {
        {L"provider", true}, {L"PROVIDER", true}, {L"Provider", true}, {L"RUDARE.EXE", true},
        {L"config.ini", true}, {L"壁纸.SET", true}, {L"update", true}, {L"locales", true},
        {L"ignored", false}, {L"rudare", false}, {L"rudare.exe ", false}, {L"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.listed, list_.Contains(c.name)) << Narrow(c.name);
    EXPECT_FALSE(list_.Contains(nullptr));

    // Remove reports success for a name that was never listed too; the count drops from six to
    // five only for the entry that was there.
    EXPECT_TRUE(list_.Remove(L"RUDARE.exe"));
    EXPECT_FALSE(list_.Contains(L"rudare.exe"));
    EXPECT_TRUE(list_.Remove(L"never-listed"));
    EXPECT_EQ(5, list_.GetCount());
}

// A missing file, XML whose elements do not close, a null path and an empty path each fail, and
// the entries of the first load stay exactly as they were.
TEST_F(RootDirListTest, FailedLoadKeepsTheEntries) {
    ASSERT_TRUE(list_.Load(Write(L"list.xml", kSample).c_str()));
    std::vector<std::string> before = Entries();
    EXPECT_FALSE(list_.Load(dir_.Join(L"missing.xml").c_str()));
    EXPECT_FALSE(list_.Load(Write(L"broken.xml", L"<RootDirFiles><Dir></RootDirFiles>").c_str()));
    EXPECT_FALSE(list_.Load(nullptr));
    EXPECT_FALSE(list_.Load(L""));
    EXPECT_EQ(before, Entries());
}

// Every case loads into the same fixture list, so each successful Load replaces the entries before
// it: "no groups" follows a case with one entry and expects none. A 260-character name is dropped
// while 259 is kept, an Item without Name becomes an entry with an empty name, and a root other
// than RootDirFiles loads with no entries.
TEST_F(RootDirListTest, GroupShapes) {
    struct Case {
        const char* label;
        std::wstring body;
        std::vector<std::string> entries;
    } cases[] = {
        {"empty File group", L"<RootDirFiles><Dir><Item Name=\"a\"/></Dir><File></File></RootDirFiles>",
         {"a:1:0"}},
        {"no groups", L"<RootDirFiles/>", {}},
        {"Item without Name", L"<RootDirFiles><File><Item/><Item Name=\"b\"/></File></RootDirFiles>",
         {":0:0", "b:0:0"}},
        {"name of 260 characters", L"<RootDirFiles><File><Item Name=\"" + std::wstring(260, L'n') +
             L"\"/><Item Name=\"" + std::wstring(259, L'm') + L"\"/></File></RootDirFiles>",
         {std::string(259, 'm') + ":0:0"}},
        {"other root", L"<Other><Dir><Item Name=\"a\"/></Dir></Other>", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(list_.Load(Write(L"shape.xml", c.body).c_str()));
        EXPECT_EQ(c.entries, Entries());
    }
    // Here the empty name is an entry, so Contains finds it, unlike with the sample list.
    ASSERT_TRUE(list_.Load(Write(L"shape.xml", L"<RootDirFiles><File><Item/></File></RootDirFiles>").c_str()));
    EXPECT_TRUE(list_.Contains(L""));
}

// The bytes of a list file load as the file does; a failed load keeps the
// entries.
TEST_F(RootDirListTest, LoadsFromMemoryAsFromAFile) {
    // The same UTF-16 bytes Write would put on disk, so the entries from memory can be compared
    // with a list loaded from the file.
    const std::string bytes = Utf16Xml(kSample);
    ASSERT_TRUE(list_.LoadFromMemory(bytes.data(), bytes.size()));
    CUninstallRootDirList fromFile;
    ASSERT_TRUE(fromFile.Load(Write(L"list.xml", kSample).c_str()));
    EXPECT_EQ(Entries(fromFile), Entries());
    EXPECT_EQ(6, list_.GetCount());

    const std::string broken = Utf16Xml(L"<RootDirFiles><Dir></RootDirFiles>");
    EXPECT_FALSE(list_.LoadFromMemory(broken.data(), broken.size()));
    EXPECT_FALSE(list_.LoadFromMemory(bytes.data(), 0));
    EXPECT_FALSE(list_.LoadFromMemory(nullptr, bytes.size()));
    EXPECT_EQ(Entries(fromFile), Entries());
}

// Reads resource 1 of type ROOTDIRLIST from the test executable itself; resource 2 fails and the
// three entries stay. The watcher starts before either load, and ChangesSoFar must succeed with an
// empty report.
TEST_F(RootDirListTest, LoadFromResourceWritesNothingToTheTemporaryFolder) {
    WatchedTemporaryFolder userTemp;
    ASSERT_TRUE(userTemp.IsWatching());
    HINSTANCE self = ::GetModuleHandleW(nullptr);
    EXPECT_TRUE(list_.LoadFromResource(self, MAKEINTRESOURCEW(1), L"ROOTDIRLIST"));
    EXPECT_EQ((std::vector<std::string>{"locales:1:0", "rudare.exe:0:0", "配置.ini:0:0"}), Entries());
    EXPECT_FALSE(list_.LoadFromResource(self, MAKEINTRESOURCEW(2), L"ROOTDIRLIST"));
    EXPECT_EQ(3, list_.GetCount());

    std::string changes;
    ASSERT_TRUE(userTemp.ChangesSoFar(&changes)) << changes;
    EXPECT_EQ("", changes);
}

}  // namespace
