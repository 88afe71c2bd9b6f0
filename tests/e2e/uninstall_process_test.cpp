// The built Uninstall.exe as a user meets it: laid out in a product folder
// and started there.
#include <windows.h>

#include <algorithm>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "base/text_convert.h"
#include "base/windows_temp.h"
#include "e2e/installed_product.h"
#include "engine/cleanup/cleanup_test_support.h"
#include "test_support.h"

using namespace testing_support;

namespace {

const char kStamp[] = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} )";

std::wstring LogPath() { return TempDir() + L"\\vorud_uninst.log"; }

class UninstallProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        productDir = L"C:\\vorud-e2e\\VelaWallPaper";
        DeleteTree(L"C:\\vorud-e2e");
        ::CreateDirectoryW(L"C:\\vorud-e2e", nullptr);
        ASSERT_TRUE(CopyTree(ExeDir() + L"\\product", productDir));
        ASSERT_TRUE(FileExists(productDir + L"\\Uninstall.exe"));
        ASSERT_TRUE(FileExists(productDir + L"\\Utils\\7z.dll"));
        ::DeleteFileW(LogPath().c_str());
    }
    void TearDown() override { DeleteTree(L"C:\\vorud-e2e"); }

    long Run(const std::wstring& arguments) {
        return RunProcess(productDir + L"\\Uninstall.exe", arguments, productDir, 60000);
    }

    std::wstring productDir;
};

struct TailCase {
    const char* name;
    const wchar_t* tail;
};

class UninstallExitCodeTest : public UninstallProcessTest, public ::testing::WithParamInterface<TailCase> {};

TEST_P(UninstallExitCodeTest, EndsWithExitCodeZero) {
    EXPECT_EQ(0, Run(GetParam().tail));
    EXPECT_TRUE(FileExists(LogPath()));
}

// Silent runs that are not the product's own (no "vevavare" channel here):
// each ends at once, with its log, and shows nothing.
INSTANTIATE_TEST_SUITE_P(Tails, UninstallExitCodeTest,
                         ::testing::Values(TailCase{"silent", L"/S"},
                                           TailCase{"secondStage", L"/READYUNINSTALL /S"},
                                           TailCase{"restore", L"/READYUNINSTALL /K /S"},
                                           TailCase{"unknownSwitches", L"/X=1 \"quoted arg\" -y /S"}),
                         [](const ::testing::TestParamInfo<TailCase>& info) { return info.param.name; });

TEST_F(UninstallProcessTest, WritesItsLogWithABannerPerProcessAndTimeStampedLines) {
    ASSERT_EQ(0, Run(L"/S"));
    ASSERT_EQ(0, Run(L"/S"));

    std::string log = ReadFileBytes(LogPath());
    ASSERT_FALSE(log.empty());
    std::regex banner(std::string(R"(\r\r\n================== Start Log:)") + kStamp + R"( ==================\r\n)");

    EXPECT_EQ(2, std::distance(std::sregex_iterator(log.begin(), log.end(), banner), std::sregex_iterator()))
        << log;
    // Everything but the banners is time-stamped lines ending in CR LF.
    std::string lines = std::regex_replace(log, banner, "");
    ASSERT_FALSE(lines.empty());
    size_t begin = 0;
    int count = 0;
    while (begin < lines.size()) {
        size_t end = lines.find('\n', begin);
        ASSERT_NE(std::string::npos, end) << "the log ends in a partial line";
        std::string one = lines.substr(begin, end - begin);
        EXPECT_TRUE(std::regex_match(one, std::regex(std::string(kStamp) + R"([^\r\n]*\r)"))) << one;
        begin = end + 1;
        ++count;
    }
    EXPECT_GE(count, 2);
}

// The second stage as the first one starts it: a relocated folder holding the
// program and 7z.dll, with the product folder found through App Paths.
class SecondStageTest : public UninstallProcessTest {
protected:
    void SetUp() override {
        UninstallProcessTest::SetUp();
        relocated = L"C:\\vorud-e2e\\relocated";
        ASSERT_TRUE(::CreateDirectoryW(relocated.c_str(), nullptr));
        ASSERT_TRUE(::CopyFileW((productDir + L"\\Uninstall.exe").c_str(), (relocated + L"\\Uninstall.exe").c_str(),
                                FALSE));
        ASSERT_TRUE(::CopyFileW((productDir + L"\\Utils\\7z.dll").c_str(), (relocated + L"\\7z.dll").c_str(),
                                FALSE));
        RemoveAppPath();
    }
    void TearDown() override {
        RemoveAppPath();
        UninstallProcessTest::TearDown();
    }

