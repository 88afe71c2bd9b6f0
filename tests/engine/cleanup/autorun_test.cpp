// Autorun: the logon task, and the HKEY_LOCAL_MACHINE Run value where the
// task cannot be made. Wine's Task Scheduler stores a task but cannot make
// a logon trigger (E_NOTIMPL) nor read a stored task's actions back, so here
// every task creation falls back to the Run value.
#include "engine/autorun.h"

#include <gtest/gtest.h>

#include "cleanup_test_support.h"
#include "log_capture.h"
#include "test_support.h"

using namespace cleanup_test;
using namespace testing_support;

namespace {

// Path of the Run key: tests open it under HKEY_LOCAL_MACHINE with KEY_WOW64_32KEY for the machine
// value, and under HKEY_CURRENT_USER with no view flag.
const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The task name and Run value name for every fixture test; SetUp, TearDown and both ScopedValue
// members clear whatever exists under this name.
const wchar_t kName[] = L"vorud-cleanup-autorun";

// Builds the action used to compare against a Run value, with the program quoted, so the expected
// value data is the quoted program, a space, then "/autorun --from=task".
AutorunAction Action(const std::wstring& program) {
    AutorunAction action;
    action.path = L"\"" + program + L"\"";
    action.arguments = L"/autorun --from=task";
    action.description = L"Starts dozeve-rav when a user logs on.";
    action.delaySeconds = 60;
    return action;
}

// The ScopedValue members are built before SetUp runs, and their constructors delete the user and
// machine Run values of kName, so each test starts with neither value and no task.
class AutorunTest : public ::testing::Test {
protected:
    void SetUp() override { RemoveTask(kName); }
    void TearDown() override { RemoveTask(kName); }

    // Returns "<missing>" instead of an empty string, so an absent value fails EXPECT_EQ visibly
    // and cannot match empty data.
    static std::wstring MachineRunValue(const wchar_t* name = kName) {
        std::wstring text;
        return ReadValue(HKEY_LOCAL_MACHINE, kRunKey, name, KEY_WOW64_32KEY, &text) ? text : L"<missing>";
    }

    ScopedValue userValue{HKEY_CURRENT_USER, kRunKey, kName, 0};
    ScopedValue machineValue{HKEY_LOCAL_MACHINE, kRunKey, kName, KEY_WOW64_32KEY};
};

// Whole minutes, then the remaining seconds: 125 s is 125 / 60 = 2 minutes with 5 left, giving
// PT2M5S; zero still writes both fields.
TEST(AutorunDelayTextTest, IsMinutesAndSeconds) {
    EXPECT_EQ(L"PT1M0S", AutorunDelayText(60));
    EXPECT_EQ(L"PT0M0S", AutorunDelayText(0));
    EXPECT_EQ(L"PT2M5S", AutorunDelayText(125));
}

// Data that differs only in letter case is left exactly as it was, including its case; missing,
// empty or different data is replaced by the expected text, always as REG_SZ.
TEST_F(AutorunTest, SetRunValueWritesOnlyWhenTheDataDiffersInMoreThanCase) {
    const std::wstring expected = L"\"C:\\Vela\\rudare.exe\" /autorun --from=task";
    const struct {
        const char* name;
        const wchar_t* before;  // null: no value
        std::wstring after;
    } cases[] = {
        {"missing", nullptr, expected},
        {"empty", L"", expected},
        {"other program", L"\"C:\\Old\\rudare.exe\" /autorun", expected},
        {"same but for case", L"\"c:\\VELA\\RUDARE.EXE\" /AUTORUN --FROM=TASK",
         L"\"c:\\VELA\\RUDARE.EXE\" /AUTORUN --FROM=TASK"},
    };
    for (const auto& c : cases) {
        // Cleared first so that each case's "before" state is the only value SetRunValue sees.
        DeleteValue(HKEY_LOCAL_MACHINE, kRunKey, kName, KEY_WOW64_32KEY);
        if (c.before) {
            ASSERT_TRUE(WriteValue(HKEY_LOCAL_MACHINE, kRunKey, kName, c.before, KEY_WOW64_32KEY));
        }
        EXPECT_TRUE(SetRunValue(kName, Action(L"C:\\Vela\\rudare.exe"))) << c.name;
        std::wstring text;
        DWORD type = 0;
        ASSERT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, kRunKey, kName, KEY_WOW64_32KEY, &text, &type)) << c.name;
        EXPECT_EQ(c.after, text) << c.name;
        EXPECT_EQ(static_cast<DWORD>(REG_SZ), type) << c.name;
    }
    // Written with its terminator.
    DeleteValue(HKEY_LOCAL_MACHINE, kRunKey, kName, KEY_WOW64_32KEY);
    ASSERT_TRUE(SetRunValue(kName, Action(L"C:\\Vela\\rudare.exe")));
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kRunKey, 0, KEY_READ | KEY_WOW64_32KEY, &key));
    DWORD bytes = 0;
    ::RegQueryValueExW(key, kName, nullptr, nullptr, nullptr, &bytes);
    ::RegCloseKey(key);
    // The size counts the terminating null: the expected text's characters plus one, times the
    // width of wchar_t.
    EXPECT_EQ((expected.size() + 1) * sizeof(wchar_t), bytes);
}

