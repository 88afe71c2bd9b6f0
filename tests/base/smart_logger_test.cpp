/*
 * Drives CSmartLogger through SetLogFile, AddLine and Flush and compares the file's bytes with
 * regular expressions built from a timestamp, a banner and one pattern per line. Each logger
 * writes its banner before its first line and appends to an existing log. Lines wait in a queue
 * until Flush, or until more than 100 are pending. AddLine returns the count still pending and
 * Flush returns 1 once lines reach the file. Parameterised suites cover existing logs of edge
 * sizes and what another program does to a log the logger holds open. The WriteLog tests point the
 * process-wide g_SmartLogger at the fixture's file for each test.
 */
#include "base/smart_logger.h"

#include <windows.h>
#include <winioctl.h>

#include <cctype>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

using namespace testing_support;

namespace {

// Matches a prefix such as "2024-01-31 09:05:00 " by digit counts only, so the test never depends
// on the clock.
const char kStamp[] = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} )";

std::string BannerPattern() {
    // The banner's leading line feeds are written as CR CR LF, and its closing line feed as CR LF.
    return std::string(R"(\r\r\n================== Start Log:)") + kStamp + R"( ==================\r\n)";
}

std::string LinePattern(const std::string& message) { return std::string(kStamp) + message + R"(\r\n)"; }

// regex_match must cover the whole text, so any extra byte, such as a second banner or a stray
// line feed, fails the test.
bool Matches(const std::string& text, const std::string& pattern) {
    return std::regex_match(text, std::regex(pattern));
}

