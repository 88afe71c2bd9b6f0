// Files deleted through their handles and closed on the closer's thread: a
// drain returns only once every handle given is closed (the folder can then
// be removed), more handles than may wait at once all get closed, and the
// closer's end closes what was still waiting.
#include "base/handle_closer.h"

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "base/relative_file.h"
#include "test_support.h"

using testing_support::FileExists;
using testing_support::ScopedTempDir;
using testing_support::WriteFileBytes;

namespace {

// A file made in the folder and opened to be deleted, its disposition set:
// it goes when its handle is closed.
CHandle MarkedFile(const std::wstring& folder, int index) {
    const std::wstring path = folder + L"\\file" + std::to_wstring(index) + L".dat";
    if (!WriteFileBytes(path, "content")) return CHandle();
    CHandle file(::CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr));
    DWORD error = ERROR_SUCCESS;
    if (!file || !MarkForDeletion(file.Get(), &error)) return CHandle();
    return file;
}

TEST(HandleCloserTest, AfterADrainEveryFileGivenIsGoneAndItsFolderCanBeRemoved) {
    ScopedTempDir dir(L"closer");
    HandleCloser closer;
    // Folders of a few files, as a walker drains before each folder's
    // removal, then one folder of more files than may wait at once.
    const int counts[] = {1, 2, 20, 20, 3, 20, static_cast<int>(HandleCloser::kMaxWaiting) + 50};
    int folderIndex = 0;
    for (int count : counts) {
        const std::wstring folder = dir.Join(L"folder" + std::to_wstring(folderIndex++));
        ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
        for (int i = 0; i < count; ++i) {
            CHandle file = MarkedFile(folder, i);
            ASSERT_TRUE(file) << i;
            closer.Close(std::move(file));
        }
        closer.Drain();
        EXPECT_TRUE(::RemoveDirectoryW(folder.c_str())) << count << " files, error " << ::GetLastError();
    }
}

TEST(HandleCloserTest, TheClosersEndClosesWhatStillWaits) {
    ScopedTempDir dir(L"closer");
    {
        HandleCloser closer;
        for (int i = 0; i < 100; ++i) closer.Close(MarkedFile(dir.Path(), i));
    }
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(FileExists(dir.Join(L"file" + std::to_wstring(i) + L".dat"))) << i;
}

}  // namespace
