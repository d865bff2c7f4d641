// The simulated machine itself: its folder, its paths, its account and what it does for the services.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "platform/constants.h"
#include "platform/platform.h"
#include "platform/sim/host_fs.h"
#include "platform/ui_constants.h"
#include "tests/support/sim_machine_test.h"

namespace {

using testsupport::SimMachineTest;
using testsupport::Utf8;

// Each test works through the global plat functions on a simulated machine kept in a host folder,
// then compares the Windows-style result with what lies on the host. Between them they cover path
// mapping, sharing between processes, the machine's clock, scripted message boxes, the message
// queue and the log files. Settings go in through SetMachineConfig or environment variables and
// must be in place before the call that depends on them. Several tests open a second Machine on
// the same folder or fork, because the folder is the state that separate processes share.
class SimMachine : public SimMachineTest {};

// machine.ini and the folders must exist before the test has created anything, so programs can
// count on them from their first call.
TEST_F(SimMachine, ANewMachineIsLaidOutAsWindowsXp) {
    EXPECT_TRUE(plat::sim::HostFileExists(machineFolder() + "/machine.ini"));
    for (const char16_t* folder :
         {u"C:\\Program Files", u"C:\\WINDOWS\\system32\\spool\\drivers\\w32x86\\3", u"C:\\WINDOWS\\Temp",
          u"C:\\Documents and Settings\\All Users\\Application Data"}) {
        // The attributes are tested for INVALID_FILE_ATTRIBUTES first because that value has all
        // its bits set, so the directory check alone would also pass for a missing folder.
        const uint32_t attributes = plat::files().GetFileAttributesW(folder);
        EXPECT_NE(attributes, plat::INVALID_FILE_ATTRIBUTES) << Utf8(folder);
        EXPECT_TRUE(attributes & plat::FILE_ATTRIBUTE_DIRECTORY) << Utf8(folder);
    }
    char16_t path[260];
    // The path depends on the account, here Owner; the attribute check after it shows that the
    // folder is really there and not just named.
    ASSERT_EQ(plat::shell().SHGetFolderPathW(nullptr, plat::CSIDL_APPDATA, nullptr, 0, path), plat::S_OK);
    EXPECT_EQ(std::u16string(path), u"C:\\Documents and Settings\\Owner\\Application Data");
    EXPECT_NE(plat::files().GetFileAttributesW(path), plat::INVALID_FILE_ATTRIBUTES);
}

TEST_F(SimMachine, PathsAreMappedInsideTheMachine) {
    ASSERT_TRUE(HostWrite(u"C:\\Data\\Mixed Case.txt", "x"));
    struct Case {
        const char16_t* path;
        bool found;
    } cases[] = {
        {u"c:\\DATA\\mixed case.TXT", true},  // letter case ignored in every component
        {u"C:/Data/Mixed Case.txt", true},    // forward slashes separate too
        {u"C:\\Data\\.\\x\\..\\Mixed Case.txt", true},
        {u"C:\\Data\\Mixed Case.txt. . ", true},      // trailing dots and blanks dropped
        {u"C:\\..\\..\\Data\\Mixed Case.txt", true},  // ".." stops at the drive's root
        {u"C:\\Data\\missing.txt", false},
    };
    // The case with "x\.." succeeds although no folder x was created, so ".." is worked out on the
    // path itself and not by walking through real folders.
    for (const Case& c : cases) {
        const uint32_t attributes = plat::files().GetFileAttributesW(c.path);
        EXPECT_EQ(attributes != plat::INVALID_FILE_ATTRIBUTES, c.found) << Utf8(c.path);
    }
    // The host path keeps the stored letter case and stays inside the machine's drive.
    EXPECT_EQ(HostPath(u"c:\\data\\MIXED CASE.TXT"), machineFolder() + "/drive_c/Data/Mixed Case.txt");
    // Nothing named etc exists on the drive, yet a host path is still given. The three ".." steps
    // stop at the root of C:, so the result is drive_c/etc and not the host's own /etc.
    EXPECT_EQ(HostPath(u"C:\\..\\..\\..\\etc"), machineFolder() + "/drive_c/etc");
}

TEST_F(SimMachine, PathsThatCannotBeMappedFailWithTheWindowsError) {
    struct Case {
        const char16_t* path;
        uint32_t error;
    } cases[] = {
        {u"C:\\bad<name", plat::ERROR_INVALID_NAME},
        {u"C:\\a\\b|c", plat::ERROR_INVALID_NAME},
        {u"D:\\anything", plat::ERROR_PATH_NOT_FOUND},          // no such drive
        {u"\\\\server\\share\\x", plat::ERROR_PATH_NOT_FOUND},  // no network
        {u"C:\\missing\\file.txt", plat::ERROR_PATH_NOT_FOUND},
        {u"C:\\file.txt", plat::ERROR_FILE_NOT_FOUND},
    };
    // The last two cases differ only in what is missing: an absent parent folder gives
    // ERROR_PATH_NOT_FOUND, while an absent last name in an existing folder gives
    // ERROR_FILE_NOT_FOUND.
    for (const Case& c : cases) {
        // Neighbouring cases expect the same code, so the last error is cleared first; otherwise a
        // call that set nothing would pass on the value left by the case before.
        plat::SetLastError(0);
        EXPECT_EQ(plat::files().GetFileAttributesW(c.path), plat::INVALID_FILE_ATTRIBUTES) << Utf8(c.path);
        EXPECT_EQ(plat::GetLastError(), c.error) << Utf8(c.path);
    }
}

TEST_F(SimMachine, DriveZIsTheHostAndReadOnly) {
    // The file lies beside drive_c and not in it, so it is reached here through drive Z:.
    const std::string hostFile = machineFolder() + "/outside.txt";
    ASSERT_TRUE(plat::sim::WriteHostFileAtomic(hostFile, "host"));
    const std::u16string zPath = machine().ToWindowsPath(hostFile);
    ASSERT_EQ(zPath.substr(0, 3), u"Z:\\");

    plat::Handle file = plat::files().CreateFileW(zPath.c_str(), plat::GENERIC_READ, plat::FILE_SHARE_READ,
                                                  plat::OPEN_EXISTING, 0);
    ASSERT_NE(file, plat::kInvalidHandle);
    char bytes[8] = {};
    uint32_t read = 0;
    EXPECT_TRUE(plat::files().ReadFile(file, bytes, sizeof bytes, &read));
    // ReadFile reports a count and adds no terminator, so the string is built from the bytes read,
    // here 4 of the 8 in the buffer.
    EXPECT_EQ(std::string(bytes, read), "host");
    plat::files().CloseHandle(file);

    // Every kind of write fails with access denied and leaves the host as it was.
    const std::u16string zFolder = zPath.substr(0, zPath.rfind(u'\\'));
    EXPECT_FALSE(plat::files().DeleteFileW(zPath.c_str()));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_ACCESS_DENIED);
    // The source can be read, as shown above, so the refusal comes from the destination being on
    // Z:.
    EXPECT_FALSE(plat::files().CopyFileW(zPath.c_str(), (zFolder + u"\\copy.txt").c_str(), false));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_ACCESS_DENIED);
    EXPECT_FALSE(plat::files().CreateDirectoryW((zFolder + u"\\newdir").c_str()));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_ACCESS_DENIED);
    EXPECT_EQ(plat::files().CreateFileW((zFolder + u"\\new.txt").c_str(), plat::GENERIC_WRITE, 0,
                                        plat::CREATE_ALWAYS, 0),
              plat::kInvalidHandle);
    EXPECT_FALSE(plat::profile().WritePrivateProfileStringW(u"s", u"k", u"v", zPath.c_str()));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_ACCESS_DENIED);
    std::string after;
    // The check goes through the host functions and not through drive Z:, so it sees what is
    // really on the disk whatever the mapping does.
    ASSERT_TRUE(plat::sim::ReadHostFile(hostFile, &after));
    EXPECT_EQ(after, "host");
    EXPECT_FALSE(plat::sim::HostFileExists(machineFolder() + "/copy.txt"));
    EXPECT_FALSE(plat::sim::HostFileExists(machineFolder() + "/new.txt"));
    EXPECT_FALSE(plat::sim::HostFolderExists(machineFolder() + "/newdir"));
}