// Makes a file of the given size without writing its data (sparse where the
// file system allows).
bool MakeFileOfSize(const std::wstring& path, LONGLONG size) {
    // CREATE_ALWAYS truncates any earlier file, so the size that results is exactly the one asked
    // for.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD returned = 0;
    ::DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER position;
    position.QuadPart = size;
    // Setting the end of file at the moved pointer sets the size without writing any data.
    bool ok = ::SetFilePointerEx(file, position, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
    ::CloseHandle(file);
    return ok;
}

class SmartLoggerTest : public ::testing::Test {
protected:
    // gtest builds a new fixture for each test, so every test gets its own empty folder and log
    // path.
    ScopedTempDir dir{L"log"};
    std::wstring path = dir.Join(L"test.log");
};

TEST_F(SmartLoggerTest, FirstWriteOfAProcessStartsWithTheBannerThenOnlyLines) {
    CSmartLogger logger;
    logger.SetLogFile(path.c_str());
    logger.AddLine(L"first");
    EXPECT_EQ(1, logger.Flush());
    logger.AddLine(L"second");
    EXPECT_EQ(1, logger.Flush());

    // Line feeds reach the disk as CR LF; the banner's own "\r\n" start
    // therefore becomes CR CR LF.
    EXPECT_TRUE(Matches(ReadFileBytes(path), BannerPattern() + LinePattern("first") + LinePattern("second")))
        << ReadFileBytes(path);
}

TEST_F(SmartLoggerTest, EachProcessAppendsWithItsOwnBanner) {
    {
        CSmartLogger firstStage;
        firstStage.SetLogFile(path.c_str());
        firstStage.AddLine(L"first stage");
        firstStage.Flush();
    }
    CSmartLogger secondStage;
    secondStage.SetLogFile(path.c_str());
    secondStage.AddLine(L"second stage");
    secondStage.Flush();

    EXPECT_TRUE(Matches(ReadFileBytes(path), BannerPattern() + LinePattern("first stage") + BannerPattern() +
                                                 LinePattern("second stage")))
        << ReadFileBytes(path);
}

TEST_F(SmartLoggerTest, AMessageEndingInALineFeedGetsNoSecondOne) {
    CSmartLogger logger;
    logger.SetLogFile(path.c_str());
    logger.AddLine(L"ends here\n");
    logger.Flush();
    EXPECT_TRUE(Matches(ReadFileBytes(path), BannerPattern() + LinePattern("ends here"))) << ReadFileBytes(path);
}

TEST_F(SmartLoggerTest, ChineseTextIsStoredInCodePage936) {
    CSmartLogger logger;
    logger.SetLogFile(path.c_str());
    logger.AddLine(L"\u5378\u8f7d\u5b8c\u6210");  // 卸载完成
    logger.Flush();
    std::string bytes = ReadFileBytes(path);
    EXPECT_NE(std::string::npos, bytes.find("\xd0\xb6\xd4\xd8\xcd\xea\xb3\xc9\r\n")) << bytes;
}

TEST_F(SmartLoggerTest, NothingIsWrittenBeforeThePathIsSetAndQueuedLinesWait) {
    CSmartLogger logger;
    EXPECT_EQ(1, logger.AddLine(L"early one"));
    EXPECT_EQ(2, logger.AddLine(L"early two"));
    // With no path set, Flush writes nothing, returns 0 and keeps both lines for later.
    EXPECT_EQ(0, logger.Flush());
    logger.SetLogFile(path.c_str());
    // The lines queued before the path was set are written under a single banner, in the order
    // they were added.
    EXPECT_EQ(1, logger.Flush());
    EXPECT_TRUE(Matches(ReadFileBytes(path), BannerPattern() + LinePattern("early one") + LinePattern("early two")))
        << ReadFileBytes(path);
}

TEST_F(SmartLoggerTest, MoreThanAHundredPendingLinesAreWrittenAtOnce) {
    CSmartLogger logger;
    logger.SetLogFile(path.c_str());
    for (int i = 0; i < 100; ++i) logger.AddLine(L"queued");
    // After 100 lines nothing is on disk; the check fails if the logger wrote early.
    EXPECT_FALSE(FileExists(path));
    // The 101st line makes the queue write at once, and AddLine then reports 0 pending.
    EXPECT_EQ(0, logger.AddLine(L"the 101st"));
    std::string bytes = ReadFileBytes(path);
    EXPECT_NE(std::string::npos, bytes.find("the 101st\r\n"));
}

TEST_F(SmartLoggerTest, AFolderThatCannotBeCreatedLosesTheLineQuietly) {
    // A file stands where the log's folder would have to be.
    ASSERT_TRUE(WriteFileBytes(dir.Join(L"blocker"), "x"));
    std::wstring unreachable = dir.Join(L"blocker\\sub\\test.log");
    CSmartLogger logger;
    logger.SetLogFile(unreachable.c_str());
    logger.AddLine(L"lost");
    EXPECT_EQ(0, logger.Flush());
    EXPECT_FALSE(FileExists(unreachable));
    // A count of 1 shows the failed line was dropped rather than kept to be written later.
    EXPECT_EQ(1, logger.AddLine(L"next")) << "the lost line must not stay pending";
}

TEST_F(SmartLoggerTest, MissingFoldersOfTheLogAreCreated) {
    std::wstring deep = dir.Join(L"a\\b\\c\\test.log");
    CSmartLogger logger;
    logger.SetLogFile(deep.c_str());
    logger.AddLine(L"deep");
    EXPECT_EQ(1, logger.Flush());
    EXPECT_NE(std::string::npos, ReadFileBytes(deep).find("deep\r\n"));
}

struct ExistingLogCase {
    const char* name;
    LONGLONG size;
    bool deleted;
};

class SmartLoggerExistingFileTest : public SmartLoggerTest, public ::testing::WithParamInterface<ExistingLogCase> {};

TEST_P(SmartLoggerExistingFileTest, SetLogFileDeletesOnlyAnOversizedLog) {
    const ExistingLogCase& c = GetParam();
    // The file is sparse, so even the over-1 GiB case costs almost no disk space.
    ASSERT_TRUE(MakeFileOfSize(path, c.size));
    CSmartLogger logger;
    logger.SetLogFile(path.c_str());
    // The boundary is strict: a file of exactly kMaxFileBytes is kept and appended to, and only
    // one byte more makes SetLogFile delete it.
    if (c.deleted) {
        EXPECT_FALSE(FileExists(path));
    } else {
        EXPECT_EQ(c.size, FileSize(path));
        logger.AddLine(L"appended");
        logger.Flush();
        EXPECT_GT(FileSize(path), c.size) << "the existing log is appended to";
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, SmartLoggerExistingFileTest,
                         ::testing::Values(ExistingLogCase{"small", 5, false},
                                           ExistingLogCase{"exactly1GiB", CSmartLogger::kMaxFileBytes, false},
                                           ExistingLogCase{"over1GiB", CSmartLogger::kMaxFileBytes + 1, true}),
                         [](const ::testing::TestParamInfo<ExistingLogCase>& info) { return info.param.name; });

TEST_F(SmartLoggerTest, AnExistingSmallLogKeepsItsContent) {
    ASSERT_TRUE(WriteFileBytes(path, "old line\r\n"));
    CSmartLogger logger;
    logger.SetLogFile(path.c_str());
    logger.AddLine(L"new line");
    logger.Flush();
    // The old bytes stay in place, followed by this logger's banner and its line.
    EXPECT_TRUE(Matches(ReadFileBytes(path), "old line\\r\\n" + BannerPattern() + LinePattern("new line")));
}

// The log's folder is the user's: a link put at the log's path must not make
// the elevated program append to or delete the file it names. The links are
// Unix links in the prefix (make_links.sh), which Wine follows as Windows
// follows symbolic links.
TEST(SmartLoggerLinkTest, ALinkAtThePathIsNeitherAppendedToNorDeleted) {
    // The links under this root are made outside the test, before it runs; the test only checks
    // that their folders exist.
    const std::wstring root = L"C:\\vorud-links\\log";
    const struct {
        const char* name;
        const wchar_t* folder;
        const wchar_t* target;  // what the link names, in "outside"
    } cases[] = {
        {"a symbolic link", L"linked", L"linked.txt"},
        {"a link to a file that does not exist", L"dangling", L"missing.txt"},
        {"a hard link", L"hard", L"hard.txt"},
        {"a link to an oversized file", L"oversized", L"oversized.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::wstring target = root + L"\\outside\\" + c.target;
        const std::wstring link = root + L"\\" + c.folder + L"\\vorud_uninst.log";
        ASSERT_TRUE(FileExists(root + L"\\" + c.folder)) << "made by make_links.sh";
        // A negative size stands for a target that cannot be measured, as with the dangling link;
        // such a target is only checked for unchanged size.
        const LONGLONG size = FileSize(target);
        // Only small targets are read whole, so the oversized one is compared by size alone.
        const std::string bytes = size >= 0 && size < 4096 ? ReadFileBytes(target) : std::string();
        {
            CSmartLogger logger;
            logger.SetLogFile(link.c_str());
            logger.AddLine(L"elevated line");
            // Flush returns 0: the logger refuses to write through the link.
            EXPECT_EQ(0, logger.Flush());
            EXPECT_EQ(1, logger.AddLine(L"next")) << "the refused line does not stay pending";
            EXPECT_EQ(0, logger.Flush());
        }
        // The target must keep its size, so it was neither appended to nor deleted, even where it
        // is oversized.
        EXPECT_EQ(size, FileSize(target));
        if (size >= 0 && size < 4096) {
            EXPECT_EQ(bytes, ReadFileBytes(target));
        }
    }
}

TEST_F(SmartLoggerTest, LinesOfConcurrentThreadsAreWrittenWhole) {
    CSmartLogger logger;
    logger.SetLogFile(path.c_str());
    const int threads = 4, lines = 50;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&logger, t] {
            // Each thread's line carries its number and 100 copies of its own letter, so bytes
            // torn or mixed between threads break the match below.
            std::wstring message = L"thread " + std::to_wstring(t) + L" " + std::wstring(100, L'a' + t);
            for (int i = 0; i < lines; ++i) {
                logger.AddLine(message.c_str());
                logger.Flush();
            }
        });
    }
    for (std::thread& worker : workers) worker.join();

    std::string bytes = ReadFileBytes(path);
    std::regex line(std::string(kStamp) + R"(thread (\d) ([a-z]{100})\r\n)");
    int count = 0;
    for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), line); it != std::sregex_iterator(); ++it) {
        int t = std::stoi((*it)[1].str());
        // The letters must belong to the thread named in the same line; 'a' plus the digit gives
        // the expected letter.
        EXPECT_EQ(std::string(100, static_cast<char>('a' + t)), (*it)[2].str());
        ++count;
    }
    // 4 threads times 50 lines makes 200 whole lines; a torn line does not match and lowers the
    // count.
    EXPECT_EQ(threads * lines, count);
}

