/*
 * Checks the version record that the encoder library fills in, comparing its LAME numbers with
 * those of the LAME linked into the test.
 */
#include <cstring>

#include <lame/lame.h>

#include <gtest/gtest.h>

#include "encoder_library.h"

namespace VelmoraTest {
namespace {

TEST(Version, NamesOurLibraryAndTheLinkedLame) {
    EncoderLibrary library;
    ASSERT_TRUE(library.Loaded());
    BladeEnc::BE_VERSION version;
    std::memset(&version, 0xFF, sizeof version);  // so that a field left unset shows
    library.version(&version);

    lame_version_t lame{};
    get_lame_version_numerical(&lame);
    EXPECT_EQ(version.byDLLMajorVersion, 1);
    EXPECT_EQ(version.byDLLMinorVersion, 0);
    EXPECT_EQ(version.byMajorVersion, lame.major);
    EXPECT_EQ(version.byMinorVersion, lame.minor);
    EXPECT_GE(version.byDay, 1);
    EXPECT_LE(version.byDay, 31);
    EXPECT_GE(version.byMonth, 1);
    EXPECT_LE(version.byMonth, 12);
    EXPECT_GE(version.wYear, 2024);

    // The search is bounded by the array, and the assertion ends the test if no terminator is
    // found, because printing the text below would otherwise read past the field.
    const void* end = std::memchr(version.zHomepage, '\0', sizeof version.zHomepage);
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(std::strncmp(version.zHomepage, "https://", 8), 0) << version.zHomepage;
}

}  // namespace
}  // namespace VelmoraTest
