// Which folder the end of the second stage may delete: only a GUID-named
// ".tmp" folder directly in the Windows folder's "Temp", as the first stage
// makes them; never one in the user's temporary folder.
#include "startup/relocation_folder.h"

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "base/windows_temp.h"
#include "test_support.h"

using testing_support::Narrow;
using testing_support::TempDir;

namespace {

const std::wstring kGuidName = L"{0A1B2C3D-4E5F-6a7b-8C9D-0E1F2A3B4C5D}.tmp";

TEST(RelocationFolderTest, OnlyTheFirstStagesTemporaryFoldersQualify) {
    const std::wstring temp = WindowsTempFolder();
    wchar_t shortTemp[MAX_PATH] = {};
    ::GetShortPathNameW(temp.c_str(), shortTemp, MAX_PATH);
    struct Case {
        std::wstring folder;
        bool qualifies;
    } cases[] = {
        {temp + L"\\" + kGuidName, true},
        {temp + L"\\" + kGuidName + L"\\", true},
        {temp + L"\\{0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d}.TMP", true},
        {std::wstring(shortTemp) + L"\\" + kGuidName, true},
        {temp + L"\\sub\\" + kGuidName, false},
        {temp + L"\\notaguid.tmp", false},
        {temp + L"\\{0A1B2C3D-4E5F-6a7b-8C9D-0E1F2A3B4C5D}", false},
        {temp + L"\\{0A1B2C3D-4E5F-6a7b-8C9D-0E1F2A3B4C5G}.tmp", false},
        {temp + L"\\{0A1B2C3D4E5F-6a7b-8C9D-0E1F2A3B4C5D-}.tmp", false},
        {temp, false},
        {temp + L"\\", false},
        // The user's temporary folder is the user's.
        {TempDir() + L"\\" + kGuidName, false},
        {L"C:\\users\\Public\\Downloads", false},
        {L"C:\\Program Files (x86)\\VelaWallPaper", false},
        {L"C:\\" + kGuidName, false},
        {L"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.qualifies, IsRelocationFolder(c.folder)) << Narrow(c.folder);
}

}  // namespace
