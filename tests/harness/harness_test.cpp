// What every test program may rely on, whichever build it is: it runs with
// the bitness it was built for, and the prefix and the sandbox around Wine
// keep it away from the host's files, which the uninstaller under test would
// otherwise be free to delete.
#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <cwctype>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

using testing_support::Narrow;

namespace {

// Wine's way to a Linux path from a Windows program.
std::wstring UnixPath(const std::wstring& linuxPath) {
    std::wstring path = L"\\\\?\\unix" + linuxPath;
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    return path;
}

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

TEST(HarnessTest, RunsTheProgramWithTheBitnessItWasBuiltFor) {
    BOOL wow64 = FALSE;
    ASSERT_TRUE(::IsWow64Process(::GetCurrentProcess(), &wow64));
#if defined(_WIN64)
    EXPECT_EQ(8u, sizeof(void*));
    EXPECT_FALSE(wow64);
#else
    EXPECT_EQ(4u, sizeof(void*));
    EXPECT_TRUE(wow64) << "a 32-bit program runs on 64-bit Windows through WoW64";
#endif
}

TEST(HarnessTest, ThePrefixHasTheDrivesCAndDOnly) {
    EXPECT_EQ((1u << ('C' - 'A')) | (1u << ('D' - 'A')), ::GetLogicalDrives());
    EXPECT_EQ(static_cast<UINT>(DRIVE_NO_ROOT_DIR), ::GetDriveTypeW(L"Z:\\")) << "Z: would be the Linux root";
    EXPECT_EQ(static_cast<UINT>(DRIVE_FIXED), ::GetDriveTypeW(L"D:\\"));
}

// Wine links these to the Linux home folder in a fresh prefix; the harness
// makes them real folders (a link shows as a reparse point).
TEST(HarnessTest, ProfileFoldersAreRealFoldersOfThePrefix) {
    const struct {
        const char* name;
        int csidl;
    } folders[] = {
        {"desktop", CSIDL_DESKTOPDIRECTORY},
        {"documents", CSIDL_PERSONAL},
        {"music", CSIDL_MYMUSIC},
        {"pictures", CSIDL_MYPICTURES},
        {"videos", CSIDL_MYVIDEO},
        {"appdata", CSIDL_APPDATA},
        {"local appdata", CSIDL_LOCAL_APPDATA},
        {"public desktop", CSIDL_COMMON_DESKTOPDIRECTORY},
    };
    for (const auto& f : folders) {
        wchar_t path[MAX_PATH] = {};
        ASSERT_TRUE(SUCCEEDED(::SHGetFolderPathW(nullptr, f.csidl, nullptr, SHGFP_TYPE_CURRENT, path))) << f.name;
        DWORD attributes = ::GetFileAttributesW(path);
        ASSERT_NE(INVALID_FILE_ATTRIBUTES, attributes) << f.name << " " << Narrow(path);
        EXPECT_TRUE(attributes & FILE_ATTRIBUTE_DIRECTORY) << f.name;
        EXPECT_FALSE(attributes & FILE_ATTRIBUTE_REPARSE_POINT) << f.name << " is a link: " << Narrow(path);
    }
    wchar_t* downloads = nullptr;
    ASSERT_TRUE(SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &downloads)));
    DWORD attributes = ::GetFileAttributesW(downloads);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, attributes) << Narrow(downloads);
    EXPECT_FALSE(attributes & FILE_ATTRIBUTE_REPARSE_POINT) << Narrow(downloads);
    ::CoTaskMemFree(downloads);
}

// Through \\?\unix\ a Windows program reaches the Linux file system as the
// sandbox shows it: the root the harness made, read-only, and the build
// tree's Wine folder; nothing of the host, not even through another
// process's view of it.
TEST(HarnessTest, UnixPathsReachTheSandboxOnly) {
    ASSERT_TRUE(Exists(UnixPath(L"/usr/lib/wine"))) << "the unix paths do not work at all";

    const std::wstring probe = L"C:\\vorud-harness-probe.txt";
    ASSERT_TRUE(testing_support::WriteFileBytes(probe, "probe"));
    EXPECT_TRUE(Exists(UnixPath(L"/harness/prefix/drive_c/vorud-harness-probe.txt")))
        << "C: is not the bound prefix";
    ::DeleteFileW(probe.c_str());

    const std::wstring hostSource = VORUD_HOST_SOURCE_DIR;
    const std::wstring hostBuild = VORUD_HOST_BUILD_DIR;
    std::vector<std::wstring> hostPaths = {hostSource + L"/CMakeLists.txt", hostBuild + L"/CMakeCache.txt",
                                           hostBuild + L"/wine/prefix/system.reg"};
    // Every process this one can see shows its root under /proc: none may be
    // the host's.
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW(UnixPath(L"/proc/*").c_str(), &data);
    ASSERT_NE(INVALID_HANDLE_VALUE, find);
    do {
        if (iswdigit(data.cFileName[0]))
            hostPaths.push_back(L"/proc/" + std::wstring(data.cFileName) + L"/root" + hostSource + L"/CMakeLists.txt");
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    ASSERT_GT(hostPaths.size(), 4u) << "no process under /proc";
    for (const std::wstring& hostPath : hostPaths)
        EXPECT_FALSE(Exists(UnixPath(hostPath))) << "the host's " << Narrow(hostPath) << " is reachable";

    HANDLE file = ::CreateFileW(UnixPath(L"/usr/vorud-harness-probe").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, file) << "the root can be written";
    if (file != INVALID_HANDLE_VALUE) {
        ::CloseHandle(file);
        ::DeleteFileW(UnixPath(L"/usr/vorud-harness-probe").c_str());
    }

    // No disk, nothing but the character devices programs need.
    const std::set<std::wstring> devices = {L".",   L"..",  L"null", L"zero", L"full",  L"random", L"urandom", L"tty",
                                            L"pts", L"ptmx", L"shm", L"fd",   L"stdin", L"stdout", L"stderr"};
    find = ::FindFirstFileW(UnixPath(L"/dev/*").c_str(), &data);
    ASSERT_NE(INVALID_HANDLE_VALUE, find);
    do {
        EXPECT_TRUE(devices.count(data.cFileName)) << "/dev/" << Narrow(data.cFileName);
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
}

}  // namespace