// What another program may do to the log between two lines while the
// logger holds it open, and where the lines end up: a deleted log is made
// afresh at the path, a renamed one keeps taking the lines under its new
// name (the logger looks no path up per line).
struct OtherProgramCase {
    const char* name;
    // Acts on the log at path; renamed is a free name beside it.
    bool (*act)(const std::wstring& path, const std::wstring& renamed);
    // Patterns use the letters that expand, further down, turns into regular expressions.
    const char* atPath;     // the pattern of the file at the path after the second line; null: no file
    const char* inRenamed;  // the same for the renamed file; null: not looked at
};

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The viewer leaves out FILE_SHARE_DELETE; it succeeds only if it can open the held log and read
// at least one byte.
bool ReadWhileHeld(const std::wstring& path, const std::wstring&) {
    // A viewer that lets others go on writing.
    HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char buffer[16];
    DWORD read = 0;
    bool ok = ::ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0;
    ::CloseHandle(file);
    return ok;
}

bool AppendOwnLine(const std::wstring& path, const std::wstring&) {
    // FILE_APPEND_DATA makes the write land at the current end, after the logger's first line.
    HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // 7 is the byte length of "other\r\n".
    bool ok = ::WriteFile(file, "other\r\n", 7, &written, nullptr) != FALSE;
    ::CloseHandle(file);
    return ok;
}

