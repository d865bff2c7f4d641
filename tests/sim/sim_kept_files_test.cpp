// What a process of the simulated machine keeps between calls (the paths it mapped, the INI files it read)
// never hides a change that another process made, and a profile write that changes no text writes nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/constants.h"
#include "platform/platform.h"
#include "platform/sim/host_fs.h"
#include "platform/sim/machine.h"
#include "tests/support/sim_machine_test.h"

namespace {

using testsupport::SimMachineTest;
using testsupport::Utf8;

class SimKeptFiles : public SimMachineTest {
  protected:
    std::u16string Read(const char16_t* file, const char16_t* key = u"k") {
        char16_t value[64];
        plat::profile().GetPrivateProfileStringW(u"s", key, u"(none)", value, 64, file);
        return value;
    }

    struct stat HostStat(const char16_t* file) {
        struct stat st {};
        EXPECT_EQ(stat(HostPath(file).c_str(), &st), 0) << Utf8(file);
        return st;
    }

    // Waits until the file's last change lies behind the file system's clock: what is read of it from then
    // on is kept as settled, and only the check of its times tells a later change.
    void WaitUntilSettled(const char16_t* file) {
        for (int i = 0; i < 1000 && !plat::sim::HostChangeSettled(HostStat(file)); ++i) {
            usleep(1000);
        }
        ASSERT_TRUE(plat::sim::HostChangeSettled(HostStat(file)));
    }