    static void SetAppPath(const std::wstring& folder) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kAppPathKey, 0, nullptr, 0,
                                                    KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr));
        ::RegSetValueExW(key, L"path", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                         static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
        ::RegCloseKey(key);
    }
    static void RemoveAppPath() { ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kAppPathKey, KEY_WOW64_32KEY, 0); }

    long RunRelocated(const std::wstring& program, const std::wstring& arguments, DWORD* elapsed = nullptr) {
        DWORD start = ::GetTickCount();
        long code = RunProcess(program, arguments, L"C:\\", 60000);
        if (elapsed) *elapsed = ::GetTickCount() - start;
        return code;
    }

    static std::wstring Log() { return MultiByteToWide(ReadFileBytes(LogPath()), 936); }
    static bool LogHas(const std::wstring& text) { return Log().find(text) != std::wstring::npos; }

    // The reboot-time list, every string followed by "|".
    static std::wstring PendingRenames() {
        wchar_t data[8192] = {};
        DWORD size = sizeof(data) - 2 * sizeof(wchar_t);
        if (::RegGetValueW(HKEY_LOCAL_MACHINE, kSessionManagerKey, L"PendingFileRenameOperations", RRF_RT_REG_MULTI_SZ,
                           nullptr, data, &size) != ERROR_SUCCESS)
            return std::wstring();
        // Pairs of source and target, each terminated; an empty target
        // deletes the source.
        std::wstring text;
        const wchar_t* end = data + size / sizeof(wchar_t);
        for (const wchar_t* at = data; at < end && *at;) {
            text += std::wstring(at) + L"|";
            at += wcslen(at) + 1;
            if (at < end) at += wcslen(at) + 1;
        }
        return text;
    }

    static constexpr const wchar_t* kSessionManagerKey = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
    static constexpr const wchar_t* kAppPathKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\rudare.exe";
    std::wstring relocated;
};

