// The XML layer over the real MSXML DOM: path lookup, attribute reads and
// their defaults, the integer form, and what a failed load leaves, for
// documents read from files and from memory.
#include "config/xml_archive.h"

#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"
#include "xml_test_files.h"

using testing_support::Narrow;
using testing_support::ScopedTempDir;
using testing_support::WriteFileBytes;

namespace {

// ParseXmlInt skips only blanks and tabs. Hex is chosen only for a "0x"/"0X" prefix in text of 3
// to 10 characters, and its 32 bits are read as a signed int, so 0xFFFFFFFF gives -1. Otherwise
// the text is read as decimal up to the first non-digit, clamped to INT_MIN..INT_MAX. A null
// pointer gives 0.
TEST(ParseXmlIntTest, DecimalAndHexadecimalForms) {
    struct Case {
        const wchar_t* text;
        int expected;
    } cases[] = {
        {L"", 0},
        {L"   ", 0},
        {L"42", 42},
        {L"  \t 42", 42},
        {L"-7", -7},
        {L"+7", 7},
        {L"12ab", 12},
        {L"abc", 0},
        {L"0x10", 16},
        {L"0X1f", 31},
        {L" 0x10", 16},          // blanks before the prefix are skipped
        {L"0x", 0},              // two characters: decimal, stops at "x"
        {L"0x ", 0},             // three characters: hexadecimal without digits
        {L"0x1G", 1},            // stops at the first non-hex digit
        {L"0x00000001", 1},      // ten characters: still hexadecimal
        {L"0xFFFFFFFF", -1},     // all 32 bits
        {L"0x123456789", 0},     // eleven characters: decimal, stops at "x"
        {L"-0x10", 0},           // a sign makes it decimal
        {L"99999999999", INT_MAX},
        {L"-99999999999", INT_MIN},
        {L"\n5", 0},             // only blanks and tabs are skipped
    };
    // Narrow puts the failing input into the message, since a table loop otherwise gives no hint
    // of which case failed.
    for (const Case& c : cases) EXPECT_EQ(c.expected, ParseXmlInt(c.text)) << Narrow(c.text);
    EXPECT_EQ(0, ParseXmlInt(nullptr));
}

// Where a document is read from: a file, or memory holding the same bytes.
enum class Source { kFile, kMemory };

// Parameterised on Source, so every TEST_P runs twice, once on a file and once on memory holding
// the very same bytes.
class XmlArchiveTest : public testing::TestWithParam<Source> {
protected:
    void SetUp() override {
        path_ = dir_.Join(L"doc.xml");
        // The shape is chosen for path rules: one Program sits inside Wrapper ahead of a direct
        // one, two Sec elements each hold X children, and Empty holds only whitespace.
        bytes_ = Utf16Xml(
            L"<Setup>\r\n"
            L"  <Main Version=\"1.2\" Count=\"0x10\" Blank=\"\" Spaced=\"  42\" Name=\"壁纸\"/>\r\n"
            L"  <Group>\r\n"
            L"    <Wrapper><Program Name=\"deep\"/></Wrapper>\r\n"
            L"    <Program Name=\"flat\"/>\r\n"
            L"  </Group>\r\n"
            L"  <Empty>\r\n  </Empty>\r\n"
            L"  <Sec><X n=\"1\"/></Sec>\r\n"
            L"  <Sec><X n=\"2\"/><X n=\"3\"/></Sec>\r\n"
            L"</Setup>\r\n");
        ASSERT_TRUE(WriteFileBytes(path_, bytes_));
        // An ASSERT failure here stops the test body from running at all.
        ASSERT_EQ(S_OK, Open(archive_));
        ASSERT_TRUE(archive_.IsLoaded());
    }

    HRESULT Open(CXMLArchive& archive) const {
        // The size passed is the full byte count, byte-order mark included.
        return GetParam() == Source::kFile ? archive.Open(path_.c_str())
                                           : archive.OpenMemory(bytes_.data(), bytes_.size());
    }

    std::wstring FirstName(const CXMLArchiveItemList& list, const wchar_t* attribute) {
        std::wstring value;
        // The return value is ignored; a missing attribute gives an empty string.
        list.GetItem(0).GetAttributeString(attribute, &value);
        return value;
    }

