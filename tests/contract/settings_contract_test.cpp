// What the settings store relies on from the platform: the longest path Windows accepts. The same source
// runs natively against the simulated machine and under Wine against the Windows build.
#include <gtest/gtest.h>

#include <string>

#include "platform/constants.h"
#include "platform/platform.h"
#include "tests/contract/env.h"

namespace {

using contract::ReadBytes;
using contract::WriteBytes;

// True for the native build, whose platform is the simulated machine (set by the build files).
constexpr bool kSimulatedMachine = DORVO_CONTRACT_SIMULATED != 0;

class SettingsContract : public contract::PlatformTest {
  protected:
    // A file path of 259 characters: a folder of 200 characters (created) and a file name.
    std::u16string LongestPath() {
        const std::u16string scratch = Scratch();
        EXPECT_LT(scratch.size(), 150u);
        const std::u16string folder = scratch + std::u16string(200 - scratch.size(), u'd');
        EXPECT_TRUE(plat::files().CreateDirectoryW(folder.c_str()));
        return folder + u"\\" + std::u16string(258 - folder.size(), u'f');
    }
};

TEST_F(SettingsContract, APathOf259CharactersIsUsed) {
    const std::u16string longest = LongestPath();
    ASSERT_EQ(longest.size(), 259u);
    EXPECT_TRUE(WriteBytes(longest, "x"));
    std::string bytes;
    EXPECT_TRUE(ReadBytes(longest, &bytes));
    EXPECT_EQ(bytes, "x");
    EXPECT_TRUE(plat::profile().WritePrivateProfileStringW(u"s", u"k", u"v", longest.c_str()));
    char16_t value[8] = {};
    EXPECT_EQ(plat::profile().GetPrivateProfileStringW(u"s", u"k", u"", value, 8, longest.c_str()), 1u);
    EXPECT_EQ(std::u16string(value), u"v");
}

TEST_F(SettingsContract, APathOf260CharactersIsRefused) {
    const std::u16string tooLong = LongestPath() + u"g";
    const bool refused = !WriteBytes(tooLong, "x");
    // Windows refuses a path beyond MAX_PATH; Wine does not, so under Wine there is nothing to compare.
    // The simulated machine must refuse it as Windows does.
    if (!refused && !kSimulatedMachine) {
        GTEST_SKIP() << "this system accepts paths of 260 characters (Wine)";
    }
    EXPECT_TRUE(refused);
    EXPECT_FALSE(plat::profile().WritePrivateProfileStringW(u"s", u"k", u"v", tooLong.c_str()));
    EXPECT_EQ(plat::files().GetFileAttributesW(tooLong.c_str()), plat::INVALID_FILE_ATTRIBUTES);
}

}  // namespace
