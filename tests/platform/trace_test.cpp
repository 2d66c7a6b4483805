// Trace lines reach the installed sink, formatted only when it listens.
#include <gtest/gtest.h>

#include "support/trace_lines.h"
#include "velmora/platform/trace.h"

namespace VelmoraTest {
namespace {

using namespace VelmoraNative;

// Checks how trace patterns are filled in and where finished lines go. FormatPattern is tested
// alone with a table of patterns. The other test sends lines while a TraceLines object exists and
// while none does.
struct PatternCase {
    std::string pattern;
    std::vector<uint64_t> values;
    std::string expected;
};

// Short names in test listings.
void PrintTo(const PatternCase& c, std::ostream* os) { *os << "\"" << c.pattern << "\""; }

class FormatPatternTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(FormatPatternTest, ReplacesNumberedPlaceholders) {
    const auto& c = GetParam();
    EXPECT_EQ(FormatPattern(c.pattern, c.values), c.expected);
}

// A placeholder is replaced only if it is a number with a value behind it. With two values, {2} is
// out of range and stays as written, as do {x} and {}.
INSTANTIATE_TEST_SUITE_P(
    Patterns, FormatPatternTest,
    ::testing::Values(PatternCase{"Captured={0} BufferSize={1}", {22048, 352768}, "Captured=22048 BufferSize=352768"},
                      PatternCase{"{1}-{0}", {1, 2}, "2-1"}, PatternCase{"{0}", {4294967295u}, "4294967295"},
                      PatternCase{"{2} {x} {}", {1, 2}, "{2} {x} {}"}, PatternCase{"plain", {}, "plain"}));

TEST(TraceTest, LinesGoToTheSinkAndAreDroppedWithoutOne) {
    EXPECT_FALSE(TraceListening());
    OutputDebugStringA("dropped");
    {
        // Listens for the length of this block. The line sent before it must not turn up in Lines,
        // and listening ends with the block.
        TraceLines trace;
        EXPECT_TRUE(TraceListening());
        OutputDebugStringA("endthreadex");
        TraceLine("n={0}", {11024});
        EXPECT_EQ(trace.Lines(), (std::vector<std::string>{"endthreadex", "n=11024"}));
    }
    EXPECT_FALSE(TraceListening());
}

}  // namespace
}  // namespace VelmoraTest
