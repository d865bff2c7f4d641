// What the programs rely on from the shell folders and the account name, the same on Windows and on the
// simulated machine.
#include <gtest/gtest.h>

#include <string>

#include "platform/constants.h"
#include "platform/platform.h"
#include "tests/contract/env.h"

namespace {

using namespace plat;

// Text of the system for the messages of failed checks.
std::string Show(const std::u16string& text) {
    // Gives a UTF-16 string a printable form, since one cannot be streamed into a failure message
    // as readable text.
    return ::testing::PrintToString(text);
}

class ShellContract : public contract::PlatformTest {};

TEST_F(ShellContract, ProductFoldersExistAndHaveNoFinalBackslash) {
    const struct {
        const char* what;
        int csidl;
    } cases[] = {
        {"documents", CSIDL_PERSONAL},
        {"application data", CSIDL_APPDATA},
        {"common application data", CSIDL_COMMON_APPDATA},
        {"program files", CSIDL_PROGRAM_FILES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        char16_t path[260];
        // Filled with a non-zero character so that a terminator found in the array can only come
        // from the call; a zeroed array would hide a missing one.
        std::char_traits<char16_t>::assign(path, 260, u'#');
        ASSERT_EQ(shell().SHGetFolderPathW(nullptr, c.csidl, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
        const std::u16string folder(path);  // terminated inside the 260 units
        ASSERT_LT(folder.size(), 260u);
        // Longer than a bare drive root such as C:\, which also makes the index and back() below
        // valid.
        ASSERT_GT(folder.size(), 3u) << Show(folder);
        EXPECT_EQ(folder[1], u':') << Show(folder);
        EXPECT_NE(folder.back(), u'\\') << Show(folder);
        const uint32_t attributes = files().GetFileAttributesW(folder.c_str());
        // The failure value has every bit set, so it would pass the directory test below if it
        // were not ruled out first.
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << Show(folder);
        EXPECT_NE(attributes & FILE_ATTRIBUTE_DIRECTORY, 0u) << Show(folder);
    }
}

TEST_F(ShellContract, PerUserAndCommonApplicationDataDiffer) {
    char16_t user[260] = {};
    char16_t common[260] = {};
    ASSERT_EQ(shell().SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, user), S_OK);
    ASSERT_EQ(shell().SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common),
              S_OK);
    // Compared without regard to letter case, because two paths that differ only in case name the
    // same folder.
    EXPECT_NE(text().lstrcmpiW(user, common), 0) << Show(user);
}

TEST_F(ShellContract, UserNameAndItsSizeRules) {
    char16_t name[260] = {};
    // Goes in as the capacity in characters and comes back as the count used.
    uint32_t size = 260;
    ASSERT_TRUE(shell().GetUserNameW(name, &size)) << GetLastError();
    const std::u16string user(name);
    // An empty name would fit in one unit, and the "one unit" row below would then not be too
    // small.
    ASSERT_FALSE(user.empty());
    EXPECT_EQ(size, user.size() + 1);  // the terminator counts

    const struct {
        const char* what;
        uint32_t size;
        bool withBuffer;
    } tooSmall[] = {
        {"no room at all", 0, false},
        {"one unit", 1, true},
        {"no room for the terminator", static_cast<uint32_t>(user.size()), true},
    };
    for (const auto& c : tooSmall) {
        SCOPED_TRACE(c.what);
        char16_t buffer[260] = {};
        // A fresh copy for each row, because the call overwrites it with the size needed.
        uint32_t given = c.size;
        SetLastError(0);
        EXPECT_FALSE(shell().GetUserNameW(c.withBuffer ? buffer : nullptr, &given));
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(given, user.size() + 1);  // the size needed
    }

    char16_t exact[260] = {};
    // The smallest size that succeeds: for a name of 5 characters, 5 is refused above and 6 is
    // accepted here.
    size = static_cast<uint32_t>(user.size() + 1);
    ASSERT_TRUE(shell().GetUserNameW(exact, &size)) << GetLastError();
    EXPECT_EQ(std::u16string(exact), user);
    EXPECT_EQ(size, user.size() + 1);
}

}  // namespace
