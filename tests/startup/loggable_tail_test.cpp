// The tail in the log: "/CHK" values hidden wherever the parser would take
// them, the rest kept, and a long tail cut to the room it is given.
#include "startup/loggable_tail.h"

#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

using testing_support::Narrow;

namespace {

// `tail` may be null. `room` is the most characters the result may have, and `expected` must match
// exactly.
struct LogCase {
    const char* name;
    const wchar_t* tail;
    size_t room;
    const wchar_t* expected;
};

class LoggableTailTableTest : public ::testing::TestWithParam<LogCase> {};

// Besides the exact match, every row checks that the result never exceeds its room.
TEST_P(LoggableTailTableTest, HidesTheTokenAndFitsTheRoom) {
    const LogCase& c = GetParam();
    std::wstring logged = LoggableTail(c.tail, c.room);
    EXPECT_EQ(std::wstring(c.expected), logged) << Narrow(logged);
    EXPECT_LE(logged.size(), c.room);
}

// Rows given kRoom are far shorter than it, so only the rows with their own room exercise the cut.
const size_t kRoom = 488;

// Without a token the tail is logged exactly as given. With one, every value the parser files
// under /CHK becomes ***, and the tail is rebuilt with single blanks and other arguments requoted.
// A cut keeps room minus 3 characters plus "...": "/S /X=01234" at 10 gives "/S /X=0...". A cut
// never splits a surrogate pair, so at room 7 only "/X=" stays.
INSTANTIATE_TEST_SUITE_P(
    Tails, LoggableTailTableTest,
    ::testing::Values(
        LogCase{"noToken", L"/READYUNINSTALL /S", kRoom, L"/READYUNINSTALL /S"},
        LogCase{"noTokenKeepsItsForm", L"/K   \"/DIR=C:\\a b\\\\\" x\"y", kRoom, L"/K   \"/DIR=C:\\a b\\\\\" x\"y"},
        LogCase{"empty", L"", kRoom, L""},
        LogCase{"null", nullptr, kRoom, L""},
        LogCase{"tokenInTheMiddle", L"/READYUNINSTALL /CHK=9G1TYwWpnFCt6lIXO4FY9Q== /S", kRoom,
                L"/READYUNINSTALL /CHK=*** /S"},
        LogCase{"tokenAtTheEnd", L"/READYUNINSTALL  /S  /CHK=abc", kRoom, L"/READYUNINSTALL /S /CHK=***"},
        LogCase{"tokenFirst", L"/CHK=abc /S", kRoom, L"/CHK=*** /S"},
        LogCase{"mixedCase", L"/S /cHk=abc", kRoom, L"/S /cHk=***"},
        LogCase{"quotedValue", L"/S /CHK=\"a b\"", kRoom, L"/S /CHK=***"},
        LogCase{"escapedQuotesAroundTheValue", L"/S /CHK=\\\"abc\\\"", kRoom, L"/S /CHK=***"},
        LogCase{"quotedSwitchWithBlanks", L"/K \"  /chk = a b \"", kRoom, L"/K /chk=***"},
        // The split drops the quotes: the parser reads "/chk=abc".
        LogCase{"quotesInsideTheName", L"/S /c\"hk\"=abc", kRoom, L"/S /chk=***"},
        LogCase{"emptyValue", L"/S /CHK=", kRoom, L"/S /CHK=***"},
        LogCase{"everyTokenHidden", L"/CHK=first /chk=second", kRoom, L"/CHK=*** /chk=***"},
        // The parser files none of these under "/CHK".
        LogCase{"lookalikesStay", L"/CHKX=a -CHK=b CHK=c /CHK", kRoom, L"/CHKX=a -CHK=b CHK=c /CHK"},
        LogCase{"othersWrittenBackQuoted", L"/READYUNINSTALL \"/DIR=C:\\a b\\\\\" say\\\"hi /CHK=t", kRoom,
                L"/READYUNINSTALL \"/DIR=C:\\a b\\\\\" \"say\\\"hi\" /CHK=***"},
        LogCase{"fitsExactly", L"/S /X=0123", 10, L"/S /X=0123"},
        LogCase{"cutWithAMarker", L"/S /X=01234", 10, L"/S /X=0..."},
        LogCase{"cutAfterHiding", L"/CHK=secret /S", 8, L"/CHK=..."},
        LogCase{"cutNotInsideASurrogatePair", L"/X=\U0001F600\U0001F600\U0001F600", 7, L"/X=..."}),
    [](const ::testing::TestParamInfo<LogCase>& info) { return info.param.name; });

}  // namespace
