// Numbers read from outside text: C's leading-number rule, and no value at
// all for a number an int cannot hold.
#include "base/leading_number.h"

#include <gtest/gtest.h>

namespace {

TEST(LeadingNumberTest, EveryTextHasADefinedResult) {
    struct Row {
        const char* text;
        bool read;
        int value;  // when read
    } rows[] = {
        {"12", true, 12},
        {"  -7x", true, -7},
        {"+5,", true, 5},
        {"", true, 0},
        {"abc", true, 0},
        {"-", true, 0},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"00000000000000000005", true, 5},  // twenty digits that fit
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"4294967301", false, 0},            // 2^32 + 5
        {"99999999999999999999", false, 0},  // twenty digits
        {"18446744073709551621", false, 0},  // 2^64 + 5
    };
    for (const Row& row : rows) {
        int value = 42;
        EXPECT_EQ(row.read, ParseLeadingInt(row.text, &value)) << row.text;
        EXPECT_EQ(row.read ? row.value : 42, value) << row.text;
    }
    int value = 42;
    EXPECT_FALSE(ParseLeadingInt(nullptr, &value));
    EXPECT_EQ(42, value);
}

}  // namespace