TEST_F(SimMachine, RelativePathsFollowTheCurrentFolder) {
    ASSERT_TRUE(plat::files().CreateDirectoryW(u"C:\\work"));
    // The folder is entered under another letter case than it was created with; the lookups below
    // still have to find it.
    ASSERT_TRUE(plat::files().SetCurrentDirectoryW(u"c:\\WORK"));
    ASSERT_TRUE(HostWrite(u"C:\\work\\a.txt", "a"));
    // Three forms lead to the same file: a bare name starts at the current folder, a leading
    // backslash at the root of the current drive, and "C:" without a backslash at the current
    // folder of that drive.
    EXPECT_NE(plat::files().GetFileAttributesW(u"a.txt"), plat::INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(plat::files().GetFileAttributesW(u"\\work\\a.txt"), plat::INVALID_FILE_ATTRIBUTES);
    EXPECT_NE(plat::files().GetFileAttributesW(u"C:a.txt"), plat::INVALID_FILE_ATTRIBUTES);
    // The current folder is in use and cannot be removed.
    EXPECT_FALSE(plat::files().RemoveDirectoryW(u"C:\\work"));
}

TEST_F(SimMachine, MachineIniSaysWhatTheMachineIs) {
    // The version text is split at the dot, so "5.0" is reported as major 5 and minor 0.
    SetMachineConfig(u"machine", u"version", u"5.0");
    SetMachineConfig(u"machine", u"producttype", u"server");
    SetMachineConfig(u"machine", u"terminalservices", u"1");
    plat::OSVERSIONINFOEXW info{};
    // The caller must fill in the size before the call, since it tells the function which of the
    // two structures it was given; the product type and suite mask exist only in the longer one.
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(plat::sys().GetVersionExW(reinterpret_cast<plat::OSVERSIONINFOW*>(&info)));
    EXPECT_EQ(info.dwMajorVersion, 5u);
    EXPECT_EQ(info.dwMinorVersion, 0u);
    EXPECT_EQ(info.dwPlatformId, plat::VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(info.wProductType, plat::VER_NT_SERVER);
    EXPECT_TRUE(info.wSuiteMask & plat::VER_SUITE_TERMINAL);

    plat::OSVERSIONINFOW wrongSize{};
    // 12 is the size of neither structure, so the call has to fail instead of writing into memory
    // of unknown length.
    wrongSize.dwOSVersionInfoSize = 12;
    EXPECT_FALSE(plat::sys().GetVersionExW(&wrongSize));

    // The account: the user of machine.ini, or the system account.
    char16_t name[64];
    uint32_t size = 64;
    ASSERT_TRUE(plat::shell().GetUserNameW(name, &size));
    EXPECT_EQ(std::u16string(name), u"Owner");
    SetMachineConfig(u"process", u"account", u"system");
    // The size is both input and output: it holds the buffer's length going in and is overwritten
    // by the call, so it is set again before each use.
    size = 64;
    ASSERT_TRUE(plat::shell().GetUserNameW(name, &size));
    EXPECT_EQ(std::u16string(name), u"SYSTEM");
    // "SYSTEM" needs 6 characters and a terminator. With room for 3 the call fails and puts the
    // needed 7 into size, so a caller can allocate and try again.
    size = 3;
    EXPECT_FALSE(plat::shell().GetUserNameW(name, &size));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(size, 7u);
    char16_t appData[260];
    // The change of account moves the per-user folders too: the same call gives a path under
    // Owner's profile on a new machine.
    ASSERT_EQ(plat::shell().SHGetFolderPathW(nullptr, plat::CSIDL_APPDATA, nullptr, 0, appData), plat::S_OK);
    EXPECT_EQ(std::u16string(appData), u"C:\\WINDOWS\\system32\\config\\systemprofile\\Application Data");
}

TEST_F(SimMachine, TwoOpeningsOfOneFolderAreOneMachine) {
    std::string error;
    // The second object stands for another process of the same machine. A value written through
    // the global functions must be visible through it, so profile data cannot live only in one
    // object's memory.
    auto second = plat::sim::Machine::Open(machineFolder(), &error);
    ASSERT_NE(second, nullptr) << error;
    ASSERT_TRUE(plat::profile().WritePrivateProfileStringW(u"s", u"k", u"shared", u"C:\\shared.ini"));
    char16_t value[32];
    // The default is empty, so "shared" can only have come from the file.
    second->platform().profile->GetPrivateProfileStringW(u"s", u"k", u"", value, 32, u"C:\\shared.ini");
    EXPECT_EQ(std::u16string(value), u"shared");
}

TEST_F(SimMachine, AFileHeldInAnotherProcessKeepsTheFileAndProfileFunctionsOut) {
    const char16_t* const file = u"C:\\held.ini";
    ASSERT_TRUE(plat::profile().WritePrivateProfileStringW(u"s", u"k", u"old", file));
    // Two pipes keep the processes in step: the child reports on ready that it holds the file, and
    // the parent tells it on release to let go.
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    // A real second process is needed here, because the hold must work between processes and must
    // end when its owner does.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Another process of the machine reads the file and shares nothing.
        plat::Handle h = plat::files().CreateFileW(file, plat::GENERIC_READ, 0, plat::OPEN_EXISTING, 0);
        // The child reports the outcome as a character and leaves the judging to the parent, whose
        // test result is the one that counts.
        char c = h != plat::kInvalidHandle ? '1' : '0';
        ssize_t ignored = write(ready[1], &c, 1);
        // The child blocks here with its handle open, which keeps the file held while the parent
        // makes its checks.
        ignored = read(release[0], &c, 1);
        (void)ignored;
        // _exit leaves without running the exit handlers and the rest of the test run copied by
        // fork. The handle is not closed first, so the hold ends with the process itself.
        _exit(0);
    }
    char c = 0;
    // The parent waits for the report before it tries anything; without this its calls could run
    // before the child has opened the file.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, '1');

    char16_t value[32];
    plat::SetLastError(0);
    EXPECT_FALSE(plat::profile().WritePrivateProfileStringW(u"s", u"k", u"new", file));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_SHARING_VIOLATION);
    // A profile read has no failure result of its own, so a file that is held shows up as the
    // default, "none", in place of the stored "old".
    plat::profile().GetPrivateProfileStringW(u"s", u"k", u"none", value, 32, file);
    EXPECT_EQ(std::u16string(value), u"none");
    // Offering to share reading and writing does not help, since the first opener shares nothing
    // and both sides have to agree.
    EXPECT_EQ(
        plat::files().CreateFileW(file, plat::GENERIC_READ, plat::FILE_SHARE_READ | plat::FILE_SHARE_WRITE,
                                  plat::OPEN_EXISTING, 0),
        plat::kInvalidHandle);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(plat::files().CopyFileW(file, u"C:\\copy.ini", false));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(plat::files().DeleteFileW(file));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_SHARING_VIOLATION);

    ASSERT_EQ(write(release[1], "x", 1), 1);
    int status = 0;
    // The parent waits for the child's end, not just for its release, because the file becomes
    // free only when that process is gone.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    for (int fd : {ready[0], ready[1], release[0], release[1]}) {
        close(fd);
    }
    // With the other process gone, the file is free.
    EXPECT_TRUE(plat::profile().WritePrivateProfileStringW(u"s", u"k", u"new", file)) << plat::GetLastError();
    plat::profile().GetPrivateProfileStringW(u"s", u"k", u"none", value, 32, file);
    EXPECT_EQ(std::u16string(value), u"new");
}

