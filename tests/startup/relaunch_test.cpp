// The first stage in this process, on a product folder whose Uninstall.exe
// is a small program of the publisher's that ends at once: from the
// relocation folder's creation to the second stage's start nobody can swap
// the folder or the program; afterwards nothing of the first stage's holds
// them.
#include "startup/relaunch.h"

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "base/handle.h"
#include "base/program_launch.h"
#include "base/registry_key.h"
#include "startup/command_parser.h"
#include "temp_folder_watch.h"
#include "test_support.h"

using namespace testing_support;

namespace {

const wchar_t kAppPathsKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\rudare.exe";

// The App Paths value "path" (32-bit view) set for the test and put back
// afterwards.
class CScopedProductPath {
public:
    explicit CScopedProductPath(const std::wstring& folder) {
        m_hadValue = ReadRegistryString(HKEY_LOCAL_MACHINE, kAppPathsKey, KEY_WOW64_32KEY, L"path", MAX_PATH, &m_old);
        m_set = WriteRegistryString(HKEY_LOCAL_MACHINE, kAppPathsKey, KEY_WOW64_32KEY, L"path", folder);
    }
    ~CScopedProductPath() {
        if (m_hadValue) {
            WriteRegistryString(HKEY_LOCAL_MACHINE, kAppPathsKey, KEY_WOW64_32KEY, L"path", m_old);
        } else {
            CRegKey key;
            if (key.Open(HKEY_LOCAL_MACHINE, kAppPathsKey, KEY_SET_VALUE | KEY_WOW64_32KEY))
                ::RegDeleteValueW(key.Get(), L"path");
        }
    }
    bool IsSet() const { return m_set; }

private:
    bool m_hadValue = false;
    bool m_set = false;
    std::wstring m_old;
};

// What another program of the user's could do to the folder and the program
// while the first stage is about to start the second: each attempt's error.
struct SwapAttempts {
    bool made = false;
    DWORD folderRename = 0;
    DWORD programRename = 0;
    DWORD programWrite = 0;
};
SwapAttempts g_attempts;
// The relocation folder of the last first stage.
std::wstring g_lastRelocation;

// The start of the second stage: application name, command line, folder.
struct {
    std::wstring application, commandLine, folder;
} g_launched;
void NoteLaunch(const wchar_t* application, const wchar_t* commandLine, const wchar_t* folder) {
    g_launched = {application, commandLine, folder ? folder : L""};
}

DWORD ErrorOf(bool succeeded) { return succeeded ? ERROR_SUCCESS : ::GetLastError(); }

void TryToSwap(const std::wstring& folder) {
    g_attempts.made = true;
    const std::wstring program = folder + L"\\Uninstall.exe";
    g_attempts.folderRename = ErrorOf(::MoveFileExW(folder.c_str(), (folder + L".mine").c_str(), 0));
    g_attempts.programRename = ErrorOf(::MoveFileExW(program.c_str(), (program + L".mine").c_str(), 0));
    CHandle writer(::CreateFileW(program.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, 0, nullptr));
    g_attempts.programWrite = ErrorOf(writer.IsValid());
}

// A product folder the first stage accepts: rudare.exe, the given program
// of the signing fixtures as Uninstall.exe, and Utils\7z.dll.
bool LayOutProduct(const ScopedTempDir& product, const std::wstring& program) {
    return WriteFileBytes(product.Join(L"rudare.exe"), "not run") &&
           ::CopyFileW((ExeDir() + L"\\signing\\" + program).c_str(), product.Join(L"Uninstall.exe").c_str(),
                       FALSE) &&
           ::CreateDirectoryW(product.Join(L"Utils").c_str(), nullptr) &&
           ::CopyFileW((ExeDir() + L"\\7z.dll").c_str(), product.Join(L"Utils\\7z.dll").c_str(), FALSE);
}

TEST(RelaunchTest, NeitherTheFolderNorTheProgramCanBeSwappedBeforeTheSecondStageStarts) {
    ScopedTempDir product(L"product");
    ASSERT_TRUE(LayOutProduct(product, L"signing_subject.publisher.exe"));
    CScopedProductPath path(product.Path());
    ASSERT_TRUE(path.IsSet());

    CCommandParser* commandLine = CCommandParser::Instance();
    commandLine->Parse(L"/x");
    g_attempts = SwapAttempts();
    SetBeforeSecondStageForTesting(&TryToSwap);
    SetProgramLaunchObserverForTesting(&NoteLaunch);
    RelaunchedSecondStage started;
    const bool relaunched = RelocateAndRelaunch(*commandLine, &started);
    SetProgramLaunchObserverForTesting(nullptr);
    SetBeforeSecondStageForTesting(nullptr);
    ASSERT_TRUE(relaunched);
    ASSERT_TRUE(g_attempts.made);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), g_attempts.folderRename);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), g_attempts.programRename);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), g_attempts.programWrite);

    // The program started from the held copy, and the first stage holds the
    // folder and the copy until it lets the second stage go; after that,
    // and once the second stage has ended, nothing holds them.
    ASSERT_TRUE(started.process);
    ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), ::WaitForSingleObject(started.process.Get(), 20000));
    wchar_t image[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    ASSERT_TRUE(::QueryFullProcessImageNameW(started.process.Get(), 0, image, &size));
    const std::wstring program = image;
    const std::wstring relocation = program.substr(0, program.find_last_of(L'\\'));
    EXPECT_EQ(L"Uninstall.exe", program.substr(relocation.size() + 1));
    EXPECT_EQ(relocation, started.folder.CurrentPath());
    // Started as a program of that full path, in its own folder.
    EXPECT_EQ(program, g_launched.application);
    EXPECT_EQ(L"\"" + program + L"\" /x /READYUNINSTALL", g_launched.commandLine);
    EXPECT_EQ(relocation, g_launched.folder);
    EXPECT_FALSE(::MoveFileExW(program.c_str(), (program + L".moved").c_str(), 0)) << "still held";
    started = RelaunchedSecondStage();
    EXPECT_TRUE(::MoveFileExW(program.c_str(), (program + L".moved").c_str(), 0)) << ::GetLastError();
    // The started program's own hold on its current folder ends a moment
    // after the process does.
    const std::wstring moved = relocation + L".moved";
    EXPECT_TRUE(WaitUntil([&] { return ::MoveFileExW(relocation.c_str(), moved.c_str(), 0) != FALSE; }, 5000))
        << ::GetLastError();
    DeleteTree(moved);
    DeleteTree(relocation);
}

