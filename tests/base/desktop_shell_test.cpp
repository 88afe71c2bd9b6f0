// What this elevated program opens for the user goes through the desktop's
// shell, which runs as the user; only without a shell does the program open
// it itself.
#include "base/desktop_shell.h"

#include <windows.h>
#include <objbase.h>
#include <tlhelp32.h>

#include <string>

#include <gtest/gtest.h>

#include "base/handle.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// The process running the program, and its parent's image name; 0 when none
// runs it.
DWORD FindProcess(const std::wstring& exeName, std::wstring* parentName) {
    CHandle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    DWORD found = 0;
    DWORD parent = 0;
    for (BOOL more = snapshot && ::Process32FirstW(snapshot.Get(), &entry); more;
         more = ::Process32NextW(snapshot.Get(), &entry)) {
        if (::lstrcmpiW(entry.szExeFile, exeName.c_str()) == 0) {
            found = entry.th32ProcessID;
            parent = entry.th32ParentProcessID;
        }
    }
    if (!found) return 0;
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot.Get(), &entry); more;
         more = ::Process32NextW(snapshot.Get(), &entry))
        if (entry.th32ProcessID == parent) *parentName = entry.szExeFile;
    return found;
}

// Under Wine the desktop's shell is explorer.exe, as on Windows: what it is
// asked to start is its child, not this program's.
TEST(DesktopShellTest, WhatTheDesktopsShellStartsIsItsChildNotThisProgramsOne) {
    ASSERT_TRUE(SUCCEEDED(::CoInitialize(nullptr)));
    const std::wstring name = L"opened_by_shell_" + std::to_wstring(::GetCurrentProcessId()) + L".exe";
    ScopedTempDir folder(L"shell");
    const std::wstring program = folder.Join(name);
    ASSERT_TRUE(::CopyFileW((ExeDir() + L"\\procs\\procs_product.exe").c_str(), program.c_str(), FALSE));

    EXPECT_TRUE(ShellExecuteAsDesktopUser(program.c_str(), L"stay", L"open", SW_SHOWNORMAL));
    std::wstring parent;
    DWORD started = 0;
    EXPECT_TRUE(WaitUntil([&] { return (started = FindProcess(name, &parent)) != 0; }, 20000));
    EXPECT_EQ(0, ::lstrcmpiW(parent.c_str(), L"explorer.exe")) << Narrow(parent);
    CHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, started));
    if (process) {
        ::TerminateProcess(process.Get(), 0);
        ::WaitForSingleObject(process.Get(), 10000);
    }
    ::CoUninitialize();
}

}  // namespace
