// Conversions between narrow strings in the ANSI code page and Unicode.
#include <gtest/gtest.h>

#include <clocale>

#include "velmora/platform/code_page.h"

namespace VelmoraTest {
namespace {

using namespace VelmoraNative;

// Checks text conversion between narrow strings and UTF-32 or UTF-16 under several ANSI code
// pages. A test picks a page with SetAnsiCodePage and then converts with free functions that take
// no page argument, so the page is state shared by the tests. That is why TearDown sets it again
// after each test. One table holds pairs that convert exactly both ways, another holds text the
// page cannot encode, which is checked in one direction.
class CodePageTest : public ::testing::Test {
protected:
    void TearDown() override { SetAnsiCodePage(""); }
};

// Both directions are compared, so a pair belongs here only if nothing is lost: text must encode
// to exactly narrow, and narrow must decode to exactly text.
struct RoundTrip {
    const char* codePage;
    std::u32string text;
    std::string narrow;
};

// Short names in test listings.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.codePage << ":" << c.narrow.size() << "bytes"; }

class CodePageRoundTripTest : public CodePageTest, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(CodePageRoundTripTest, EncodesAndDecodesExactly) {
    // Stops the case if the page is not available, since the conversions below would otherwise run
    // under a different page.
    ASSERT_TRUE(SetAnsiCodePage(GetParam().codePage));
    EXPECT_EQ(UnicodeToAnsi(GetParam().text), GetParam().narrow);
    EXPECT_EQ(AnsiToUnicode(GetParam().narrow), GetParam().text);
}

// The second byte of 土 in CP932 is 0x79, which is also ASCII y. The bytes 93 79 79 79 79 must
// therefore decode as one kanji and three y's, not four. The half-width ｱ takes a single byte, B1.
INSTANTIATE_TEST_SUITE_P(
    Texts, CodePageRoundTripTest,
    ::testing::Values(RoundTrip{"UTF-8", U"News", "News"}, RoundTrip{"UTF-8", U"土曜", "土曜"},
                      RoundTrip{"UTF-8", U"🎵", "\xF0\x9F\x8E\xB5"}, RoundTrip{"CP932", U"News", "News"},
                      RoundTrip{"CP932", U"土yyy", "\x93\x79yyy"}, RoundTrip{"CP932", U"ｱ", "\xB1"},
                      RoundTrip{"CP932", U"日月火水木金土", "\x93\xFA\x8C\x8E\x89\xCE\x90\x85\x96\xD8\x8B\xE0\x93\x79"},
                      RoundTrip{"ISO-8859-1", U"café", "caf\xE9"}));

// Lossy cases, checked from Unicode to narrow only, because the substitute does not decode back to
// the original text.
struct Substitution {
    const char* codePage;
    std::u32string text;
    std::string narrow;
};

// Short names in test listings.
void PrintTo(const Substitution& c, std::ostream* os) { *os << c.codePage << ":" << c.narrow; }

class CodePageSubstitutionTest : public CodePageTest, public ::testing::WithParamInterface<Substitution> {};

TEST_P(CodePageSubstitutionTest, UnencodableCharactersBecomeTheSubstitute) {
    ASSERT_TRUE(SetAnsiCodePage(GetParam().codePage));
    EXPECT_EQ(UnicodeToAnsi(GetParam().text), GetParam().narrow);
}

// A character is replaced as a whole: 🎵 is one UTF-32 element and gives one question mark. UTF-8
// can encode U+FFFD, so its substitute is the bytes EF BF BD. The lone surrogates are built from
// numbers because a universal character name cannot denote one.
INSTANTIATE_TEST_SUITE_P(Texts, CodePageSubstitutionTest,
                         ::testing::Values(Substitution{"CP932", U"a🎵b", "a?b"}, Substitution{"CP932", U"é", "?"},
                                           Substitution{"ISO-8859-1", U"土", "?"},
                                           Substitution{"CP932", std::u32string(1, char32_t{0xD800}), "?"},
                                           Substitution{"UTF-8", std::u32string(1, char32_t{0xDC00}), "\xEF\xBF\xBD"}));

TEST_F(CodePageTest, UndecodableBytesBecomeTheSubstitute) {
    ASSERT_TRUE(SetAnsiCodePage("CP932"));
    EXPECT_EQ(AnsiToUnicode("a\x93"), U"a?");  // a lead byte with nothing after it
    ASSERT_TRUE(SetAnsiCodePage("UTF-8"));
    // C3 announces a two-byte character, but the parenthesis cannot continue it. Only C3 is
    // replaced, and the parenthesis is decoded as itself.
    EXPECT_EQ(AnsiToUnicode("a\xC3(b"), U"a\uFFFD(b");
    // Each byte of a refused sequence gets its own substitute, so three bytes give three and the
    // two below give two.
    EXPECT_EQ(AnsiToUnicode("\xED\xA0\x80"), U"\uFFFD\uFFFD\uFFFD");  // an encoded surrogate
    EXPECT_EQ(AnsiToUnicode("\xC0\xAF"), U"\uFFFD\uFFFD");            // an overlong slash
}

// Plain Shift JIS tables may read 5C as a yen sign and 7E as an overline. The literal is the bytes
// 7E 5C 5C 7E, which must come back as ASCII under each of these names.
TEST_F(CodePageTest, ShiftJisIsTakenAsCp932WhereTildeAndBackslashAreAscii) {
    for (const char* name : {"SHIFT_JIS", "Shift_JIS", "SJIS", "CP932"}) {
        ASSERT_TRUE(SetAnsiCodePage(name)) << name;
        EXPECT_EQ(AnsiCodePage(), "CP932") << name;
        EXPECT_EQ(AnsiToUnicode("~\\\x5C\x7E"), U"~\\\\~") << name;
    }
}

TEST_F(CodePageTest, UnknownCodePagesAreRefused) {
    // A known page is set first, so the last check can tell that a refused name leaves the current
    // page in place.
    ASSERT_TRUE(SetAnsiCodePage("CP932"));
    EXPECT_FALSE(SetAnsiCodePage("NO-SUCH-CHARSET"));
    EXPECT_EQ(AnsiCodePage(), "CP932");
}

TEST_F(CodePageTest, FollowsTheLocaleAndUsesUtf8ForC) {
    const char* previous = std::setlocale(LC_CTYPE, nullptr);
    // Copied because a later setlocale call may overwrite the string that the pointer refers to.
    std::string saved = previous ? previous : "C";
    std::setlocale(LC_CTYPE, "C");
    EXPECT_EQ(AnsiCodePage(), "UTF-8");
    // Not every system has this locale; setlocale then returns null, changes nothing, and the
    // check is skipped.
    if (std::setlocale(LC_CTYPE, "C.UTF-8")) {
        EXPECT_EQ(AnsiCodePage(), "UTF-8");
    }
    // The locale belongs to the whole process, so it is put back for the tests that follow. The
    // checks above are EXPECTs, so a failure still reaches this line.
    std::setlocale(LC_CTYPE, saved.c_str());
}

TEST_F(CodePageTest, Utf16LoneSurrogatesAreNotPassedOn) {
    ASSERT_TRUE(SetAnsiCodePage("UTF-8"));
    std::u16string text = u"a";
    text += char16_t{0xD83C};  // a high surrogate with no low one
    text += u"b";
    // The literal is split because a hex escape takes as many hex digits as follow, and b is one.
    EXPECT_EQ(Utf16ToAnsi(text), "a\xEF\xBF\xBD" "b");
    // U+1F3B5 lies above FFFF, so its four UTF-8 bytes become the surrogate pair D83C DFB5.
    EXPECT_EQ(AnsiToUtf16("\xF0\x9F\x8E\xB5"), u"🎵");
    EXPECT_EQ(Utf16ToUtf32(u"🎵"), U"🎵");
}

}  // namespace
}  // namespace VelmoraTest
