/*
 * Runs the path helpers on a simulated machine and compares return values, output buffers and the
 * folders left on its disk. PathTest serves the tests that need a disk or an install folder, while
 * the PathText tests work on text alone. The rows of a table run in one loop on one disk, so what
 * an earlier row creates is still there for later rows. Path buffers hold UTIL_TEXT_CAPACITY
 * units, which is 259 characters and a terminator.
 */
#include "common/util_path.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/util_text.h"
#include "platform/constants.h"
#include "tests/support/forwarding.h"
#include "tests/support/sim_machine_test.h"

namespace {

using testsupport::Utf8;

using testsupport::OneFolderShell;

class PathTest : public testsupport::SimMachineTest {};

TEST_F(PathTest, TellsFilesFromFolders) {
    ASSERT_TRUE(HostWrite(u"C:\\t\\file.txt", "x"));
    struct Case {
        const char16_t* path;
        bool file;
        bool folder;
    };
    // Letter case does not matter, and a trailing backslash still names the folder. No row is both
    // kinds, and a null path is neither.
    const std::vector<Case> cases = {
        {u"C:\\t\\file.txt", true, false},
        {u"c:\\T\\FILE.TXT", true, false},
        {u"C:\\t", false, true},
        {u"C:\\t\\", false, true},
        {u"C:\\t\\missing.txt", false, false},
        {u"C:\\nowhere\\file.txt", false, false},
        {nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path == nullptr ? "null" : Utf8(c.path));
        EXPECT_EQ(util_FileExists(c.path), c.file);
        EXPECT_EQ(util_FolderExists(c.path), c.folder);
    }
}

TEST_F(PathTest, CreatesEveryMissingFolderOfAPath) {
    ASSERT_TRUE(HostWrite(u"C:\\blocked\\file", "x"));
    std::u16string tooLong = u"C:";
    // Two characters for the drive and 30 times 10 make 302, more than the 259 that fit. The call
    // must refuse before it makes the first folder, so C:\abcdefghi must not exist afterwards.
    for (int i = 0; i < 30; ++i) {
        tooLong += u"\\abcdefghi";
    }
    struct Case {
        std::u16string path;
        bool lastIsFile;
        bool result;
        std::vector<std::u16string> folders;  // exist afterwards
        std::vector<std::u16string> absent;   // do not
    };
    const std::vector<Case> cases = {
        {u"C:\\a\\b\\c\\", false, true, {u"C:\\a", u"C:\\a\\b", u"C:\\a\\b\\c"}, {}},
        {u"C:\\d\\e", false, true, {u"C:\\d\\e"}, {}},
        {u"C:\\f\\g\\out.txt", true, true, {u"C:\\f\\g"}, {u"C:\\f\\g\\out.txt"}},
        {u"C:\\h\\i\\", true, true, {u"C:\\h\\i"}, {}},
        {u"C:/j/k", false, true, {u"C:\\j\\k"}, {}},
        {u"C:\\a\\b", false, true, {u"C:\\a\\b"}, {}},  // already there
        {u"C:\\blocked\\file\\sub", false, false, {}, {u"C:\\blocked\\file\\sub"}},
        {u"C:\\m\\blocked", true, true, {u"C:\\m"}, {u"C:\\m\\blocked"}},
        {u"nofolder", false, false, {}, {u"nofolder"}},
        {tooLong, false, false, {}, {u"C:\\abcdefghi"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.path.substr(0, 40)));
        EXPECT_EQ(util_CreateFolderPath(c.path.c_str(), c.lastIsFile), c.result);
        for (const std::u16string& folder : c.folders) {
            EXPECT_TRUE(util_FolderExists(folder.c_str())) << Utf8(folder);
        }
        for (const std::u16string& path : c.absent) {
            EXPECT_FALSE(HostExists(path)) << Utf8(path);
        }
    }
    EXPECT_FALSE(util_CreateFolderPath(nullptr, false));
}

TEST_F(PathTest, FolderCreationStopsAtTheFirstFailureKeepingEarlierFolders) {
    ASSERT_TRUE(HostWrite(u"C:\\p\\q", "a file in the way"));
    // Folders are made from left to right: n and o are created, the two steps up lead back to C:\,
    // p exists, and q is a file, so r fails. What was made before the failure is not removed.
    EXPECT_FALSE(util_CreateFolderPath(u"C:\\n\\o\\..\\..\\p\\q\\r", false));
    EXPECT_TRUE(util_FolderExists(u"C:\\n\\o"));
    EXPECT_TRUE(util_FileExists(u"C:\\p\\q"));
}

TEST(PathText, CutsAndJoinsPaths) {
    struct Case {
        std::u16string path;
        std::u16string folder;     // util_FolderOfPath
        std::u16string withSlash;  // util_AddBackslash
        std::u16string name;       // util_FileNamePart
        std::u16string stripped;   // util_StripExtension of the name part
        bool backslash;
    };
    // Without a backslash the folder of a path is the whole text. In these rows an extension goes
    // only when three characters follow the dot and something stands before it: b.txt becomes b,
    // while page.html, .txt and archive.tar.gz stay whole. A backslash at the end is not doubled,
    // and empty text gets none.
    const std::vector<Case> cases = {
        {u"C:\\a\\b.txt", u"C:\\a", u"C:\\a\\b.txt\\", u"b.txt", u"b", true},
        {u"C:\\a\\", u"C:\\a", u"C:\\a\\", u"", u"", true},
        {u"b.txt", u"b.txt", u"b.txt\\", u"b.txt", u"b", false},
        {u"x\\page.html", u"x", u"x\\page.html\\", u"page.html", u"page.html", true},
        {u"x\\.txt", u"x", u"x\\.txt\\", u".txt", u".txt", true},
        {u"archive.tar.gz", u"archive.tar.gz", u"archive.tar.gz\\", u"archive.tar.gz", u"archive.tar.gz",
         false},
        {u"C:\\dorvo12.gpd", u"C:", u"C:\\dorvo12.gpd\\", u"dorvo12.gpd", u"dorvo12", true},
        {u"", u"", u"", u"", u"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.path));
        char16_t folder[UTIL_TEXT_CAPACITY];
        util_FolderOfPath(c.path.c_str(), folder);
        EXPECT_EQ(std::u16string(folder), c.folder);

        // util_AddBackslash edits in place and takes no size, so it gets a buffer of full
        // capacity.
        char16_t path[UTIL_TEXT_CAPACITY];
        util_CopyString(path, UTIL_TEXT_CAPACITY, c.path.c_str());
        util_AddBackslash(path);
        EXPECT_EQ(std::u16string(path), c.withSlash);

        EXPECT_EQ(std::u16string(util_FileNamePart(c.path.c_str())), c.name);
        const std::string narrow(c.path.begin(), c.path.end());
        EXPECT_EQ(std::string(util_FileNamePartA(narrow.c_str())), std::string(c.name.begin(), c.name.end()));

        char16_t name[UTIL_TEXT_CAPACITY];
        util_CopyString(name, UTIL_TEXT_CAPACITY, c.name.c_str());
        util_StripExtension(name);
        EXPECT_EQ(std::u16string(name), c.stripped);

        // True for a backslash anywhere in the text, not just at the end.
        EXPECT_EQ(util_HasBackslash(c.path.c_str()), c.backslash);
    }
}

TEST(PathText, MissingArgumentsAndFullBuffersAreLeftAlone) {
    EXPECT_EQ(util_FileNamePart(static_cast<const char16_t*>(nullptr)), nullptr);
    EXPECT_EQ(util_FileNamePartA(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_FALSE(util_HasBackslash(nullptr));
    char16_t untouched[4] = {u'#', u'#', u'#', 0};
    util_FolderOfPath(nullptr, untouched);
    EXPECT_EQ(std::u16string(untouched), u"###");
    // These three calls return nothing to compare; they pass by coming back at all.
    util_FolderOfPath(u"C:\\x", nullptr);
    util_AddBackslash(nullptr);
    util_StripExtension(nullptr);

    // A path of 259 characters fills its buffer: no backslash fits behind it.
    std::vector<char16_t> full(UTIL_TEXT_CAPACITY, u'a');
    full[UTIL_TEXT_CAPACITY - 1] = 0;
    util_AddBackslash(full.data());
    EXPECT_EQ(full[UTIL_TEXT_CAPACITY - 2], u'a');
    EXPECT_EQ(full[UTIL_TEXT_CAPACITY - 1], 0);
}

TEST_F(PathTest, BuildsInstallFolderPaths) {
    char16_t path[UTIL_TEXT_CAPACITY];
    EXPECT_EQ(util_ResourceLibraryPath(path), UTIL_S_OK);
    EXPECT_EQ(std::u16string(path), u"C:\\Program Files\\dorvo40\\dorvores.dll");

    // The full path is written even when the answer is false.
    EXPECT_FALSE(util_InstallFileExists(u"termid.exe", path));
    EXPECT_EQ(std::u16string(path), u"C:\\Program Files\\dorvo40\\termid.exe");
    ASSERT_TRUE(HostWrite(u"C:\\Program Files\\dorvo40\\termid.exe", "stand-in"));
    EXPECT_TRUE(util_InstallFileExists(u"termid.exe", path));
    EXPECT_EQ(std::u16string(path), u"C:\\Program Files\\dorvo40\\termid.exe");
}

TEST_F(PathTest, InstallFolderPathsFollowTheProgramFilesFolder) {
    struct Case {
        std::optional<std::u16string> programFiles;
        uint32_t result;
        std::u16string path;  // "#" when the output stays unwritten
    };
    // A trailing backslash on the program files folder makes no difference. In the long row 243
    // characters plus the 21 of \dorvo40\dorvores.dll make 264, so the text is cut to 259 and the
    // result reports it. When the shell fails, E_FAIL comes back and the buffer keeps its #.
    const std::vector<Case> cases = {
        {u"D:\\Programs\\", UTIL_S_OK, u"D:\\Programs\\dorvo40\\dorvores.dll"},
        {u"D:\\Programs", UTIL_S_OK, u"D:\\Programs\\dorvo40\\dorvores.dll"},
        {u"D:\\" + std::u16string(240, u'p'), UTIL_E_INSUFFICIENT_BUFFER,
         (u"D:\\" + std::u16string(240, u'p') + u"\\dorvo40\\dorvores.dll").substr(0, 259)},
        {std::nullopt, static_cast<uint32_t>(plat::E_FAIL), u"#"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.programFiles ? Utf8(*c.programFiles) : "failure");
        OneFolderShell shell(machine().platform().shell, plat::CSIDL_PROGRAM_FILES, c.programFiles);
        Wrap(&plat::Platform::shell, static_cast<plat::Shell*>(&shell));
        char16_t path[UTIL_TEXT_CAPACITY] = {u'#', 0};
        EXPECT_EQ(util_ResourceLibraryPath(path), c.result);
        EXPECT_EQ(std::u16string(path), c.path);
        char16_t other[UTIL_TEXT_CAPACITY] = {u'#', 0};
        EXPECT_FALSE(util_InstallFileExists(u"dorvores.dll", other));
    }
    // The wrapper of the last pass is already destroyed, so the platform must point at the
    // machine's own shell again.
    Wrap(&plat::Platform::shell, machine().platform().shell);
}

}  // namespace