// The "*.tmp" names in the temporary folder.
std::vector<std::wstring> TempNames() {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE find = ::FindFirstFileW((TempDir() + L"\\*.tmp").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    do names.push_back(found.cFileName);
    while (::FindNextFileW(find, &found));
    ::FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

// Starts the second stage and closes its main window once it shows; the
// exit code.
long RunUntilTheWindowShows(const std::wstring& program) {
    e2e::StartedProgram run(program, L"/READYUNINSTALL");
    HWND window = nullptr;
    if (!WaitUntil([&] { return (window = e2e::WindowOf(run.Id(), L"VelaWallPaperSetupMainWnd")) != nullptr; },
                   30000))
        return -2;
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    return static_cast<long>(run.Wait(30000));
}

TEST_F(SecondStageTest, ReadsTheEmbeddedProjectAndReachesTheMainWindow) {
    SetAppPath(productDir);
    const std::vector<std::wstring> tempBefore = TempNames();
    EXPECT_EQ(0, RunUntilTheWindowShows(relocated + L"\\Uninstall.exe"));
    std::wstring log = Log();
    EXPECT_FALSE(LogHas(L"pre init check failed")) << Narrow(log);
    EXPECT_FALSE(LogHas(L"init config failed")) << Narrow(log);
    // A folder the first stage does not make stays at the end.
    EXPECT_TRUE(LogHas(L"keep " + relocated + L", it is not a temporary folder of the uninstaller")) << Narrow(log);
    EXPECT_TRUE(FileExists(relocated + L"\\Uninstall.exe"));
    // Nothing of the product was touched, and nothing is left in the temporary folder.
    EXPECT_TRUE(FileExists(productDir + L"\\Uninstall.exe"));
    EXPECT_TRUE(FileExists(productDir + L"\\Utils\\7z.dll"));
    EXPECT_EQ(tempBefore, TempNames());
}

// Silently, so that no message waits for a click; the messages themselves
// are the wizard process test's.
TEST_F(SecondStageTest, AFailedPreInitCheckWaitsThreeSeconds) {
    SetAppPath(productDir);
    cleanup_test::ScopedKey settings(HKEY_CURRENT_USER, L"Software\\VelaWallPaper", 0);
    ASSERT_TRUE(settings.Write(L"pid", e2e::kProductChannel));
    const struct {
        const char* name;
        std::wstring program;
        bool remove7z;
        int code;
    } cases[] = {
        {"7z.dll missing", relocated + L"\\Uninstall.exe", true, 3},
        {"unsigned program", relocated + L"\\unsigned\\Uninstall.exe", false, 2},
    };
    ASSERT_TRUE(::CreateDirectoryW((relocated + L"\\unsigned").c_str(), nullptr));
    ASSERT_TRUE(::CopyFileW((ExeDir() + L"\\uninstall_variants\\Uninstall.unsigned.exe").c_str(),
                            (relocated + L"\\unsigned\\Uninstall.exe").c_str(), FALSE));
    ASSERT_TRUE(::CopyFileW((relocated + L"\\7z.dll").c_str(), (relocated + L"\\unsigned\\7z.dll").c_str(), FALSE));
    for (const auto& c : cases) {
        if (c.remove7z) {
            ASSERT_TRUE(::DeleteFileW((relocated + L"\\7z.dll").c_str()));
        }
        ::DeleteFileW(LogPath().c_str());
        DWORD elapsed = 0;
        EXPECT_EQ(0, RunRelocated(c.program, L"/READYUNINSTALL " + e2e::SilentSwitches(), &elapsed)) << c.name;
        EXPECT_GE(elapsed, 3000u) << c.name;
        EXPECT_TRUE(LogHas(L"pre init check failed, ret = " + std::to_wstring(c.code))) << c.name;
        EXPECT_FALSE(LogHas(L"start uninstall thread")) << c.name;
    }
}

}  // namespace

// Started from a relocation folder as the first stage makes it, the second
// stage deletes that folder at its end; the running program cannot go yet
// and is moved aside and scheduled. 7z.dll, freed once the project was
// read, goes at once.
TEST_F(SecondStageTest, AtItsEndItDeletesItsOwnTemporaryFolder) {
    SetAppPath(productDir);
    const std::wstring own = WindowsTempFolder() + L"\\{5E1A0C3B-7D2F-4b6e-9A8C-1F0E2D3C4B5A}.tmp";
    testing_support::DeleteTree(own);
    ASSERT_TRUE(::CreateDirectoryW(own.c_str(), nullptr));
    ASSERT_TRUE(::CopyFileW((relocated + L"\\Uninstall.exe").c_str(), (own + L"\\Uninstall.exe").c_str(), FALSE));
    ASSERT_TRUE(::CopyFileW((relocated + L"\\7z.dll").c_str(), (own + L"\\7z.dll").c_str(), FALSE));
    ASSERT_TRUE(WriteFileBytes(own + L"\\notes.txt", "left by the first stage"));
    ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kSessionManagerKey, L"PendingFileRenameOperations");

    EXPECT_EQ(0, RunUntilTheWindowShows(own + L"\\Uninstall.exe"));
    EXPECT_FALSE(FileExists(own + L"\\notes.txt"));
    const std::wstring pending = PendingRenames();
    EXPECT_FALSE(FileExists(own + L"\\7z.dll"));
    EXPECT_EQ(std::wstring::npos, pending.find(L"7z.dll")) << Narrow(pending);
    // The running program is moved aside, through its handle, into the
    // Windows folder's "Temp" and scheduled there (or, where it could not
    // move, scheduled in place, the folder after it).
    size_t movedAside = 0;
    for (size_t at = pending.find(L"\\??\\" + WindowsTempFolder() + L"\\{"); at != std::wstring::npos;
         at = pending.find(L"\\??\\" + WindowsTempFolder() + L"\\{", at + 1))
        ++movedAside;
    const std::wstring program = own + L"\\Uninstall.exe";
    const bool inPlace = pending.find(L"\\??\\" + program + L"|") != std::wstring::npos;
    EXPECT_TRUE(!FileExists(program) || inPlace) << Narrow(program) << " in " << Narrow(pending);
    EXPECT_EQ(FileExists(program) ? 0u : 1u, movedAside) << Narrow(pending);
    if (FileExists(own)) {
        EXPECT_TRUE(pending.find(own + L"|") > pending.find(program + L"|")) << "the folder comes last";
    }
    ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kSessionManagerKey, L"PendingFileRenameOperations");
    testing_support::DeleteTree(own);
    EXPECT_TRUE(FileExists(productDir + L"\\Uninstall.exe"));
}