    // Declared before archive_, so COM is initialised before the archive is built and
    // uninitialised only after it is destroyed, because members are destroyed in reverse order.
    ScopedCom com_;
    ScopedTempDir dir_{L"xml"};
    std::wstring path_;
    std::string bytes_;
    CXMLArchive archive_;
};

INSTANTIATE_TEST_SUITE_P(Sources, XmlArchiveTest, testing::Values(Source::kFile, Source::kMemory),
                         [](const testing::TestParamInfo<Source>& info) {
                             // Instances are named ".../File" and ".../Memory".
                             return std::string(info.param == Source::kFile ? "File" : "Memory");
                         });

// Per the table, the first component picks the first matching element at any depth. Each later one
// is matched at any depth beneath it, which is why "Setup/X" finds all three X elements but
// "Sec/X" finds one. A single component finds nothing, and paths longer than 2048 characters fail
// even when the extra characters are only separators.
TEST_P(XmlArchiveTest, PathLookup) {
    struct Case {
        std::wstring path;
        long count;
        const wchar_t* attribute;  // read from the first element
        const wchar_t* first;
    } cases[] = {
        {L"Setup/Main", 1, L"Version", L"1.2"},
        {L"Setup/Group/Program", 2, L"Name", L"deep"},    // any depth, document order
        {L"Setup\\Group\\Program", 2, L"Name", L"deep"},  // either separator
        {L"Setup//Main", 1, L"Version", L"1.2"},          // empty components are skipped
        {L"Group/Program", 2, L"Name", L"deep"},          // the first component need not be the root
        {L"Sec/X", 1, L"n", L"1"},                        // only the first Sec counts
        {L"Setup/X", 3, L"n", L"1"},
        {L"Setup/Sec/X", 1, L"n", L"1"},
        {L"Setup/Empty/Program", 0, nullptr, nullptr},
        {L"Setup/Main/Nothing", 0, nullptr, nullptr},
        {L"Nowhere/Main", 0, nullptr, nullptr},
        {L"setup/main", 0, nullptr, nullptr},             // names match exactly
        {L"Setup", 0, nullptr, nullptr},                  // one component
        {L"", 0, nullptr, nullptr},
        {L"/", 0, nullptr, nullptr},
        {L"Setup/Main" + std::wstring(2048 - 10, L'/'), 1, L"Version", L"1.2"},  // 2048 characters
        {L"Setup/Main" + std::wstring(2049 - 10, L'/'), 0, nullptr, nullptr},    // 2049 characters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.path.substr(0, 40)));
        CXMLArchiveItemList list = archive_.GetItemList(c.path.c_str());
        EXPECT_EQ(c.count, list.GetCount());
        if (c.first) {
            EXPECT_EQ(c.first, FirstName(list, c.attribute));
        }
        // GetItem on a path is valid exactly when the list for that path is non-empty.
        EXPECT_EQ(c.count > 0, archive_.GetItem(c.path.c_str()).IsValid());
    }
    EXPECT_EQ(0, archive_.GetItemList(nullptr).GetCount());
}

TEST_P(XmlArchiveTest, ListItemsAndChildLists) {
    CXMLArchiveItemList groups = archive_.GetItemList(L"Setup/Group");
    ASSERT_EQ(1, groups.GetCount());
    // Indexes outside 0..count-1, negative ones included, give an invalid item rather than
    // failing.
    EXPECT_FALSE(groups.GetItem(-1).IsValid());
    EXPECT_FALSE(groups.GetItem(1).IsValid());

    // GetChildList searches beneath item 0 at any depth, in document order, so the Program inside
    // Wrapper comes first.
    CXMLArchiveItemList programs = groups.GetChildList(0, L"Program");
    ASSERT_EQ(2, programs.GetCount());
    std::wstring name;
    programs.GetItem(1).GetAttributeString(L"Name", &name);
    EXPECT_EQ(L"flat", name);
    EXPECT_EQ(0, programs.GetChildList(0, L"Program").GetCount());
    EXPECT_EQ(0, groups.GetChildList(1, L"Program").GetCount());
    // A bad index, or an empty or null name, gives an empty list.
    EXPECT_EQ(0, groups.GetChildList(0, L"").GetCount());
    EXPECT_EQ(0, groups.GetChildList(0, nullptr).GetCount());

    // Depth counts the ancestors: the nested Program sits one level deeper.
    CXMLArchiveItem group = groups.GetItem(0);
    EXPECT_EQ(group.GetDepth() + 2, programs.GetItem(0).GetDepth());
    EXPECT_EQ(group.GetDepth() + 1, programs.GetItem(1).GetDepth());
}

TEST_P(XmlArchiveTest, AttributeReadsAndDefaults) {
    CXMLArchiveItem main = archive_.GetItem(L"Setup/Main");
    ASSERT_TRUE(main.IsValid());

    std::wstring text = L"stale";
    // Present attributes return 1 and overwrite the output, even with an empty value. Missing ones
    // return 0 and write the default, which is an empty string when none is given.
    EXPECT_EQ(1, main.GetAttributeString(L"Version", &text, L"dflt"));
    EXPECT_EQ(L"1.2", text);
    EXPECT_EQ(1, main.GetAttributeString(L"Name", &text));
    EXPECT_EQ(L"壁纸", text);
    EXPECT_EQ(1, main.GetAttributeString(L"Blank", &text, L"dflt"));
    EXPECT_EQ(L"", text);
    EXPECT_EQ(0, main.GetAttributeString(L"Missing", &text, L"dflt"));
    EXPECT_EQ(L"dflt", text);
    EXPECT_EQ(0, main.GetAttributeString(L"Missing", &text));
    EXPECT_EQ(L"", text);
    EXPECT_EQ(0, main.GetAttributeString(L"version", &text, L"dflt"));  // names match exactly

    struct IntCase {
        const wchar_t* name;
        int result;
        int value;
    } ints[] = {
        {L"Count", 1, 16},
        {L"Spaced", 1, 42},
        {L"Blank", 1, 0},      // present but empty: 0, not the default
        {L"Version", 1, 1},    // "1.2" stops at the dot
        {L"Missing", 0, -5},   // the default stays
    };
    for (const IntCase& c : ints) {
        int value = 1234;
        EXPECT_EQ(c.result, main.GetAttributeInt(c.name, &value, -5)) << Narrow(c.name);
        EXPECT_EQ(c.value, value) << Narrow(c.name);
    }

    VARIANT value;
    // A missing attribute still returns true, with VT_NULL. Only the BSTR result needs
    // VariantClear.
    EXPECT_TRUE(main.GetAttribute(L"Missing", &value));  // answered, as null
    EXPECT_EQ(VT_NULL, value.vt);
    EXPECT_TRUE(main.GetAttribute(L"Version", &value));
    EXPECT_EQ(VT_BSTR, value.vt);
    ::VariantClear(&value);
    // An empty or null name returns false.
    EXPECT_FALSE(main.GetAttribute(L"", &value));
    EXPECT_FALSE(main.GetAttribute(nullptr, &value));
}

TEST_P(XmlArchiveTest, TheEmptyItemAnswersWithDefaults) {
    // Empty() is an invalid item whose reads return 0 or false and write their defaults. An empty
    // list's GetItem(0) is invalid too.
    const CXMLArchiveItem& empty = CXMLArchiveItem::Empty();
    EXPECT_FALSE(empty.IsValid());
    EXPECT_FALSE(archive_.GetItem(L"Setup/Nothing").IsValid());
    std::wstring text;
    EXPECT_EQ(0, empty.GetAttributeString(L"Version", &text, L"dflt"));
    EXPECT_EQ(L"dflt", text);
    int value = 0;
    EXPECT_EQ(0, empty.GetAttributeInt(L"Count", &value, 7));
    EXPECT_EQ(7, value);
    VARIANT variant;
    EXPECT_FALSE(empty.GetAttribute(L"Version", &variant));
    EXPECT_EQ(0, CXMLArchiveItemList::Empty().GetCount());
    EXPECT_FALSE(CXMLArchiveItemList::Empty().GetItem(0).IsValid());
}

// The item and list are assigned from an archive that goes out of scope before they are read, so
// each must hold its own reference to the document.
TEST_P(XmlArchiveTest, CopiesKeepTheDocumentAlive) {
    CXMLArchiveItem item;
    CXMLArchiveItemList list;
    {
        CXMLArchive other;
        ASSERT_EQ(S_OK, Open(other));
        item = other.GetItem(L"Setup/Main");
        list = other.GetItemList(L"Setup/Group/Program");
    }
    std::wstring text;
    EXPECT_EQ(1, item.GetAttributeString(L"Version", &text));
    EXPECT_EQ(L"1.2", text);
    CXMLArchiveItem copy = item;
    EXPECT_EQ(1, copy.GetAttributeString(L"Version", &text));
    EXPECT_EQ(L"deep", FirstName(list, L"Name"));
}

TEST(XmlArchiveOpenTest, FailedLoadsLeaveNoDocument) {
    ScopedCom com;
    ScopedTempDir dir(L"xmlopen");
    ASSERT_TRUE(WriteUtf16Xml(dir.Join(L"good.xml"), L"<Setup><Main Version=\"1\"/></Setup>"));
    ASSERT_TRUE(WriteUtf16Xml(dir.Join(L"broken.xml"), L"<Setup><Main Version=\"1\"></Setup>"));
    ASSERT_TRUE(WriteUtf8Xml(dir.Join(L"utf8.xml"), L"<Setup><Main Version=\"卸载\"/></Setup>"));
    ASSERT_TRUE(testing_support::WriteFileBytes(dir.Join(L"empty.xml"), ""));

    struct Case {
        std::wstring path;
        HRESULT result;
    } cases[] = {
        {dir.Join(L"missing.xml"), E_FAIL},
        {dir.Join(L"broken.xml"), E_FAIL},
        {dir.Join(L"empty.xml"), E_FAIL},
        {dir.Path(), E_FAIL},  // a folder
        {L"", E_FAIL},
    };
    // Each case first loads good.xml, so a failed Open is seen to drop the earlier document. Every
    // failure, whether a missing, malformed, empty, folder or empty path, reports E_FAIL.
    for (const Case& c : cases) {
        CXMLArchive archive;
        ASSERT_EQ(S_OK, archive.Open(dir.Join(L"good.xml").c_str()));
        EXPECT_EQ(c.result, archive.Open(c.path.c_str())) << Narrow(c.path);
        EXPECT_FALSE(archive.IsLoaded()) << Narrow(c.path);  // the earlier document is gone
        EXPECT_EQ(0, archive.GetItemList(L"Setup/Main").GetCount());
    }

    CXMLArchive archive;
    // The UTF-8 file's encoding declaration is honoured, giving the same wide text as the UTF-16
    // form.
    ASSERT_EQ(S_OK, archive.Open(dir.Join(L"utf8.xml").c_str()));
    std::wstring text;
    archive.GetItem(L"Setup/Main").GetAttributeString(L"Version", &text);
    EXPECT_EQ(L"卸载", text);
}

// The bytes decide the encoding, as they do for a file; the document keeps
// no reference to them.
TEST(XmlArchiveOpenTest, MemoryIsReadAsAFileOfTheSameBytes) {
    ScopedCom com;
    const std::wstring body = L"<Setup><Main Version=\"卸载\"/></Setup>";
    struct Case {
        const char* label;
        std::string bytes;
        HRESULT result;
        const wchar_t* version;
    } const cases[] = {
        {"UTF-16 with a byte-order mark", Utf16Xml(body), S_OK, L"卸载"},
        {"UTF-8", Utf8Xml(body), S_OK, L"卸载"},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + Utf8Xml(body), S_OK, L"卸载"},
        {"not well-formed", Utf16Xml(L"<Setup><Main Version=\"1\"></Setup>"), E_FAIL, nullptr},
        {"no bytes", "", E_FAIL, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CXMLArchive archive;
        // A valid document is loaded first, so the failure cases show it is discarded.
        ASSERT_EQ(S_OK, archive.OpenMemory(cases[0].bytes.data(), cases[0].bytes.size()));
        std::string bytes = c.bytes;
        EXPECT_EQ(c.result, archive.OpenMemory(bytes.data(), bytes.size()));
        // The buffer is zeroed before any read, so a correct version afterwards shows the loaded
        // document does not depend on these bytes.
        bytes.assign(bytes.size(), '\0');
        EXPECT_EQ(c.result == S_OK, archive.IsLoaded());  // a failure leaves no earlier document
        std::wstring version = L"none";
        archive.GetItem(L"Setup/Main").GetAttributeString(L"Version", &version, L"none");
        EXPECT_EQ(c.version ? c.version : L"none", version);
    }
    CXMLArchive archive;
    // A null buffer with a non-zero size fails, and nothing is loaded.
    EXPECT_EQ(E_FAIL, archive.OpenMemory(nullptr, 16));
    EXPECT_FALSE(archive.IsLoaded());
}

// The defaults are the opposite of what is expected, so a thread that never wrote its outcome
// fails the test.
struct OpenOutcome {
    HRESULT result = S_OK;
    bool loaded = true;
};

// Runs on a thread that never calls CoInitialize. Expecting CO_E_NOTINITIALIZED rather than E_FAIL
// shows the failure comes before the file path or the bytes are looked at.
DWORD WINAPI OpenWithoutCom(void* context) {
    auto* out = static_cast<OpenOutcome*>(context);
    CXMLArchive archive;
    out[0].result = archive.Open(L"C:\\nothing.xml");
    out[0].loaded = archive.IsLoaded();
    const char bytes[] = "<Setup/>";
    out[1].result = archive.OpenMemory(bytes, sizeof(bytes) - 1);
    out[1].loaded = archive.IsLoaded();
    return 0;
}

TEST(XmlArchiveOpenTest, WithoutComTheDomCannotBeCreated) {
    // A thread that never initialised COM; a file and memory alike.
    OpenOutcome outcomes[2];
    // The outcomes array is the thread's context. Waiting with INFINITE before reading it makes
    // sure both entries have been written.
    HANDLE thread = ::CreateThread(nullptr, 0, OpenWithoutCom, outcomes, 0, nullptr);
    ASSERT_TRUE(thread);
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
    for (const OpenOutcome& outcome : outcomes) {
        EXPECT_EQ(CO_E_NOTINITIALIZED, outcome.result);
        EXPECT_FALSE(outcome.loaded);
    }
}

}  // namespace
