// The simulated machine under a careless or hostile user: host symbolic links inside drive C:, a disk that
// is full or read-only, and a process that holds the machine's profile lock and never lets go.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/constants.h"
#include "platform/platform.h"
#include "platform/sim/host_fs.h"
#include "tests/support/sim_machine_test.h"
#include "tests/support/stopped_lock_holder.h"

namespace {

using testsupport::Utf8;
namespace fs = std::filesystem;

// The result of the host read is dropped here, so the returned text is the only thing a caller can
// check.
std::string Read(const std::string& hostPath) {
    std::string bytes;
    plat::sim::ReadHostFile(hostPath, &bytes);
    return bytes;
}

// Every file and folder under a host folder, with the content of the files.
std::set<std::string> Snapshot(const std::string& folder) {
    // A set makes two snapshots comparable whatever order the host lists the folder in.
    std::set<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // The ending tells the kinds apart: a file secret.txt holding "host" becomes
        // ".../secret.txt=host", while a folder becomes its path and "/". A file that turns up,
        // goes away or changes its text therefore changes the set.
        entries.insert(entry.path().string() + (entry.is_regular_file() ? "=" + Read(entry.path()) : "/"));
    }
    return entries;
}

// Turns the result of a call into one comparable number. The last error is cleared first, so a
// code left by an earlier call can't pass for this one's. It is read only after a failure, since a
// call that succeeds gives ERROR_SUCCESS whatever the last error holds.
uint32_t ErrorOf(const std::function<bool()>& call) {
    plat::SetLastError(0);
    return call() ? plat::ERROR_SUCCESS : plat::GetLastError();
}

// Opens, writes and closes in one go, and leaves the last error of the step that failed for
// ErrorOf to pick up. A failed open returns before anything else can touch that error.
bool WriteThrough(const std::u16string& path, const std::string& bytes, uint32_t disposition) {
    plat::Handle file = plat::files().CreateFileW(path.c_str(), plat::GENERIC_WRITE, 0, disposition, 0);
    if (file == plat::kInvalidHandle) {
        return false;
    }
    uint32_t written = 0;
    const bool ok =
        plat::files().WriteFile(file, bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
    // CloseHandle may set an error of its own, so the one from WriteFile is saved before the close
    // and put back after it.
    const uint32_t error = plat::GetLastError();
    plat::files().CloseHandle(file);
    plat::SetLastError(error);
    return ok;
}

// ---- host symbolic links inside drive C:

// C:\Data holds links to a folder and a file outside the machine, a link that leads nowhere, and links
// (absolute and relative) to C:\Inside.
class SimLinks : public testsupport::SimMachineTest {
  protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        // The folder sits beside the machine's folder, not in it, so a path that reaches it has
        // left the machine.
        outside_ = fs::path(machineFolder()).parent_path().string() + "/outside";
        ASSERT_TRUE(plat::sim::MakeHostFolders(outside_));
        ASSERT_TRUE(plat::sim::WriteHostFileAtomic(outside_ + "/secret.txt", "host"));
        ASSERT_TRUE(HostWrite(u"C:\\Inside\\a.txt", "inside"));
        data_ = HostPath(u"C:\\Data");
        ASSERT_TRUE(plat::sim::MakeHostFolders(data_));
        const std::string inside = HostPath(u"C:\\Inside");
        // The target of "escape" is resolved from the folder that holds the link: from
        // drive_c/Data, the three ".." lead to drive_c, to the machine's folder and to its parent,
        // where "outside" lies. "relative" goes up just once and so stays on the drive.
        for (const auto& [name, target] :
             std::vector<std::pair<std::string, std::string>>{{"outfolder", outside_},
                                                              {"outfile", outside_ + "/secret.txt"},
                                                              {"dangling", outside_ + "/missing.txt"},
                                                              {"escape", "../../../outside"},
                                                              {"infolder", inside},
                                                              {"infile", inside + "/a.txt"},
                                                              {"relative", "../Inside"}}) {
            // symlink() doesn't look at its target, so the dangling link is made without an error
            // too.
            ASSERT_EQ(symlink(target.c_str(), (data_ + "/" + name).c_str()), 0) << name;
        }
        // Taken last, once the outside folder has its content, so that it is the state the tests
        // must find again.
        before_ = Snapshot(outside_);
    }

    // Compares names and contents with the snapshot from SetUp. The snapshot holds no file modes,
    // so the owner's write permission is checked apart; marking a linked file read-only could
    // otherwise change the target unnoticed.
    void ExpectOutsideUnchanged() {
        EXPECT_EQ(Snapshot(outside_), before_);
        struct stat st {};
        ASSERT_EQ(stat((outside_ + "/secret.txt").c_str(), &st), 0);
        EXPECT_NE(st.st_mode & S_IWUSR, 0u) << "the outside file's mode changed";
    }

    // Host path of the folder next to the machine, which the links must not give access to.
    std::string outside_;
    // Host path of C:\Data, used to make and list the links without going through the simulated
    // file calls.
    std::string data_;
    std::set<std::string> before_;
};