// Only a copy that the publisher signed starts as the second stage; its
// signature is checked on the held copy while the libraries are copied.
TEST(RelaunchTest, OnlyAProgramSignedByThePublisherStartsAsTheSecondStage) {
    const struct {
        const char* name;
        const wchar_t* program;
        bool starts;
    } cases[] = {
        {"the publisher's", L"signing_subject.publisher.exe", true},
        {"unsigned", L"signing_subject.unsigned.exe", false},
        {"another signer's", L"signing_subject.other.exe", false},
        {"altered after signing", L"signing_subject.tampered.exe", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTempDir product(L"product");
        ASSERT_TRUE(LayOutProduct(product, c.program));
        CScopedProductPath path(product.Path());
        ASSERT_TRUE(path.IsSet());
        CCommandParser* commandLine = CCommandParser::Instance();
        commandLine->Parse(L"/x");
        SetBeforeSecondStageForTesting([](const std::wstring& folder) { g_lastRelocation = folder; });
        g_lastRelocation.clear();
        RelaunchedSecondStage started;
        EXPECT_EQ(c.starts, RelocateAndRelaunch(*commandLine, &started));
        SetBeforeSecondStageForTesting(nullptr);
        EXPECT_EQ(c.starts, started.process.IsValid());
        if (started.process)
            EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), ::WaitForSingleObject(started.process.Get(), 20000));
        started = RelaunchedSecondStage();
        ASSERT_FALSE(g_lastRelocation.empty());
        EXPECT_TRUE(WaitUntil([] { return DeleteTree(g_lastRelocation), !FileExists(g_lastRelocation); }, 5000));
    }
}

// One level up: a program, right before the start, moves away the folder
// that holds the relocation folder and puts one of its own in its place,
// with a folder of the relocation folder's name holding a program and a
// 7z.dll of its own (the program the real uninstaller, signed by the
// publisher; the library one that records its loading). Neither of them
// runs or loads: a second stage that starts runs from the held and checked
// copy, and loads its own checked 7z.dll. Moving the Windows folder's
// "Temp" is an administrator's doing; Wine lets the test do it, and keeps
// the held folder's old name afterwards, so there the held folder cannot be
// found by a path any more and nothing starts (Windows follows the move).
// The user's temporary folder, with TMP and TEMP pointing at a folder of the
// test's, plays no part at all: the relocation folder is not made there,
// and the second stage runs.
struct PlantedParent {
    std::wstring folder;  // the folder moved away and replaced
    std::wstring moved;
    std::wstring relocation;  // the relocation folder, where it was made
};
PlantedParent g_planted;