bool DeleteAsCurrentWindowsDoes(const std::wstring& path, const std::wstring&) {
    // DeleteFileW of current Windows: the name goes at once, open handles
    // keep an unlinked file.
    HANDLE file = ::CreateFileW(path.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    struct {
        DWORD flags;
    } disposition = {0x1 | 0x2};  // FILE_DISPOSITION_DELETE | FILE_DISPOSITION_POSIX_SEMANTICS
    bool ok = ::SetFileInformationByHandle(file, static_cast<FILE_INFO_BY_HANDLE_CLASS>(21),  // FileDispositionInfoEx
                                           &disposition, sizeof(disposition)) != FALSE;
    ::CloseHandle(file);
    // The action counts as done only once the name has gone from the folder, while the logger's
    // handle is still open.
    return ok && !FileExists(path);
}

bool Rename(const std::wstring& path, const std::wstring& renamed) {
    return ::MoveFileW(path.c_str(), renamed.c_str()) != FALSE;
}

bool RenameAndPutAnotherFile(const std::wstring& path, const std::wstring& renamed) {
    // The new file is put at the old path only after the rename has succeeded.
    return Rename(path, renamed) && WriteFileBytes(path, "x\r\n");
}

class SmartLoggerOtherProgramTest : public SmartLoggerTest, public ::testing::WithParamInterface<OtherProgramCase> {};

TEST_P(SmartLoggerOtherProgramTest, EveryLineLandsInTheFileAtThePath) {
    const OtherProgramCase& c = GetParam();
    const std::wstring renamed = dir.Join(L"renamed.log");
    CSmartLogger logger;
    logger.SetLogFile(path.c_str());
    logger.AddLine(L"first");
    ASSERT_EQ(1, logger.Flush());
    // On disk the moment the call returns, the handle still held.
    ASSERT_TRUE(Matches(ReadFileBytes(path), BannerPattern() + LinePattern("first")));

    // A false result means the action itself failed, so the case stops here.
    ASSERT_TRUE(c.act(path, renamed)) << c.name;
    logger.AddLine(L"second");
    // Flush must still report a write for every action, including a deleted or renamed log.
    ASSERT_EQ(1, logger.Flush());

    // Letters outside the five listed are skipped, so a pattern may only contain B, 1, 2, o and x.
    auto expand = [](const char* pattern) {
        std::string text;
        for (const char* p = pattern; *p; ++p) {
            if (*p == 'B')
                text += BannerPattern();
            else if (*p == '1')
                text += LinePattern("first");
            else if (*p == '2')
                text += LinePattern("second");
            else if (*p == 'o')
                text += R"(other\r\n)";
            else if (*p == 'x')
                text += R"(x\r\n)";
        }
        return text;
    };
    // A null atPath means no file may exist at the path after the second line.
    if (c.atPath) {
        EXPECT_TRUE(Matches(ReadFileBytes(path), expand(c.atPath))) << ReadFileBytes(path);
    } else {
        EXPECT_FALSE(FileExists(path));
    }
    if (c.inRenamed) {
        EXPECT_TRUE(Matches(ReadFileBytes(renamed), expand(c.inRenamed))) << ReadFileBytes(renamed);
    }
}

// In the "deletes" case the file at the path holds only the second line, with no new banner,
// because this logger has already written its banner.
INSTANTIATE_TEST_SUITE_P(
    Actions, SmartLoggerOtherProgramTest,
    // Patterns: B the banner, 1 and 2 the two lines, o the other program's
    // line, x the other program's file.
    ::testing::Values(OtherProgramCase{"reads", &ReadWhileHeld, "B12", nullptr},
                      OtherProgramCase{"appends", &AppendOwnLine, "B1o2", nullptr},
                      OtherProgramCase{"deletes", &DeleteAsCurrentWindowsDoes, "2", nullptr},
                      OtherProgramCase{"renames", &Rename, nullptr, "B12"},
                      OtherProgramCase{"renames and puts another file there", &RenameAndPutAnotherFile, "x",
                                       "B12"}),
    [](const ::testing::TestParamInfo<OtherProgramCase>& info) {
        // Test names may not contain spaces, so only letters and digits of the case name are kept.
        std::string name;
        for (const char* c = info.param.name; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        return name;
    });

// Both loggers hold the file at once; each writes its own banner before its first line, and later
// lines follow in the order of the Flush calls.
TEST_F(SmartLoggerTest, BothStagesAppendToOneFileWhileBothHoldIt) {
    CSmartLogger firstStage, secondStage;
    firstStage.SetLogFile(path.c_str());
    secondStage.SetLogFile(path.c_str());
    firstStage.AddLine(L"first stage 1");
    firstStage.Flush();
    secondStage.AddLine(L"second stage 1");
    secondStage.Flush();
    firstStage.AddLine(L"first stage 2");
    firstStage.Flush();
    secondStage.AddLine(L"second stage 2");
    secondStage.Flush();
    EXPECT_TRUE(Matches(ReadFileBytes(path), BannerPattern() + LinePattern("first stage 1") + BannerPattern() +
                                                 LinePattern("second stage 1") + LinePattern("first stage 2") +
                                                 LinePattern("second stage 2")))
        << ReadFileBytes(path);
}

// WriteLog goes through the process's logger.
class WriteLogTest : public SmartLoggerTest {
protected:
    // The process-wide logger is pointed at this test's file before each test.
    void SetUp() override { g_SmartLogger.SetLogFile(path.c_str()); }
    // An empty path detaches the global logger, so later tests do not write into this test's
    // removed folder.
    void TearDown() override { g_SmartLogger.SetLogFile(L""); }
};

// The limit is counted after formatting: 511 characters are logged, 512 are dropped whole.
TEST_F(WriteLogTest, MessagesUpTo511CharactersAreLoggedLongerOnesDropped) {
    std::wstring fits(511, L'x');
    std::wstring tooLong(512, L'y');
    WriteLog(L"%s", fits.c_str());
    LONGLONG sizeAfterFit = FileSize(path);
    WriteLog(L"%s", tooLong.c_str());
    // "7" plus 510 letters makes 511 characters, so this message is kept.
    WriteLog(L"%d%s", 7, std::wstring(510, L'z').c_str());  // 511 after formatting
    // "7" plus 511 letters makes 512 characters, so this message is dropped.
    WriteLog(L"%d%s", 7, std::wstring(511, L'w').c_str());  // 512 after formatting

    std::string bytes = ReadFileBytes(path);
    // The leading space is the end of the timestamp, so the message is matched whole.
    EXPECT_NE(std::string::npos, bytes.find(" " + std::string(511, 'x') + "\r\n"));
    EXPECT_EQ(std::string::npos, bytes.find('y'));
    EXPECT_NE(std::string::npos, bytes.find(" 7" + std::string(510, 'z') + "\r\n"));
    EXPECT_EQ(std::string::npos, bytes.find('w'));
    // The file already holds more than 511 bytes right after the first call, so WriteLog writes at
    // once rather than leaving the line queued.
    EXPECT_GT(sizeAfterFit, 511);
}

TEST_F(WriteLogTest, PercentSignsInTheFormattedMessageAreWrittenAsTheyAre) {
    // The argument's percent signs must not be read as format codes a second time.
    WriteLog(L"path=%s", L"C:\\100%\\%s%d%%n");
    EXPECT_NE(std::string::npos, ReadFileBytes(path).find(" path=C:\\100%\\%s%d%%n\r\n")) << ReadFileBytes(path);
}

TEST_F(WriteLogTest, WideStringsAndNumbersFormatWithTheWidePrintfConventions) {
    // %s takes a wide string and %lu an unsigned long, and the wide text is stored converted.
    WriteLog(L"pre init check failed, ret = %d, path [%s], code %lu", -3, L"C:\\\u5378\u8f7d", 4000000000UL);
    EXPECT_NE(std::string::npos,
              ReadFileBytes(path).find(" pre init check failed, ret = -3, path [C:\\\xd0\xb6\xd4\xd8], code 4000000000\r\n"))
        << ReadFileBytes(path);
}

// An unwritable path makes WriteLog drop its lines, and the test only needs both calls to return.
TEST_F(WriteLogTest, AnUnwritableLogLeavesWriteLogReturningNormally) {
    ASSERT_TRUE(WriteFileBytes(dir.Join(L"blocker"), "x"));
    std::wstring unreachable = dir.Join(L"blocker\\log\\test.log");
    g_SmartLogger.SetLogFile(unreachable.c_str());
    WriteLog(L"lost %d", 1);
    WriteLog(L"lost %d", 2);
    EXPECT_FALSE(FileExists(unreachable));
}

}  // namespace
