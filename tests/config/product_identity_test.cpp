// Product identity: the product is found by its main executable next to (or
// above) the running program, and its channel identifier comes from the
// per-user key.
#include "config/product_identity.h"

#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

using testing_support::ExeDir;
using testing_support::Narrow;
using testing_support::ReadFileBytes;
using testing_support::ScopedTempDir;
using testing_support::WriteFileBytes;

namespace {

const wchar_t kProductKey[] = L"SOFTWARE\\VelaWallPaper";

// Writes "id|name|pid" for levels up -1, 0 and 1, one line each, to the file
// named by the first argument.
VORUD_TEST_CHILD(product_identity) {
    if (argc < 1) return 2;
    std::string out;
    for (int levels = -1; levels <= 1; ++levels)
        out += std::to_string(DetectProductId(levels)) + "|" + Narrow(GetProductName(levels)) + "|" +
               Narrow(GetProductPid(levels)) + "\n";
    return WriteFileBytes(argv[0], out) ? 0 : 1;
}

// The channel identifier under the product's per-user key for one test, as a
// string value of the given type, stored with or without its terminator; the
// value that was there before comes back afterwards.
class ScopedChannelId {
public:
    explicit ScopedChannelId(const std::wstring& value, DWORD type = REG_SZ, bool terminated = true) {
        HKEY key = nullptr;
        ::RegCreateKeyExW(HKEY_CURRENT_USER, kProductKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key,
                          &disposition_);
        if (!key) return;
        DWORD size = 0;
        if (::RegQueryValueExW(key, L"PID", nullptr, &previousType_, nullptr, &size) == ERROR_SUCCESS) {
            previous_.resize(size);
            hadValue_ = ::RegQueryValueExW(key, L"PID", nullptr, &previousType_, previous_.data(), &size) ==
                        ERROR_SUCCESS;
            previous_.resize(size);
        }
        // A string counted without its terminator gets one stored when one
        // follows it in memory, so an unterminated value is followed by more.
        std::wstring data = value + (terminated ? L"" : L"~");
        ::RegSetValueExW(key, L"pid", 0, type, reinterpret_cast<const BYTE*>(data.c_str()),
                         static_cast<DWORD>((value.size() + (terminated ? 1 : 0)) * sizeof(wchar_t)));
        ::RegCloseKey(key);
    }
    ~ScopedChannelId() {
        if (disposition_ == REG_CREATED_NEW_KEY) {
            ::RegDeleteKeyW(HKEY_CURRENT_USER, kProductKey);
            return;
        }
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, kProductKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS) return;
        if (hadValue_)
            ::RegSetValueExW(key, L"PID", 0, previousType_, previous_.data(), static_cast<DWORD>(previous_.size()));
        else
            ::RegDeleteValueW(key, L"PID");
        ::RegCloseKey(key);
    }

    ScopedChannelId(const ScopedChannelId&) = delete;
    ScopedChannelId& operator=(const ScopedChannelId&) = delete;

private:
    DWORD disposition_ = 0;
    bool hadValue_ = false;
    DWORD previousType_ = 0;
    std::vector<BYTE> previous_;
};

