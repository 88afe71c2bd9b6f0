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
#include "base/registry_key.h"
#include "startup/command_parser.h"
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
    CHandle secondStage;
    const bool started = RelocateAndRelaunch(*commandLine, &secondStage);
    SetBeforeSecondStageForTesting(nullptr);
    ASSERT_TRUE(started);
    ASSERT_TRUE(g_attempts.made);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), g_attempts.folderRename);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), g_attempts.programRename);
    EXPECT_EQ(static_cast<DWORD>(ERROR_SHARING_VIOLATION), g_attempts.programWrite);

    // The program started from the held copy; once it has ended, nothing of
    // the first stage holds the folder or the program.
    ASSERT_TRUE(secondStage);
    ASSERT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), ::WaitForSingleObject(secondStage.Get(), 20000));
    wchar_t image[MAX_PATH] = {};
    DWORD size = MAX_PATH;
    ASSERT_TRUE(::QueryFullProcessImageNameW(secondStage.Get(), 0, image, &size));
    const std::wstring program = image;
    const std::wstring relocation = program.substr(0, program.find_last_of(L'\\'));
    EXPECT_EQ(L"Uninstall.exe", program.substr(relocation.size() + 1));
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
        CHandle secondStage;
        EXPECT_EQ(c.starts, RelocateAndRelaunch(*commandLine, &secondStage));
        SetBeforeSecondStageForTesting(nullptr);
        EXPECT_EQ(c.starts, secondStage.IsValid());
        if (secondStage) EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), ::WaitForSingleObject(secondStage.Get(), 20000));
        secondStage.Close();
        ASSERT_FALSE(g_lastRelocation.empty());
        EXPECT_TRUE(WaitUntil([] { return DeleteTree(g_lastRelocation), !FileExists(g_lastRelocation); }, 5000));
    }
}

}  // namespace
