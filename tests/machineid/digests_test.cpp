// The digests behind the identifiers, against values made independently.
#include <string>

#include <gtest/gtest.h>

#include "machineid/digests.h"

namespace {

// Expected values from a separate MD5 written from the published block
// function in Python (checked against the standard MD5 for the normal
// finalisation), followed by the two extra blocks of the double finalisation.
TEST(DigestsTest, Md5TwiceMatchesTheIndependentReference) {
    struct Row {
        std::string input;
        const char* digest;
    } rows[] = {
        {"", "5d2735c78b4ad61d0f6b5933aef45e4f"},
        {"a", "a8740d3f66c9cb35724648b256b85083"},
        {"abc", "ab32b7d610b8276088dc6cdcfe9adbf3"},
        {"Mid2Failed", "30908dae359c9665d70190674e7dc5a0"},
        {"0123456789abcdef0123456789abcdef", "4866bcb2b6e499cdf543abf556eea2d1"},
        {std::string(55, 'x'), "8a79734609b11ca2ff0b023ddbe15e0e"},  // padding fits the block
        {std::string(56, 'x'), "aab2d6dddc9fd4def9a45aff08360860"},  // padding takes a whole new block
        {std::string(64, 'x'), "b889f7d0548f98268299dce86f24b8cf"},
    };
    for (const Row& row : rows) EXPECT_EQ(row.digest, Md5Twice(row.input)) << row.input.size() << " bytes";
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += static_cast<char>(i);
    EXPECT_EQ("57f943d1edcc87a1466de04dbd43118d", Md5Twice(hundred));
}

TEST(DigestsTest, Crc8MaximAndSha1GiveTheirCheckValues) {
    EXPECT_EQ(0xA1, Crc8Maxim("123456789"));
    EXPECT_EQ(0x00, Crc8Maxim(""));
    EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", Sha1Hex("abc"));
}

}  // namespace
