// The identifiers as the rest of the program asks for them: buffers, error
// codes, one object for all threads, and two processes agreeing.
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "machineid/digests.h"
#include "machineid/mid.h"
#include "machineid/mid2.h"
#include "machineid/new_mid.h"
#include "test_support.h"

namespace {

// GetMid2 needs room for 50 wide characters: 49 characters, or a null buffer, gives 0x80070057
// (E_INVALIDARG). At 50 it gives S_OK and a value of 44 characters.
TEST(IdentifiersTest, Mid2AsksForRoomForFiftyCharacters) {
    wchar_t buffer[64] = {};
    EXPECT_EQ(static_cast<HRESULT>(0x80070057), GetMid2(buffer, 49));
    EXPECT_EQ(static_cast<HRESULT>(0x80070057), GetMid2(nullptr, 64));
    ASSERT_EQ(S_OK, GetMid2(buffer, 50));
    const std::wstring mid2 = buffer;
    EXPECT_EQ(44u, mid2.size());

    // The '#' fill shows what GetMachineId writes into a buffer that is too short. With 10
    // characters it returns 0x8007007A (the HRESULT of ERROR_INSUFFICIENT_BUFFER), yet it still
    // leaves the first 9 characters of mid2 followed by a terminator.
    wchar_t small[10];
    for (wchar_t& c : small) c = L'#';
    INewMID* object = NewMidInstance();
    EXPECT_EQ(static_cast<HRESULT>(0x8007007A), object->GetMachineId(small, 10));
    EXPECT_EQ(mid2.substr(0, 9), std::wstring(small));
    EXPECT_EQ(static_cast<HRESULT>(0x80070057), object->GetMachineId(small, 0));
}

TEST(IdentifiersTest, TheMid2ObjectIsStaticAndAnswersItsInterfaces) {
    INewMID* object = NewMidInstance();
    // These are the reference counts the static object reports: AddRef returns 2 and the matching
    // Release returns 1.
    EXPECT_EQ(2u, object->AddRef());
    EXPECT_EQ(1u, object->Release());
    void* found = nullptr;
    EXPECT_EQ(S_OK, object->QueryInterface(IID_INewMID, &found));
    EXPECT_EQ(static_cast<void*>(object), found);
    EXPECT_EQ(S_OK, object->QueryInterface(IID_IUnknown, &found));
    // For an interface the object does not answer, it returns E_NOINTERFACE and sets the out
    // pointer back to null, even though the earlier successful calls left it set.
    EXPECT_EQ(E_NOINTERFACE, object->QueryInterface(IID_IClassFactory, &found));
    EXPECT_EQ(nullptr, found);
}

// Sixteen threads ask for mid2 at once. Every value must equal the first, and
// InstancesMadeForTesting must report that exactly one object was made.
TEST(IdentifiersTest, ManyThreadsGetOneObjectAndOneValue) {
    std::vector<std::wstring> values(16);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < values.size(); ++i)
        threads.emplace_back([&values, i] {
            wchar_t buffer[50] = {};
            if (GetMid2(buffer, 50) == S_OK) values[i] = buffer;
        });
    for (std::thread& thread : threads) thread.join();
    for (const std::wstring& value : values) EXPECT_EQ(values[0], value);
    EXPECT_EQ(44u, values[0].size());
    EXPECT_EQ(1, COvnMID2::InstancesMadeForTesting());
}

// GetMid rejects a null buffer and a zero length. A buffer that is too short still succeeds: with
// 5 characters it holds the first 4 characters of the 32-character mid and a terminator.
TEST(IdentifiersTest, MidFitsTheBufferItIsGiven) {
    wchar_t buffer[40] = {};
    EXPECT_FALSE(GetMid(nullptr, 40));
    EXPECT_FALSE(GetMid(buffer, 0));
    ASSERT_TRUE(GetMid(buffer, 40));
    const std::wstring mid = buffer;
    EXPECT_EQ(32u, mid.size());
    wchar_t small[5] = {};
    ASSERT_TRUE(GetMid(small, 5));
    EXPECT_EQ(mid.substr(0, 4), std::wstring(small));
}

// Writes mid and mid2 of this process into the file named by its argument.
VORUD_TEST_CHILD(print_machine_ids) {
    // Here argv[0] is the output file. The exit codes 2, 3 and 4 tell a missing argument, a failed
    // identifier and a failed write apart; the parent accepts only 0.
    if (argc < 1) return 2;
    wchar_t mid[40] = {}, mid2[50] = {};
    if (!GetMid(mid, 40) || GetMid2(mid2, 50) != S_OK) return 3;
    const std::wstring both = std::wstring(mid) + L" " + mid2;
    return testing_support::WriteFileBytes(argv[0], testing_support::Narrow(both)) ? 0 : 4;
}

// Reads a value from the 32-bit view of HKLM and returns an empty string when the key does not
// open. The buffer starts zeroed and one byte is kept back from the size, so the result stays
// terminated even if the stored data is not; a failed query leaves it empty.
std::string ReadValue(const wchar_t* path, const char* name, DWORD* type) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key) != ERROR_SUCCESS)
        return std::string();
    char buffer[512] = {};
    DWORD size = sizeof(buffer) - 1;
    ::RegQueryValueExA(key, name, nullptr, type, reinterpret_cast<BYTE*>(buffer), &size);
    ::RegCloseKey(key);
    return buffer;
}

// Each run is a new process, so both values must come from what the first run stored or from the
// same hardware. The file holds mid, a space and mid2: 32 + 1 + 44 characters.
TEST(IdentifiersTest, TwoProcessesInARowAgreeAndTheCachesHoldTheirFormats) {
    testing_support::ScopedTempDir dir(L"ids");
    std::string runs[2];
    for (int run = 0; run < 2; ++run) {
        const std::wstring file = dir.Join(L"ids" + std::to_wstring(run) + L".txt");
        ASSERT_EQ(0, testing_support::RunChild(L"print_machine_ids", L"\"" + file + L"\""));
        runs[run] = testing_support::ReadFileBytes(file);
    }
    EXPECT_EQ(runs[0], runs[1]);
    ASSERT_EQ(32u + 1 + 44, runs[0].size()) << runs[0];

    DWORD type = 0;
    // The mid cache holds 64 characters: the 32-character mid, then Md5Twice of that mid.
    const std::string mid = ReadValue(kMidCacheKey, "mid", &type);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    ASSERT_EQ(64u, mid.size());
    EXPECT_EQ(runs[0].substr(0, 32), mid.substr(0, 32));
    EXPECT_EQ(Md5Twice(mid.substr(0, 32)), mid.substr(32));

    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMid2CacheKey, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key));
    wchar_t m2[64] = {};
    // One wide character is kept back from the size, so the zeroed buffer stays terminated.
    DWORD size = sizeof(m2) - sizeof(wchar_t);
    EXPECT_EQ(ERROR_SUCCESS, ::RegQueryValueExW(key, L"m2", nullptr, &type, reinterpret_cast<BYTE*>(m2), &size));
    ::RegCloseKey(key);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    // The stored m2 must equal the mid2 part of the child's output, which starts at offset 33
    // after the mid and the space, and it must pass IsValidMid2.
    const std::string stored = testing_support::Narrow(m2);
    EXPECT_EQ(runs[0].substr(33), stored);
    EXPECT_TRUE(IsValidMid2(stored));
}

}  // namespace