TEST_F(SimLinks, NothingIsReadOrWrittenOutsideTheMachineThroughALink) {
    const std::u16string source = u"C:\\Inside\\a.txt";
    // Each case makes one call and returns true if it succeeded, which ErrorOf turns into
    // ERROR_SUCCESS and so into a failed expectation. The cases share one tree and run in order;
    // the checks after the loop look at what they leave together.
    const struct {
        const char* what;
        std::function<bool()> call;
    } cases[] = {
        {"open a linked file for writing",
         [] { return WriteThrough(u"C:\\Data\\outfile", std::string(800, 'x'), plat::CREATE_ALWAYS); }},
        {"create a file where a link leads nowhere",
         [] { return WriteThrough(u"C:\\Data\\dangling", "new", plat::CREATE_ALWAYS); }},
        {"create a file in a linked folder",
         [] { return WriteThrough(u"C:\\Data\\outfolder\\new.txt", "new", plat::CREATE_NEW); }},
        {"create a file through a relative link",
         [] { return WriteThrough(u"C:\\Data\\escape\\new.txt", "new", plat::CREATE_NEW); }},
        {"read a file in a linked folder",
         [] {
             // Opening is enough for this case: access has to be refused at the open, before a
             // byte could be read.
             plat::Handle file =
                 plat::files().CreateFileW(u"C:\\Data\\outfolder\\secret.txt", plat::GENERIC_READ,
                                           plat::FILE_SHARE_READ, plat::OPEN_EXISTING, 0);
             // The handle is closed only if the open succeeded, so an unexpected success leaks
             // nothing into the later cases.
             return file != plat::kInvalidHandle && plat::files().CloseHandle(file);
         }},
        {"make folders in a linked folder",
         [] { return plat::files().CreateDirectoryW(u"C:\\Data\\outfolder\\made"); }},
        {"copy onto a linked file",
         [&] { return plat::files().CopyFileW(source.c_str(), u"C:\\Data\\outfile", false); }},
        {"copy from a linked file",
         [] { return plat::files().CopyFileW(u"C:\\Data\\outfile", u"C:\\Inside\\copy.txt", false); }},
        {"rename into a linked folder",
         [&] { return plat::files().MoveFileExW(source.c_str(), u"C:\\Data\\outfolder\\moved.txt", 0); }},
        {"mark a linked file read-only",
         [] {
             // Read-only would be a change to the mode of the target on the host, which
             // ExpectOutsideUnchanged looks for with stat().
             return plat::files().SetFileAttributesW(u"C:\\Data\\outfile", plat::FILE_ATTRIBUTE_READONLY);
         }},
        {"write a profile in a linked folder",
         [] {
             return plat::profile().WritePrivateProfileStringW(u"s", u"k", u"v",
                                                               u"C:\\Data\\outfolder\\x.ini");
         }},
        {"write a profile that is a linked file",
         [] { return plat::profile().WritePrivateProfileStringW(u"s", u"k", u"v", u"C:\\Data\\outfile"); }},
        {"list a linked folder",
         [] {
             plat::WIN32_FIND_DATAW data;
             plat::Handle search = plat::files().FindFirstFileW(u"C:\\Data\\outfolder\\*", &data);
             // Even the names in the linked folder must stay hidden, so the search has to fail at
             // its start and not merely come back empty.
             return search != plat::kInvalidHandle && plat::files().FindClose(search);
         }},
        {"enter a linked folder", [] { return plat::files().SetCurrentDirectoryW(u"C:\\Data\\outfolder"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ErrorOf(c.call), plat::ERROR_ACCESS_DENIED);
    }
    // A profile read reports through its value, not through a bool, so it stands outside the
    // table. It must give the default, "none", whose length of 4 doesn't count the closing null.
    char16_t value[16] = {};
    EXPECT_EQ(plat::profile().GetPrivateProfileStringW(u"s", u"k", u"none", value, 16, u"C:\\Data\\outfile"),
              4u);
    EXPECT_EQ(std::u16string(value), u"none");
    ExpectOutsideUnchanged();
    // The file was the source of a refused copy and a refused rename, so it must still be in its
    // place with its text.
    EXPECT_EQ(Read(HostPath(source)), "inside");
    EXPECT_FALSE(plat::sim::HostFileExists(HostPath(u"C:\\Inside\\copy.txt")));
}

TEST_F(SimLinks, LinksShowAsReparsePointsOfAFolderOrAFile) {
    // A link carries the directory flag or the archive flag according to what it leads to, even
    // when that lies outside the machine. The dangling link has no target to go by and is expected
    // as a file.
    constexpr uint32_t kFolderLink = plat::FILE_ATTRIBUTE_REPARSE_POINT | plat::FILE_ATTRIBUTE_DIRECTORY;
    constexpr uint32_t kFileLink = plat::FILE_ATTRIBUTE_REPARSE_POINT | plat::FILE_ATTRIBUTE_ARCHIVE;
    // Kept in name order, because the listing is compared as a vector and so its order is checked
    // as well.
    const std::vector<std::pair<std::u16string, uint32_t>> expected = {
        {u"dangling", kFileLink},   {u"escape", kFolderLink}, {u"infile", kFileLink},
        {u"infolder", kFolderLink}, {u"outfile", kFileLink},  {u"outfolder", kFolderLink},
        {u"relative", kFolderLink}};
    std::vector<std::pair<std::u16string, uint32_t>> listed;
    plat::WIN32_FIND_DATAW data;
    plat::Handle search = plat::files().FindFirstFileW(u"C:\\Data\\*", &data);
    ASSERT_NE(search, plat::kInvalidHandle) << plat::GetLastError();
    do {
        // The entries for the folder itself and its parent are no links and would fail the reparse
        // tag check below.
        const std::u16string name = data.cFileName;
        if (name == u"." || name == u"..") {
            continue;
        }
        listed.emplace_back(name, data.dwFileAttributes);
        EXPECT_EQ(data.dwReserved0, plat::IO_REPARSE_TAG_SYMLINK) << Utf8(name);
        // The size is that of the link entry, not of its target: outfile shows 0 although
        // secret.txt holds 4 bytes.
        EXPECT_EQ(data.nFileSizeLow, 0u) << Utf8(name);
    } while (plat::files().FindNextFileW(search, &data));
    plat::files().FindClose(search);
    EXPECT_EQ(listed, expected);
    for (const auto& [name, attributes] : expected) {
        // Asking for a single path must describe the link just as the listing does, without
        // following it.
        EXPECT_EQ(plat::files().GetFileAttributesW((u"C:\\Data\\" + name).c_str()), attributes) << Utf8(name);
    }
}

TEST_F(SimLinks, LinksThatStayOnDriveCAreFollowed) {
    // Three routes to the same a.txt: a link to the file itself, a folder link with an absolute
    // target and one with a relative target.
    for (const char16_t* file :
         {u"C:\\Data\\infile", u"C:\\Data\\infolder\\a.txt", u"C:\\Data\\relative\\a.txt"}) {
        plat::Handle handle = plat::files().CreateFileW(file, plat::GENERIC_READ, plat::FILE_SHARE_READ,
                                                        plat::OPEN_EXISTING, 0);
        ASSERT_NE(handle, plat::kInvalidHandle) << Utf8(file) << " error " << plat::GetLastError();
        char bytes[16] = {};
        uint32_t read = 0;
        EXPECT_TRUE(plat::files().ReadFile(handle, bytes, sizeof bytes, &read));
        // The buffer is cut at the count that ReadFile gave, so both the 6 bytes and their number
        // are checked.
        EXPECT_EQ(std::string(bytes, read), "inside") << Utf8(file);
        plat::files().CloseHandle(handle);
    }
    // Following has to work for creating files too: new.txt must appear in C:\Inside, the folder
    // the link leads to.
    ASSERT_TRUE(WriteThrough(u"C:\\Data\\relative\\new.txt", "new", plat::CREATE_NEW))
        << plat::GetLastError();
    EXPECT_EQ(Read(HostPath(u"C:\\Inside\\new.txt")), "new");
    ASSERT_TRUE(plat::profile().WritePrivateProfileStringW(u"s", u"k", u"v", u"C:\\Data\\infolder\\x.ini"));
    // The exact text shows that the profile functions followed the link and started a new file
    // with the section line, each line ending in CR LF.
    EXPECT_EQ(Read(HostPath(u"C:\\Inside\\x.ini")), "[s]\r\nk=v\r\n");
}

TEST_F(SimLinks, DeletingOrRenamingALinkTouchesOnlyTheLink) {
    // The kind of the link decides which call may remove it: DeleteFileW refuses a folder link and
    // RemoveDirectoryW a file link. Both refusals must leave the link there, since the matching
    // calls below remove the same two links.
    EXPECT_EQ(ErrorOf([] { return plat::files().DeleteFileW(u"C:\\Data\\outfolder"); }),
              plat::ERROR_ACCESS_DENIED);
    EXPECT_EQ(ErrorOf([] { return plat::files().RemoveDirectoryW(u"C:\\Data\\outfile"); }), 267u);
    EXPECT_TRUE(plat::files().DeleteFileW(u"C:\\Data\\outfile")) << plat::GetLastError();
    EXPECT_TRUE(plat::files().DeleteFileW(u"C:\\Data\\dangling")) << plat::GetLastError();
    EXPECT_TRUE(plat::files().RemoveDirectoryW(u"C:\\Data\\outfolder")) << plat::GetLastError();
    EXPECT_TRUE(plat::files().RemoveDirectoryW(u"C:\\Data\\infolder")) << plat::GetLastError();
    // The new name is in the same folder, so the relative target of the link still resolves to the
    // same place.
    EXPECT_TRUE(plat::files().MoveFileExW(u"C:\\Data\\escape", u"C:\\Data\\renamed", 0))
        << plat::GetLastError();
    // A file put in the place of a link replaces the link, not what it leads to.
    ASSERT_TRUE(HostWrite(u"C:\\Inside\\b.txt", "b"));
    EXPECT_TRUE(
        plat::files().MoveFileExW(u"C:\\Inside\\b.txt", u"C:\\Data\\infile", plat::MOVEFILE_REPLACE_EXISTING))
        << plat::GetLastError();

    // Of the seven links, four were removed, "escape" is now "renamed" and "infile" has become a
    // plain file, which leaves three entries. is_symlink() looks at the entry itself, so a link
    // that was wrongly followed or replaced would show in the set.
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(data_)) {
        left.insert(entry.path().filename().string() + (entry.is_symlink() ? " (link)" : ""));
    }
    EXPECT_EQ(left, (std::set<std::string>{"infile", "relative (link)", "renamed (link)"}));
    EXPECT_EQ(Read(data_ + "/infile"), "b");
    // infile led to this file, so writing through the link during the replacement would have put
    // "b" here.
    EXPECT_EQ(Read(HostPath(u"C:\\Inside\\a.txt")), "inside");
    ExpectOutsideUnchanged();
}

// ---- a disk that is full or read-only

class SimDiskFaults : public testsupport::SimMachineTest {};

TEST_F(SimDiskFaults, AFullDiskRefusesTheWriteThatDoesNotFitAndKeepsWhatWasStored) {
    // Stored before the limit is set, so there is an earlier text that the refused write must
    // keep.
    ASSERT_TRUE(plat::profile().WritePrivateProfileStringW(u"save", u"folder", u"C:\\out", u"C:\\x.ini"));
    const std::string stored = HostRead(u"C:\\x.ini");
    // The limit leaves room for 10 bytes: the first write takes 6, the next 6 don't fit in the
    // remaining 4, and a last write of 4 fills it exactly.
    SetMachineConfig(u"disk", u"fullafter", u"10");

    plat::Handle file =
        plat::files().CreateFileW(u"C:\\data.bin", plat::GENERIC_WRITE, 0, plat::CREATE_ALWAYS, 0);
    ASSERT_NE(file, plat::kInvalidHandle);
    uint32_t written = 0;
    EXPECT_TRUE(plat::files().WriteFile(file, "123456", 6, &written));
    EXPECT_EQ(ErrorOf([&] { return plat::files().WriteFile(file, "abcdef", 6, &written); }),
              plat::ERROR_DISK_FULL);
    // The write that doesn't fit is refused whole. Storing the 4 bytes that would fit would give a
    // count of 4 here and leave no room for the next write.
    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(plat::files().WriteFile(file, "7890", 4, &written)) << "the room left is still there";
    plat::files().CloseHandle(file);
    EXPECT_EQ(HostRead(u"C:\\data.bin"), "1234567890");

    EXPECT_EQ(ErrorOf([] {
                  return plat::profile().WritePrivateProfileStringW(u"save", u"basefilename", u"x",
                                                                    u"C:\\x.ini");
              }),
              plat::ERROR_DISK_FULL);
    // A refused profile write must leave the old text complete, neither cut short nor emptied.
    EXPECT_EQ(HostRead(u"C:\\x.ini"), stored);
    EXPECT_EQ(ErrorOf([] { return plat::files().CopyFileW(u"C:\\x.ini", u"C:\\copy.ini", false); }),
              plat::ERROR_DISK_FULL);
    EXPECT_FALSE(HostExists(u"C:\\copy.ini")) << "a failed copy leaves no part behind";

    // The environment wins over machine.ini, for the processes a test starts as well.
    ASSERT_EQ(setenv("DORVO_DISK_FULL_AFTER", "100000", 1), 0);
    // The variable is read during the reload, so it can be removed straight after and won't reach
    // later tests. The limit it set still holds for the copy that follows.
    machine().Reload();
    unsetenv("DORVO_DISK_FULL_AFTER");
    EXPECT_TRUE(plat::files().CopyFileW(u"C:\\x.ini", u"C:\\copy.ini", false)) << plat::GetLastError();
    // With the setting emptied there is no limit, and the same profile write that failed above
    // goes through.
    SetMachineConfig(u"disk", u"fullafter", u"");
    EXPECT_TRUE(plat::profile().WritePrivateProfileStringW(u"save", u"basefilename", u"x", u"C:\\x.ini"));
}

TEST_F(SimDiskFaults, AReadOnlyDiskRefusesEveryChangeAndStillReads) {
    // The file has to exist before the disk becomes read-only, so that the cases have something to
    // overwrite, delete, copy and rename.
    ASSERT_TRUE(HostWrite(u"C:\\kept.ini", "[s]\r\nk=v\r\n"));
    SetMachineConfig(u"disk", u"readonly", u"1");
    const struct {
        const char* what;
        std::function<bool()> call;
    } cases[] = {
        {"create a file", [] { return WriteThrough(u"C:\\new.txt", "x", plat::CREATE_NEW); }},
        {"overwrite a file", [] { return WriteThrough(u"C:\\kept.ini", "x", plat::CREATE_ALWAYS); }},
        {"make a folder", [] { return plat::files().CreateDirectoryW(u"C:\\made"); }},
        {"delete a file", [] { return plat::files().DeleteFileW(u"C:\\kept.ini"); }},
        {"copy a file", [] { return plat::files().CopyFileW(u"C:\\kept.ini", u"C:\\copy.ini", false); }},
        {"rename a file", [] { return plat::files().MoveFileExW(u"C:\\kept.ini", u"C:\\moved.ini", 0); }},
        {"write a profile",
         [] { return plat::profile().WritePrivateProfileStringW(u"s", u"k", u"w", u"C:\\kept.ini"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A read-only disk answers with access denied whichever call is made, unlike the full
        // disk, which has its own error.
        EXPECT_EQ(ErrorOf(c.call), plat::ERROR_ACCESS_DENIED);
    }
    char16_t value[8] = {};
    // Reading takes the profile lock as well, and must work although the disk refuses changes. The
    // result is 1, the length of "v"; the default would give 0.
    EXPECT_EQ(plat::profile().GetPrivateProfileStringW(u"s", u"k", u"", value, 8, u"C:\\kept.ini"), 1u);
    EXPECT_EQ(HostRead(u"C:\\kept.ini"), "[s]\r\nk=v\r\n");
    for (const char16_t* missing : {u"C:\\new.txt", u"C:\\made", u"C:\\copy.ini", u"C:\\moved.ini"}) {
        // A refused call mustn't leave an empty file or folder behind under the new name.
        EXPECT_FALSE(HostExists(missing)) << Utf8(missing);
    }
}

// ---- files that a writer stopped half way left behind

pid_t EndedProcess() {
    // Gives the id of a process that has really ended. waitpid() matters here: until the parent
    // collects it, an ended child remains as a zombie and its id still counts as existing.
    const pid_t child = fork();
    if (child == 0) {
        // _exit() skips the exit handlers and the flushing of buffers copied from the parent,
        // which would otherwise run a second time in the child.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

class SimStaleFiles : public testsupport::SimMachineTest {};

TEST_F(SimStaleFiles, TheNextWriteOfAFileRemovesWhatEndedWritersLeftBesideIt) {
    const std::string folder = machineFolder() + "/written";
    ASSERT_TRUE(plat::sim::MakeHostFolders(folder));
    const std::string ended = std::to_string(EndedProcess());
    // The parent of the test process serves as a writer that is still alive.
    const std::string running = std::to_string(getppid());
    // Leftovers are named after the file, with ".~" and the id of the writer. Just the first name
    // should go: the second has a living writer who may still need it, the third carries no
    // process id, and the last belongs beside y.ini.
    for (const std::string& name :
         {"x.ini.~" + ended, "x.ini.~" + running, std::string("x.ini.~notapid"), "y.ini.~" + ended}) {
        ASSERT_TRUE(plat::sim::WriteHostFileAtomic(folder + "/" + name, "left"));
    }

    // No cleaning call is made; removing the leftovers is a side effect of writing x.ini itself.
    ASSERT_TRUE(plat::sim::WriteHostFileAtomic(folder + "/x.ini", "[s]\r\n"));

    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) {
        left.insert(entry.path().filename().string());
    }
    EXPECT_EQ(left,
              (std::set<std::string>{"x.ini", "x.ini.~" + running, "x.ini.~notapid", "y.ini.~" + ended}));
}

TEST_F(SimStaleFiles, AProfileWriteRemovesWhatEndedWritersLeftBesideItsFile) {
    ASSERT_TRUE(HostWrite(u"C:\\Settings\\save.ini", "[save]\r\n"));
    const std::string stale = HostPath(u"C:\\Settings\\save.ini") + ".~" + std::to_string(EndedProcess());
    // The text breaks off in the middle of a value, as a writer that was stopped half way would
    // leave it.
    ASSERT_TRUE(plat::sim::WriteHostFileAtomic(stale, "[save]\r\nfolder=C:\\"));
    // The key is new to save.ini, so the text changes and the file is really written, which is
    // what sets off the cleaning.
    ASSERT_TRUE(plat::profile().WritePrivateProfileStringW(u"save", u"folder", u"C:\\out\\",
                                                           u"C:\\Settings\\save.ini"));
    EXPECT_FALSE(plat::sim::HostFileExists(stale));
}

// ---- damaged machines

class SimDamagedMachine : public testsupport::SimMachineTest {};

TEST_F(SimDamagedMachine, AMachineIsMadeOnlyWhereThereIsNone) {
    const std::string root = fs::path(machineFolder()).parent_path().string();
    // Settings that differ from the defaults give the machine something to lose if it were made
    // anew.
    SetMachineConfig(u"machine", u"version", u"5.0");
    SetMachineConfig(u"session", u"user", u"Alice");
    // Without machine.ini the folder still holds the rest of the machine, so it must be refused as
    // damaged rather than taken for a place to make a new one.
    ASSERT_EQ(unlink((machineFolder() + "/machine.ini").c_str()), 0);
    ASSERT_TRUE(plat::sim::MakeHostFolders(root + "/empty"));
    ASSERT_TRUE(plat::sim::WriteHostFileAtomic(root + "/file", "x"));

    std::string error;
    EXPECT_EQ(plat::sim::Machine::Open(machineFolder(), &error), nullptr) << "made over with the defaults";
    EXPECT_NE(error.find(machineFolder() + " holds no machine.ini but is not empty"), std::string::npos)
        << error;
    // The refusal must come before anything is written, or a second Open would find a machine.ini
    // and accept the folder.
    EXPECT_FALSE(plat::sim::HostFileExists(machineFolder() + "/machine.ini"));
    error.clear();
    EXPECT_EQ(plat::sim::Machine::Open(root + "/file", &error), nullptr);
    EXPECT_EQ(error, root + "/file is no folder");

    // A folder that exists but is empty and one that doesn't exist yet are both places for a new
    // machine, which starts with the default user.
    for (const std::string& fresh : {root + "/empty", root + "/new"}) {
        auto made = plat::sim::Machine::Open(fresh, &error);
        ASSERT_NE(made, nullptr) << error;
        EXPECT_EQ(made->config().user, u"Owner");
        EXPECT_TRUE(plat::sim::HostFileExists(fresh + "/machine.ini"));
    }
}

// ---- the profile lock of a process that does not go on

class SimProfileLock : public testsupport::SimMachineTest {
  protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        // A short bound keeps the tests quick, as the lock they wait for is never let go by its
        // holder.
        plat::sim::SetHostLockWait(std::chrono::milliseconds(30));
        ASSERT_TRUE(HostWrite(u"C:\\x.ini", "[s]\r\nk=stored\r\n"));
    }
    void TearDown() override {
        // The wait is set through a free function and outlives the fixture, so it is put back for
        // the tests that run later in this process.
        plat::sim::SetHostLockWait(std::chrono::milliseconds(10000));
        SimMachineTest::TearDown();
    }
    std::string LockFile() { return machineFolder() + "/profile.lock"; }

    // A read that fails shows as "default" and one that succeeds as the value in the file, so the
    // result alone tells which happened. The last error is left as the read set it.
    std::u16string ReadValue() {
        char16_t value[32] = {};
        plat::profile().GetPrivateProfileStringW(u"s", u"k", u"default", value, 32, u"C:\\x.ini");
        return value;
    }
};

TEST_F(SimProfileLock, AHeldLockMakesReadsGiveTheDefaultAndWritesFailWithinTheBound) {
    testsupport::StoppedLockHolder holder(LockFile());
    ASSERT_TRUE(holder.started());
    const auto start = std::chrono::steady_clock::now();
    // Cleared so that the sharing violation checked below can only come from the read.
    plat::SetLastError(0);
    EXPECT_EQ(ReadValue(), u"default");
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_SHARING_VIOLATION);
    EXPECT_EQ(
        ErrorOf([] { return plat::profile().WritePrivateProfileStringW(u"s", u"k", u"new", u"C:\\x.ini"); }),
        plat::ERROR_SHARING_VIOLATION);
    // Together with the two calls above this makes 22 calls against the held lock. The time limit
    // below catches a wait that ignores the bound: a single one of 10000 ms would already pass the
    // 5 seconds.
    for (int i = 0; i < 20; ++i) {
        plat::profile().WritePrivateProfileStringW(u"s", u"k", u"new", u"C:\\x.ini");
    }
    // Once the wait ran out, the process's later calls no longer wait the whole bound each.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // None of the refused writes may have reached the file, not even in part.
    EXPECT_EQ(HostRead(u"C:\\x.ini"), "[s]\r\nk=stored\r\n");

    // The lock file itself isn't removed here; ending the holder must be enough for the next read
    // and write to get the lock.
    holder.End();
    EXPECT_EQ(ReadValue(), u"stored") << "the lock of a process that no longer exists is free";
    EXPECT_TRUE(plat::profile().WritePrivateProfileStringW(u"s", u"k", u"new", u"C:\\x.ini"));
    EXPECT_EQ(ReadValue(), u"new");
}

}  // namespace