void PlantInParentsPlace(const std::wstring& relocation) {
    g_planted.relocation = relocation;
    const std::wstring name = relocation.substr(relocation.find_last_of(L'\\') + 1);
    if (g_planted.folder.empty()) g_planted.folder = relocation.substr(0, relocation.find_last_of(L'\\'));
    g_planted.moved = g_planted.folder + L".moved-away";
    if (!::MoveFileExW(g_planted.folder.c_str(), g_planted.moved.c_str(), 0)) return;
    const std::wstring planted = g_planted.folder + L"\\" + name;
    ::CreateDirectoryW(g_planted.folder.c_str(), nullptr);
    ::CreateDirectoryW(planted.c_str(), nullptr);
    ::CopyFileW((ExeDir() + L"\\product\\Uninstall.exe").c_str(), (planted + L"\\Uninstall.exe").c_str(), FALSE);
    ::CopyFileW((ExeDir() + L"\\planted_7z\\7z.dll").c_str(), (planted + L"\\7z.dll").c_str(), FALSE);
}

// Puts the moved folder back in its place; the planted one goes.
void RestorePlantedParent() {
    if (g_planted.moved.empty() || !FileExists(g_planted.moved)) return;
    DeleteTree(g_planted.folder);
    ::MoveFileExW(g_planted.moved.c_str(), g_planted.folder.c_str(), 0);
}

// The visible main window of the process, or null.
HWND MainWindowOf(DWORD processId) {
    for (HWND window = ::FindWindowExW(nullptr, nullptr, L"VelaWallPaperSetupMainWnd", nullptr); window;
         window = ::FindWindowExW(nullptr, window, L"VelaWallPaperSetupMainWnd", nullptr)) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        if (owner == processId && ::IsWindowVisible(window)) return window;
    }
    return nullptr;
}

TEST(RelaunchTest, NothingPutInPlaceOfTheFoldersAboveTheCopyRunsOrLoads) {
    const struct {
        const char* name;
        bool usersTemp;  // the user's temporary folder is replaced; else the relocation folder's parent
    } cases[] = {
        {"the folder holding the relocation folder moved away", false},
        {"the user's temporary folder moved away", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedTempDir product(L"product");
        ASSERT_TRUE(LayOutProduct(product, L"..\\product\\Uninstall.exe"));
        CScopedProductPath path(product.Path());
        ASSERT_TRUE(path.IsSet());
        ScopedTempDir users(L"users-temp");
        ScopedTemporaryFolder usersTemp(users.Path());
        const std::wstring records = ExeDir() + L"\\planted-records.txt";
        ::DeleteFileW(records.c_str());
        ScopedEnvironmentVariable recordTo(L"VORUD_FIXTURE_RECORD", records);
        CCommandParser* commandLine = CCommandParser::Instance();
        commandLine->Parse(L"");

        g_planted = PlantedParent();
        if (c.usersTemp) g_planted.folder = users.Path();
        SetBeforeSecondStageForTesting(&PlantInParentsPlace);
        RelaunchedSecondStage started;
        const bool relaunched = RelocateAndRelaunch(*commandLine, &started);
        SetBeforeSecondStageForTesting(nullptr);
        ASSERT_FALSE(g_planted.moved.empty());
        EXPECT_TRUE(FileExists(g_planted.moved)) << "the hook moved the folder away";

        if (relaunched) {
            // The second stage is the held copy, whose folder only
            // administrators can write to.
            CHandle image([&] {
                wchar_t buffer[MAX_PATH] = {};
                DWORD size = MAX_PATH;
                ::QueryFullProcessImageNameW(started.process.Get(), 0, buffer, &size);
                return ::CreateFileW(buffer, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
            }());
            EXPECT_TRUE(image && IsSameFile(image.Get(), started.program.Get()));
            const std::wstring folder = started.folder.CurrentPath();
            EXPECT_TRUE(IsRelocationFolder(folder)) << Narrow(folder);
            // It gets as far as its window: its own 7z.dll loaded and the
            // project read.
            HWND window = nullptr;
            EXPECT_TRUE(WaitUntil([&] { return (window = MainWindowOf(::GetProcessId(started.process.Get()))) != nullptr; },
                                  30000));
            if (window) ::PostMessageW(window, WM_CLOSE, 0, 0);
            const DWORD ended = ::WaitForSingleObject(started.process.Get(), 30000);
            EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), ended);
            if (ended != WAIT_OBJECT_0) {
                ::TerminateProcess(started.process.Get(), 1);
                ::WaitForSingleObject(started.process.Get(), 5000);
            }
        } else {
            EXPECT_FALSE(c.usersTemp) << "the user's temporary folder has no part in the relaunch";
        }
        started = RelaunchedSecondStage();
        RestorePlantedParent();
        EXPECT_FALSE(FileExists(records)) << testing_support::ReadFileBytes(records);
        DeleteTree(g_planted.relocation);
        ::DeleteFileW(records.c_str());
    }
}

}  // namespace