// Both inputs must give the same value data, so an already-quoted path is not quoted a second
// time; the log names a registry write and no task success, and no per-user value is written.
TEST_F(AutorunTest, EnablingFallsBackToTheRunValueWhenNoLogonTaskCanBeMade) {
    const struct {
        const char* name;
        const wchar_t* program;  // as passed in
    } cases[] = {
        {"plain path", L"C:\\Vela Wall\\rudare.exe"},
        {"quoted path", L"\"C:\\Vela Wall\\rudare.exe\""},
    };
    for (const auto& c : cases) {
        DeleteValue(HKEY_LOCAL_MACHINE, kRunKey, kName, KEY_WOW64_32KEY);
        ScopedLogCapture log;
        // SetAutoRun takes the enable flag, the program path, the task name, an argument passed as
        // null here, and a 60 s delay.
        EXPECT_TRUE(SetAutoRun(true, c.program, kName, nullptr, 60)) << c.name;
        EXPECT_EQ(L"\"C:\\Vela Wall\\rudare.exe\" /autorun --from=task", MachineRunValue()) << c.name;
        EXPECT_TRUE(log.Has(std::wstring(L"Add auto run register, ") + c.program)) << c.name;
        EXPECT_FALSE(log.Has(std::wstring(L"Add auto run task schedule success, ") + c.program)) << c.name;
        EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, kRunKey, kName, 0)) << c.name;
    }
}

// The name SetAutoRun uses when none is passed is cleared up front by its own ScopedValue and a
// RemoveTask call, because the fixture only covers kName.
TEST_F(AutorunTest, WithoutANameTheProductsOwnIsUsed) {
    ScopedValue productValue(HKEY_LOCAL_MACHINE, kRunKey, L"rudare-srv", KEY_WOW64_32KEY);
    RemoveTask(L"rudare-srv");
    EXPECT_TRUE(SetAutoRun(true, L"C:\\Vela\\rudare.exe"));
    EXPECT_EQ(L"\"C:\\Vela\\rudare.exe\" /autorun --from=task", MachineRunValue(L"rudare-srv"));
    EXPECT_TRUE(SetAutoRun(false, L"C:\\Vela\\rudare.exe"));
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, kRunKey, L"rudare-srv", KEY_WOW64_32KEY));
}

// A stored task, a user value and a machine value are all present at the start, and all three must
// be gone after one disabling call.
TEST_F(AutorunTest, DisablingRemovesTheTaskAndBothRunValues) {
    ASSERT_TRUE(StoreTask(kName, L"C:\\Vela\\rudare.exe"));
    ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, kRunKey, kName, L"x", 0));
    ASSERT_TRUE(WriteValue(HKEY_LOCAL_MACHINE, kRunKey, kName, L"x", KEY_WOW64_32KEY));
    EXPECT_TRUE(SetAutoRun(false, L"C:\\Vela\\rudare.exe", kName));
    EXPECT_FALSE(TaskExists(kName));
    EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, kRunKey, kName, 0));
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, kRunKey, kName, KEY_WOW64_32KEY));
}

// A null program path returns false for both enabling and disabling, and leaves the existing
// machine value unchanged.
TEST_F(AutorunTest, ANullProgramPathDoesNothing) {
    ASSERT_TRUE(WriteValue(HKEY_LOCAL_MACHINE, kRunKey, kName, L"x", KEY_WOW64_32KEY));
    for (bool enable : {true, false}) {
        EXPECT_FALSE(SetAutoRun(enable, nullptr, kName)) << enable;
        EXPECT_EQ(L"x", MachineRunValue()) << enable;
    }
}

// Where the stored task's first action cannot be read back (Wine), the task
// is replaced by a new definition, and that fails for want of a logon
// trigger: the old task is gone and the caller falls back to the Run value.
TEST_F(AutorunTest, CreateAutorunTaskReplacesAStoredTaskWhoseActionItCannotRead) {
    ASSERT_TRUE(StoreTask(kName, L"C:\\Old\\rudare.exe"));
    ASSERT_TRUE(TaskExists(kName));
    // Replacing the task fails, yet the old task is already deleted, so the caller must fall back
    // to the Run value.
    EXPECT_FALSE(CreateAutorunTask(kName, Action(L"C:\\Vela\\rudare.exe")));
    EXPECT_FALSE(TaskExists(kName));
}

TEST_F(AutorunTest, DeleteRunValuesRemovesTheValueForBothUsersAndIsAlwaysTrue) {
    ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, kRunKey, kName, L"x", 0));
    ASSERT_TRUE(WriteValue(HKEY_LOCAL_MACHINE, kRunKey, kName, L"x", KEY_WOW64_32KEY));
    EXPECT_TRUE(DeleteRunValues(kName));
    EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, kRunKey, kName, 0));
    EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, kRunKey, kName, KEY_WOW64_32KEY));
    // A second call, with nothing left to delete, still returns true.
    EXPECT_TRUE(DeleteRunValues(kName));
}

}  // namespace