TEST_F(SimMachine, FilesToBeDeletedOnCloseGoWhenTheProcessEnds) {
    std::string error;
    auto process = plat::sim::Machine::Open(machineFolder(), &error);
    ASSERT_NE(process, nullptr) << error;
    // The file is opened through the second Machine, so that it belongs to that object's open
    // handles and not to those of the test's own machine.
    const plat::Handle h = process->platform().files->CreateFileW(
        u"C:\\passing.tmp", plat::GENERIC_WRITE, 0, plat::CREATE_ALWAYS, plat::FILE_FLAG_DELETE_ON_CLOSE);
    ASSERT_NE(h, plat::kInvalidHandle);
    EXPECT_TRUE(HostExists(u"C:\\passing.tmp"));
    process.reset();  // the process ends with the handle open
    EXPECT_FALSE(HostExists(u"C:\\passing.tmp"));
}

TEST_F(SimMachine, PausesPassAtOnceAndAreCounted) {
    // Ten pauses of 2000 ms make 20000 ms on the machine's clock, while the real time spent must
    // stay under 5 seconds.
    const auto start = std::chrono::steady_clock::now();
    const uint32_t ticks = plat::clock().GetTickCount();
    for (int i = 0; i < 10; ++i) {
        plat::clock().Sleep(2000);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(machine().sleptMilliseconds(), 20000u);
    // The tick count may run ahead of the pauses by the real time that passed, so this is a lower
    // bound. The unsigned subtraction stays right even if the counter wraps in between.
    EXPECT_GE(plat::clock().GetTickCount() - ticks, 20000u);
}

TEST_F(SimMachine, MessageBoxesAreLoggedAndAnsweredByScriptOrDefault) {
    // Without a script the default button answers: the first one, Yes, unless MB_DEFBUTTON2 moves
    // the default to No.
    EXPECT_EQ(plat::ui().MessageBoxW(nullptr, u"Continue?", u"Setup", plat::MB_YESNO), plat::IDYES);
    EXPECT_EQ(plat::ui().MessageBoxW(nullptr, u"Continue?", u"Setup", plat::MB_YESNO | plat::MB_DEFBUTTON2),
              plat::IDNO);

    const std::string script = machineFolder() + "/answers.txt";
    // Each answer line pairs a piece of message text with a button. Lines starting with "#" are
    // skipped, and "*" answers what no other line matched.
    ASSERT_TRUE(plat::sim::WriteHostFileAtomic(script, "# answers\ndialog then=no\nremove=no\n*=yes\n"));
    setenv("DORVO_ANSWERS", script.c_str(), 1);
    // "remove" matches "REMOVE", so letter case does not count, and this line wins over the "*"
    // line that would say Yes.
    EXPECT_EQ(
        plat::ui().MessageBoxW(nullptr, u"Are you sure you want to REMOVE it?", u"Uninstall", plat::MB_YESNO),
        plat::IDNO);
    // The default here would be No, so Yes shows that the "*" line goes before the default button.
    EXPECT_EQ(plat::ui().MessageBoxW(nullptr, u"Install?", u"Setup",
                                     plat::MB_YESNO | plat::MB_DEFBUTTON2 | plat::MB_ICONQUESTION),
              plat::IDYES);
    // "dialog ..." lines answer dialogs only, even where their text would match.
    EXPECT_EQ(plat::ui().MessageBoxW(nullptr, u"Close the dialog then?", u"Setup", plat::MB_YESNO),
              plat::IDYES);
    // The variable belongs to the whole process and would go on answering message boxes in later
    // tests.
    unsetenv("DORVO_ANSWERS");

    std::string log;
    ASSERT_TRUE(plat::sim::ReadHostFile(machineFolder() + "/ui.log", &log));
    // The log notes where each answer came from, "(script)" or "(default)", beside the title, the
    // text and the buttons offered.
    EXPECT_NE(log.find("[Uninstall] Are you sure you want to REMOVE it?  {Yes/No} -> No (script)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[Setup] Continue?  {Yes/No} -> Yes (default)"), std::string::npos) << log;
    // The icon is told.
    EXPECT_NE(log.find("[Setup] Install?  {Yes/No} (question icon) -> Yes (script)"), std::string::npos)
        << log;
}

// Posted messages come first and in order, then the quit message; with nothing more to come the program
// would wait for ever, so it ends.
TEST_F(SimMachine, MessageQueueEndsWithTheQuitMessage) {
    plat::Windowing& windows = plat::windowing();
    ASSERT_TRUE(windows.PostMessageW(nullptr, plat::WM_USER + 1, 10, 0));
    windows.PostQuitMessage(7);
    // This message is posted after the quit request but is fetched before it: quitting is held
    // back until the posted messages are used up.
    ASSERT_TRUE(windows.PostMessageW(nullptr, plat::WM_USER + 2, 20, 0));
    // A null window posts to the thread's own queue, but a handle that belongs to no window is
    // refused.
    EXPECT_FALSE(windows.PostMessageW(reinterpret_cast<plat::Handle>(0x4444), plat::WM_USER, 0, 0));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_WINDOW_HANDLE);
    plat::MSG message{};
    ASSERT_EQ(windows.GetMessageW(&message, nullptr, 0, 0), 1);
    EXPECT_EQ(message.message, plat::WM_USER + 1);
    ASSERT_EQ(windows.GetMessageW(&message, nullptr, 0, 0), 1);
    EXPECT_EQ(message.wParam, 20u);
    // GetMessageW returns 0 for the quit message, which is what ends a message loop; the exit code
    // 7 travels in wParam.
    ASSERT_EQ(windows.GetMessageW(&message, nullptr, 0, 0), 0);
    EXPECT_EQ(message.message, plat::WM_QUIT);
    EXPECT_EQ(message.wParam, 7u);
    // EXPECT_EXIT makes the call in a child process, so the exit with code 3 does not end the test
    // run, and it looks for the text in the child's error output.
    EXPECT_EXIT(windows.GetMessageW(&message, nullptr, 0, 0), ::testing::ExitedWithCode(3),
                "would wait for ever");
}