    // Runs body in another process of the machine (a child that opens the machine on its own) and waits for
    // it; the child's exit code is body's result.
    int InAnotherProcess(bool (*body)(plat::Platform&)) {
        const pid_t child = fork();
        if (child == 0) {
            std::string error;
            auto other = plat::sim::Machine::Open(machineFolder(), &error);
            _exit(other != nullptr && body(other->platform()) ? 0 : 1);
        }
        int status = -1;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

bool SameTimes(const struct stat& a, const struct stat& b) {
    return a.st_ino == b.st_ino && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

TEST_F(SimKeptFiles, AWriteThatLeavesTheTextAsItWasWritesNothing) {
    const char16_t* const file = u"C:\\same.ini";
    ASSERT_TRUE(HostWrite(file, "; kept as it is\r\n[s]\r\nk=v\r\nother = x \r\n"));
    const std::string before = HostRead(file);
    const struct stat original = HostStat(file);
    struct Case {
        const char16_t* section;
        const char16_t* key;
        const char16_t* value;
    } unchanged[] = {
        {u"s", u"k", u"v"},
        {u"S", u"K", u"v"},              // the key found without regard to letter case
        {u"s", u"missing", nullptr},     // deleting a key that is not there
        {u"missing", nullptr, nullptr},  // deleting a section that is not there
    };
    for (const Case& c : unchanged) {
        plat::SetLastError(1234);
        EXPECT_TRUE(plat::profile().WritePrivateProfileStringW(c.section, c.key, c.value, file))
            << Utf8(c.section);
        EXPECT_EQ(plat::GetLastError(), 1234u) << Utf8(c.section);
        EXPECT_TRUE(SameTimes(HostStat(file), original)) << Utf8(c.section);
    }
    EXPECT_EQ(HostRead(file), before);

    // The same value of a line written with blanks around "=" is another text: the line is rewritten.
    ASSERT_TRUE(plat::profile().WritePrivateProfileStringW(u"s", u"other", u"x", file));
    EXPECT_EQ(HostRead(file), "; kept as it is\r\n[s]\r\nk=v\r\nother=x\r\n");
    ASSERT_TRUE(plat::profile().WritePrivateProfileStringW(u"s", u"k", u"w", file));
    EXPECT_EQ(Read(file), u"w");
    EXPECT_EQ(HostRead(file), "; kept as it is\r\n[s]\r\nk=w\r\nother=x\r\n");
}

TEST_F(SimKeptFiles, AWriteOfTheSameValueStillMeetsTheWritesErrors) {
    const char16_t* const file = u"C:\\locked.ini";
    ASSERT_TRUE(plat::profile().WritePrivateProfileStringW(u"s", u"k", u"v", file));
    EXPECT_EQ(Read(file), u"v");
    ASSERT_TRUE(plat::files().SetFileAttributesW(file, plat::FILE_ATTRIBUTE_READONLY));
    plat::SetLastError(0);
    EXPECT_FALSE(plat::profile().WritePrivateProfileStringW(u"s", u"k", u"v", file));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_ACCESS_DENIED);
    ASSERT_TRUE(plat::files().SetFileAttributesW(file, plat::FILE_ATTRIBUTE_NORMAL));
    const plat::Handle held =
        plat::files().CreateFileW(file, plat::GENERIC_READ, plat::FILE_SHARE_READ, plat::OPEN_EXISTING, 0);
    ASSERT_NE(held, plat::kInvalidHandle);
    plat::SetLastError(0);
    EXPECT_FALSE(plat::profile().WritePrivateProfileStringW(u"s", u"k", u"v", file));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_SHARING_VIOLATION);
    plat::files().CloseHandle(held);
    EXPECT_TRUE(plat::profile().WritePrivateProfileStringW(u"s", u"k", u"v", file));
}

// Each round, this process reads the file (and keeps it) and another process changes it at once, in
// place and to a text of the same length, by the profile functions or by writing the file itself: the
// next read here sees the change.
TEST_F(SimKeptFiles, AChangeMadeByAnotherProcessIsSeenAtTheNextRead) {
    const char16_t* const file = u"C:\\shared.ini";
    ASSERT_TRUE(plat::profile().WritePrivateProfileStringW(u"s", u"k", u"0", file));
    static std::string host;
    host = HostPath(file);
    // The other process turns 1 into 2 and anything else into 1.
    auto byProfile = [](plat::Platform& other) {
        char16_t value[8];
        other.profile->GetPrivateProfileStringW(u"s", u"k", u"", value, 8, u"C:\\shared.ini");
        return other.profile->WritePrivateProfileStringW(u"s", u"k", value[0] == u'1' ? u"2" : u"1",
                                                         u"C:\\shared.ini");
    };
    auto byHand = [](plat::Platform&) {
        FILE* f = std::fopen(host.c_str(), "r+");
        if (f == nullptr) {
            return false;
        }
        char text[32] = {};
        const std::string before(text, std::fread(text, 1, sizeof text - 1, f));
        const size_t at = before.find("k=");
        if (at == std::string::npos || std::fseek(f, static_cast<long>(at + 2), SEEK_SET) != 0) {
            std::fclose(f);
            return false;
        }
        std::fputc(before[at + 2] == '1' ? '2' : '1', f);
        return std::fclose(f) == 0;
    };
    std::u16string current = u"0";
    for (int round = 1; round <= 20; ++round) {
        WaitUntilSettled(file);
        EXPECT_EQ(Read(file), current) << round;
        ASSERT_EQ(InAnotherProcess(round % 4 < 2 ? +byProfile : +byHand), 0) << round;
        current = current == u"1" ? u"2" : u"1";
        EXPECT_EQ(Read(file), current) << round;
    }
}

TEST_F(SimKeptFiles, AValueWrittenHereIsSeenByAnotherProcessThatReadTheFileBefore) {
    const char16_t* const file = u"C:\\both.ini";
    ASSERT_TRUE(plat::profile().WritePrivateProfileStringW(u"s", u"k", u"before", file));
    WaitUntilSettled(file);
    std::string error;
    auto other = plat::sim::Machine::Open(machineFolder(), &error);
    ASSERT_NE(other, nullptr) << error;
    char16_t value[32];
    other->platform().profile->GetPrivateProfileStringW(u"s", u"k", u"", value, 32, file);
    ASSERT_EQ(std::u16string(value), u"before");
    ASSERT_TRUE(plat::profile().WritePrivateProfileStringW(u"s", u"k", u"after!", file));
    other->platform().profile->GetPrivateProfileStringW(u"s", u"k", u"", value, 32, file);
    EXPECT_EQ(std::u16string(value), u"after!");
    // A write there of the value this process had read before is a change of the file, not a no-op.
    ASSERT_TRUE(other->platform().profile->WritePrivateProfileStringW(u"s", u"k", u"before", file));
    EXPECT_EQ(Read(file), u"before");
    EXPECT_TRUE(plat::profile().WritePrivateProfileStringW(u"s", u"k", u"after!", file));
    EXPECT_EQ(HostRead(file), "[s]\r\nk=after!\r\n");
}

// Paths mapped once are mapped anew when what they named was renamed, replaced or removed behind the
// machine's back, and a name that was missing is found once it is there.
TEST_F(SimKeptFiles, PathsFollowWhatOtherProcessesDoToTheFolders) {
    ASSERT_TRUE(HostWrite(u"C:\\Folder\\file.ini", "[s]\r\nk=1\r\n"));
    WaitUntilSettled(u"C:\\Folder");
    WaitUntilSettled(u"C:\\Folder\\file.ini");
    const std::string folder = machineFolder() + "/drive_c/Folder";
    EXPECT_EQ(Read(u"C:\\Folder\\file.ini"), u"1");
    EXPECT_EQ(plat::files().GetFileAttributesW(u"C:\\Folder\\later.ini"), plat::INVALID_FILE_ATTRIBUTES);

    // A missing name made meanwhile, in another letter case.
    ASSERT_TRUE(HostWrite(u"C:\\Folder\\LATER.INI", "[s]\r\nk=2\r\n"));
    EXPECT_EQ(Read(u"C:\\Folder\\later.ini"), u"2");

    // Renamed to another letter case: found under its new name.
    ASSERT_EQ(rename(folder.c_str(), (folder + "-").c_str()), 0);
    ASSERT_EQ(rename((folder + "-").c_str(), (machineFolder() + "/drive_c/FOLDER").c_str()), 0);
    EXPECT_EQ(Read(u"C:\\Folder\\file.ini"), u"1");
    EXPECT_EQ(HostPath(u"C:\\Folder\\file.ini"), machineFolder() + "/drive_c/FOLDER/file.ini");

    // The file replaced by a folder of the same name.
    ASSERT_EQ(unlink((machineFolder() + "/drive_c/FOLDER/file.ini").c_str()), 0);
    ASSERT_EQ(mkdir((machineFolder() + "/drive_c/FOLDER/file.ini").c_str(), 0755), 0);
    EXPECT_EQ(plat::files().GetFileAttributesW(u"C:\\Folder\\file.ini"), plat::FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(Read(u"C:\\Folder\\file.ini"), u"(none)");

    // The folder removed: nothing under it is found, and the path under it is missing as a path.
    ASSERT_EQ(rmdir((machineFolder() + "/drive_c/FOLDER/file.ini").c_str()), 0);
    ASSERT_EQ(unlink((machineFolder() + "/drive_c/FOLDER/LATER.INI").c_str()), 0);
    ASSERT_EQ(rmdir((machineFolder() + "/drive_c/FOLDER").c_str()), 0);
    plat::SetLastError(0);
    EXPECT_EQ(plat::files().GetFileAttributesW(u"C:\\Folder\\later.ini"), plat::INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(Read(u"C:\\Folder\\later.ini"), u"(none)");
}

}  // namespace
