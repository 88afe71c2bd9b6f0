// The install date as the end of an uninstall reports it.
#include "wizard/install_date.h"

#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

// Fills only the date and time fields; the day of the week and the milliseconds stay zero.
SYSTEMTIME At(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0) {
    SYSTEMTIME time = {};
    time.wYear = year;
    time.wMonth = month;
    time.wDay = day;
    time.wHour = hour;
    time.wMinute = minute;
    time.wSecond = second;
    return time;
}

// Anything that does not parse as a full "YYYY-MM-DD HH:MM:SS" with a month of 1 to 12, a day of 1
// to 31 and a year from 1970 counts as 0 days, and a future date comes out negative. Worked case:
// 2020-01-01 to 2024-01-01 is 366 + 365 + 365 + 365 = 1461, as 2020 is a leap year.
TEST(InstallDateTest, DaysCountBetweenLocalMidnights) {
    const struct {
        const wchar_t* installDate;
        SYSTEMTIME today;
        int days;
    } cases[] = {
        // The times of day do not count.
        {L"2024-03-01 23:59:59", At(2024, 3, 2, 0, 0, 30), 1},
        {L"2024-03-02 00:00:00", At(2024, 3, 2, 23, 59, 59), 0},
        {L"2024-02-28 12:00:00", At(2024, 3, 1, 12, 0, 0), 2},  // a leap year
        {L"2023-02-28 12:00:00", At(2023, 3, 1, 12, 0, 0), 1},
        {L"2023-12-31 08:00:00", At(2024, 1, 1, 8, 0, 0), 1},
        {L"2020-01-01 00:00:00", At(2024, 1, 1), 1461},
        // A date in the future.
        {L"2024-03-05 10:00:00", At(2024, 3, 2, 10, 0, 0), -3},
        // No date, or one that is not a date.
        {L"", At(2024, 3, 2), 0},
        {L"2024-03-01", At(2024, 3, 2), 0},
        {L"installed yesterday", At(2024, 3, 2), 0},
        {L"1969-12-31 23:00:00", At(2024, 3, 2), 0},
        {L"2024-13-01 00:00:00", At(2024, 3, 2), 0},
        {L"2024-00-10 00:00:00", At(2024, 3, 2), 0},
        {L"2024-03-00 00:00:00", At(2024, 3, 2), 0},
        {L"2024-03-32 00:00:00", At(2024, 3, 2), 0},
    };
    // On a failure, the case is named by its install date in UTF-8.
    for (const auto& c : cases)
        EXPECT_EQ(c.days, DaysSinceInstall(c.installDate, c.today)) << testing_support::Narrow(c.installDate);
}

// The kept set includes '%' itself; any other character goes out as one lower-case %xx per UTF-8
// byte.
TEST(InstallDateTest, EscapesEverythingButTheUnreservedCharacters) {
    const struct {
        const wchar_t* date;
        const wchar_t* escaped;
    } cases[] = {
        {L"2024-03-01 23:59:59", L"2024-03-01%2023:59:59"},
        {L"", L""},
        {L"aZ09%!'()*-./:_~", L"aZ09%!'()*-./:_~"},
        {L"a+b&c=d?e#f\"g", L"a%2bb%26c%3dd%3fe%23f%22g"},
        {L"\u5b89\u88c5", L"%e5%ae%89%e8%a3%85"},  // UTF-8 bytes, lower-case hex
        {L"tab\there", L"tab%09here"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.escaped, EscapeInstallDate(c.date)) << testing_support::Narrow(c.date);
}

// With a 2600-character limit, "x" plus 866 escaped blanks is 1 + 2598 = 2599. A 867th blank would
// reach 2602, so the text ends on a whole "%20".
TEST(InstallDateTest, TheEscapedTextStopsAtItsLimitWithoutCuttingAnEscape) {
    // 1000 blanks would be 3000 characters escaped.
    const std::wstring escaped = EscapeInstallDate(L"x" + std::wstring(1000, L' '));
    EXPECT_LE(escaped.size(), 2600u);
    EXPECT_EQ(L"%20", escaped.substr(escaped.size() - 3));
    EXPECT_EQ(1u + 3u * 866u, escaped.size());
    EXPECT_EQ(L"abc", EscapeInstallDate(L"abc"));
    // Characters kept as they are fill the limit exactly.
    EXPECT_EQ(2600u, EscapeInstallDate(std::wstring(5000, L'a')).size());
}

TEST(InstallDateTest, FormatsLikeTheProductRecordsItsInstall) {
    // Every field is zero-padded to its full width.
    EXPECT_EQ(L"2024-03-01 07:05:09", FormatLocalDateTime(At(2024, 3, 1, 7, 5, 9)));
}

}  // namespace