TEST_F(SimMachine, DebugOutputIsOneLinePerCall) {
    // The caller's own "\r\n" is taken off before the line is ended, so the log gets a single "\n"
    // and no blank line.
    plat::debug().OutputDebugStringA("first\r\n");
    // Wide text is logged as UTF-8: U+00E9 becomes the two bytes C3 A9.
    plat::debug().OutputDebugStringW(u"caf\u00e9");
    std::string log;
    ASSERT_TRUE(plat::sim::ReadHostFile(machineFolder() + "/debug.log", &log));
    EXPECT_NE(log.find("] first\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] caf\xC3\xA9\n"), std::string::npos) << log;
}

// The folder is chosen from the environment in a fixed order: DORVO_MACHINE as it stands, then
// XDG_DATA_HOME, then HOME with .local/share. The variables are removed one by one so that the
// next in line takes over; no machine is needed, hence no fixture.
TEST(SimMachineFolder, DorvoMachineNamesTheMachineElseTheUsersDataFolder) {
    const char* saved = std::getenv("DORVO_MACHINE");
    // The value is copied at once, because the pointer from getenv may no longer hold it after
    // setenv or unsetenv.
    const std::string keep = saved != nullptr ? saved : "";
    setenv("DORVO_MACHINE", "/some/where", 1);
    EXPECT_EQ(plat::sim::DefaultMachineFolder(), "/some/where");
    unsetenv("DORVO_MACHINE");
    setenv("XDG_DATA_HOME", "/data", 1);
    EXPECT_EQ(plat::sim::DefaultMachineFolder(), "/data/dorvo/machine");
    unsetenv("XDG_DATA_HOME");
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(plat::sim::DefaultMachineFolder(), "/home/someone/.local/share/dorvo/machine");
    if (saved != nullptr) {
        setenv("DORVO_MACHINE", keep.c_str(), 1);
    }
}

}  // namespace
