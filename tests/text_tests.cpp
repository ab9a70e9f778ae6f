// The text helpers for 8-bit text from outside: the ASCII test of paths and
// the decoding of names into valid UTF-8.
#include <gtest/gtest.h>

#include <string>

#include <MorvexCore/platform/Text.h>

#include "CaseName.h"

// A null pointer does not count as ASCII, while an empty string does. The byte 0x7F is the last
// seven-bit value and still passes; 0x80, the next one, fails.
TEST(IsAscii, TellsSevenBitTextFromTheRest) {
    EXPECT_FALSE(morvex::isAscii(nullptr));
    EXPECT_TRUE(morvex::isAscii(""));
    EXPECT_TRUE(morvex::isAscii("/tmp/model 1.3ds\x7f"));
    EXPECT_FALSE(morvex::isAscii("/tmp/mod\xC3\xA8le.3ds"));
    EXPECT_FALSE(morvex::isAscii("\x80"));
}

struct DecodeCase {
    const char* what;
    std::string bytes;
    std::string text;
};

class TextFromLegacyBytesTest : public testing::TestWithParam<DecodeCase> {};

// The validity check does not lean on the table: if an expected text were itself malformed, a
// matching result would pass the comparison but fail here.
TEST_P(TextFromLegacyBytesTest, GivesValidUtf8) {
    const DecodeCase& c = GetParam();
    const std::string text = morvex::textFromLegacyBytes(c.bytes);
    EXPECT_EQ(text, c.text);
    EXPECT_TRUE(morvex::isValidUtf8(text));
}

// The choice is made for the whole name: valid UTF-8 stays as it is, otherwise each byte becomes
// the code point of the same value. For 0xE9 that gives 0xC0 | (0xE9 >> 6) = 0xC3, then 0x80 |
// (0xE9 & 0x3F) = 0xA9.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextFromLegacyBytesTest,
    testing::Values(
        DecodeCase{"ascii", "Box01", "Box01"},
        DecodeCase{"utf8_kept", "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
                   "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        DecodeCase{"latin1", "caf\xE9", "caf\xC3\xA9"},
        DecodeCase{"latin1_high_and_control", "\x80\xFF", "\xC2\x80\xC3\xBF"},
        // A valid sequence next to an invalid byte: the whole name is Latin-1.
        DecodeCase{"mixed", "\xC3\xA9\xE9", "\xC3\x83\xC2\xA9\xC3\xA9"},
        DecodeCase{"lone_continuation", "\xA9", "\xC2\xA9"},
        DecodeCase{"truncated", "a\xE2\x82", "a\xC3\xA2\xC2\x82"},
        DecodeCase{"overlong", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        DecodeCase{"overlong_three", "\xE0\x80\xAF", "\xC3\xA0\xC2\x80\xC2\xAF"},
        DecodeCase{"surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
        DecodeCase{"above_unicode", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},
        DecodeCase{"empty", "", ""}),
    CaseName());