TEST(ProductIdentityTest, FoundByTheMainExecutableBesideOrAbove) {
    ScopedChannelId channel(L"channel-42");
    ScopedTempDir dir(L"identity");
    const std::wstring self = ExeDir() + L"\\config_tests.exe";

    struct Case {
        const char* label;
        std::wstring programFolder;   // where the test program is copied
        std::wstring productExe;      // an empty "rudare.exe" placed here, if any
        std::string expected;         // lines for levels up -1, 0, 1
    } cases[] = {
        {"in the product folder", dir.Join(L"product"), dir.Join(L"product\\rudare.exe"),
         "0||\n63|rudare|channel-42\n0||\n"},
        {"one level below it", dir.Join(L"above\\sub"), dir.Join(L"above\\RUDARE.EXE"),
         "0||\n0||\n63|rudare|channel-42\n"},
        {"a folder named like the executable", dir.Join(L"folder"), dir.Join(L"folder\\rudare.exe\\"),
         "0||\n0||\n0||\n"},
        {"a temporary folder", dir.Join(L"temp"), L"", "0||\n0||\n0||\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ::SHCreateDirectoryExW(nullptr, c.programFolder.c_str(), nullptr);
        if (!c.productExe.empty()) {
            if (c.productExe.back() == L'\\')
                ::CreateDirectoryW(c.productExe.c_str(), nullptr);
            else
                ASSERT_TRUE(WriteFileBytes(c.productExe, ""));
        }
        std::wstring copy = c.programFolder + L"\\config_tests.exe";
        ASSERT_TRUE(::CopyFileW(self.c_str(), copy.c_str(), FALSE));
        std::wstring out = c.programFolder + L"\\identity.txt";
        ASSERT_EQ(0, testing_support::RunProcess(copy, L"--vorud-child product_identity \"" + out + L"\"",
                                                 c.programFolder, 60000));
        EXPECT_EQ(c.expected, ReadFileBytes(out));
    }
}

// A channel identifier of up to MAX_PATH - 1 characters is read whole,
// whether stored with its terminator or without; a longer one not at all.
TEST(ProductIdentityTest, ChannelIdIsReadWholeOrNotAtAll) {
    ScopedTempDir dir(L"identity");
    const std::wstring product = dir.Join(L"product");
    ASSERT_TRUE(::CreateDirectoryW(product.c_str(), nullptr));
    ASSERT_TRUE(WriteFileBytes(product + L"\\rudare.exe", ""));
    const std::wstring copy = product + L"\\config_tests.exe";
    ASSERT_TRUE(::CopyFileW((ExeDir() + L"\\config_tests.exe").c_str(), copy.c_str(), FALSE));

    struct Case {
        const char* label;
        size_t chars;
        DWORD type;
        bool terminated;
        bool readWhole;
    } const cases[] = {
        // 520 bytes with the terminator: exactly the buffer.
        {"259 characters", 259, REG_SZ, true, true},
        {"259 characters, expandable", 259, REG_EXPAND_SZ, true, true},
        {"259 characters without a terminator", 259, REG_SZ, false, true},
        {"259 characters without a terminator, expandable", 259, REG_EXPAND_SZ, false, true},
        {"260 characters", 260, REG_SZ, true, false},
        {"260 characters, expandable", 260, REG_EXPAND_SZ, true, false},
        // Also 520 bytes, but one character too many: not cut to 259.
        {"260 characters without a terminator", 260, REG_SZ, false, false},
        {"260 characters without a terminator, expandable", 260, REG_EXPAND_SZ, false, false},
        {"600 characters", 600, REG_SZ, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::wstring pid;
        for (size_t i = 0; i < c.chars; ++i) pid += static_cast<wchar_t>(L'a' + i % 26);
        ScopedChannelId channel(pid, c.type, c.terminated);
        std::wstring out = product + L"\\identity.txt";
        ASSERT_EQ(0, testing_support::RunProcess(copy, L"--vorud-child product_identity \"" + out + L"\"", product,
                                                 60000));
        EXPECT_EQ("0||\n63|rudare|" + (c.readWhole ? Narrow(pid) : std::string()) + "\n0||\n", ReadFileBytes(out));
    }
}

TEST(ProductIdentityTest, Tables) {
    EXPECT_EQ(L"rudare.exe", GetProductMainExe(kVelaProductId));
    EXPECT_EQ(L"SOFTWARE\\VelaWallPaper", GetProductRegistryKey(kVelaProductId));
    EXPECT_EQ(L"", GetProductMainExe(0));
    EXPECT_EQ(L"", GetProductRegistryKey(64));
}

}  // namespace
