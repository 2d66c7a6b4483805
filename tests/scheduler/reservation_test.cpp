// Validation names the field at fault, with a message a person can act on.
#include <gtest/gtest.h>

#include <functional>

#include "model/reservation.h"

namespace VelmoraScheduler {
namespace {

// The baseline that each invalid case alters in one place, so the field reported can only come
// from that change. It has to pass Validate itself, which the Valid test checks first.
Reservation Good() {
    Reservation r;
    r.name = "Morning Show";
    r.saveLocation = "/home/u/Radio";
    r.start = *ParseLocalDateTime("2026-01-05T08:00");
    r.duration = std::chrono::hours(1);
    return r;
}

// The change is applied to a fresh copy of the baseline, so cases cannot affect one another.
struct InvalidCase {
    const char* name;
    std::function<void(Reservation&)> change;
    // The name as Validate reports it, which is not always the member's: preRoll is pre_roll and
    // bitRate is bitrate.
    const char* field;
};

void PrintTo(const InvalidCase& c, std::ostream* out) { *out << c.name; }

class Invalid : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(Invalid, NamesTheField) {
    Reservation r = Good();
    GetParam().change(r);
    auto error = Validate(r);
    // Ends the test when nothing was reported, since error is dereferenced next.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->field, GetParam().field);
    // Only asks that there is a message, so its wording can change without touching these cases.
    EXPECT_FALSE(error->message.empty());
}

using std::chrono::seconds;
// Several values sit one step past a limit: 24 hours plus one second, a post-roll of 3601 seconds,
// a keep of -1. A bit rate of 100 is refused although 320 passes, so an upper limit alone would
// not do. A slash is refused in the name and in the template, even when it leads down into a
// folder as in sub/%file%.
INSTANTIATE_TEST_SUITE_P(
    Fields, Invalid,
    ::testing::Values(
        InvalidCase{"EmptyName", [](Reservation& r) { r.name.clear(); }, "name"},
        InvalidCase{"NameWithSlash", [](Reservation& r) { r.name = "../escape"; }, "name"},
        InvalidCase{"ZeroDuration", [](Reservation& r) { r.duration = seconds(0); }, "duration"},
        InvalidCase{"NegativeDuration", [](Reservation& r) { r.duration = seconds(-5); }, "duration"},
        InvalidCase{"OverADay", [](Reservation& r) { r.duration = std::chrono::hours(24) + seconds(1); }, "duration"},
        InvalidCase{"BitRate", [](Reservation& r) { r.bitRate = 100; }, "bitrate"},
        InvalidCase{"Mode", [](Reservation& r) { r.mode = 4; }, "mode"},
        InvalidCase{"MalformedDevice", [](Reservation& r) { r.device = "{1234}"; }, "device"},
        InvalidCase{"TemplateLeavingTheLocation", [](Reservation& r) { r.fileTemplate = "../x"; }, "template"},
        InvalidCase{"TemplateIntoAFolder", [](Reservation& r) { r.fileTemplate = "sub/%file%"; }, "template"},
        InvalidCase{"EmptyTemplate", [](Reservation& r) { r.fileTemplate.clear(); }, "template"},
        InvalidCase{"NegativePreRoll", [](Reservation& r) { r.preRoll = seconds(-1); }, "pre_roll"},
        InvalidCase{"HugePostRoll", [](Reservation& r) { r.postRoll = seconds(3601); }, "post_roll"},
        InvalidCase{"NegativeKeep", [](Reservation& r) { r.keep = -1; }, "keep"},
        InvalidCase{"NoSaveLocation", [](Reservation& r) { r.saveLocation.clear(); }, "save_location"}),
    [](const auto& param) { return std::string(param.param.name); });

// The other side of those limits: exactly 24 hours, 320 kbit/s and mode 3 are still allowed. The
// changes pile up on one reservation, so the later checks cover them in combination.
TEST(Valid, LimitsAndDefaultsPass) {
    Reservation r = Good();
    EXPECT_FALSE(Validate(r));
    r.duration = std::chrono::hours(24);
    r.bitRate = 320;
    r.mode = 3;
    // A device is a braced group of hexadecimal digits in the pattern 8-4-4-4-12; the short {1234}
    // among the invalid cases fails on this form.
    r.device = "{01234567-89ab-cdef-0123-456789abcdef}";
    r.fileTemplate = "%file%_yyyymmdd(ww)";
    EXPECT_FALSE(Validate(r));
    r.device = "{00000000-0000-0000-0000-000000000000}";
    EXPECT_FALSE(Validate(r)) << "all-zero is the default device";
}

}  // namespace
}  // namespace VelmoraScheduler
