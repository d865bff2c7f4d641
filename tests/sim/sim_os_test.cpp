// The simulated machine's processes, registry, service manager, sessions and libraries: what it keeps in
// its folder and what it refuses, beyond what the contract tests hold on both platforms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/constants.h"
#include "platform/platform.h"
#include "platform/sim/host_fs.h"
#include "platform/sim/process_table.h"
#include "tests/support/sim_machine_test.h"

namespace {

using namespace plat;
using testsupport::SimMachineTest;
using testsupport::Utf8;

// The tests start real child processes on the simulated machine and call its registry, service and
// session functions, then check both the Windows results and the files that the machine keeps for
// them. The fixture stores a helper program on drive C:, and the tests choose what it does by its
// arguments, such as "wait" or "exit 5". Rights, versions, sessions and the spooler's behaviour
// come from machine.ini, changed through SetMachineConfig before the call it should affect. The
// process table, the hives and the clock log lie in the machine's folder, where the tests read
// them and in places edit them directly.
constexpr char16_t kChild[] = u"C:\\Programs\\child.exe";

// Adds to the machine fixture a runnable program and the helpers to start, list and end processes.
// Session and user are passed on through environment variables, which are shared by the whole test
// process and so are cleared after each test.
class SimOs : public SimMachineTest {
  protected:
    // The base must run first, since HostWrite needs a machine to write to. The helper is copied
    // onto drive C: because a program outside that drive is refused.
    void SetUp() override {
        SimMachineTest::SetUp();
        std::string program;
        ASSERT_TRUE(sim::ReadHostFile(DORVO_CHILD_PROGRAM, &program));
        ASSERT_TRUE(HostWrite(kChild, program));
    }
    // RunAs sets these variables for the whole process, so they are removed here; otherwise the
    // next test would begin in the session and account of this one.
    void TearDown() override {
        unsetenv("DORVO_SESSION");
        unsetenv("DORVO_USER");
        SimMachineTest::TearDown();
    }

    // Builds a quoted command line, so that blanks in the path could not split it, and passes a
    // writable copy, as CreateProcessW asks for a buffer it may change. On success the caller owns
    // both handles in info and has to close them, usually through EndAndClose.
    bool Start(const std::u16string& arguments, PROCESS_INFORMATION* info) {
        std::u16string line = u"\"" + std::u16string(kChild) + u"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        return processes().CreateProcessW(nullptr, line.data(), false, 0, nullptr, &startup, info);
    }
    // Ending a process is only a request, so the wait makes sure it is gone before the test goes
    // on. The process handle is closed last because the first two calls use it.
    static void EndAndClose(const PROCESS_INFORMATION& info) {
        processes().TerminateProcess(info.hProcess, 0);
        processes().WaitForSingleObject(info.hProcess, INFINITE);
        processes().CloseHandle(info.hThread);
        processes().CloseHandle(info.hProcess);
    }
    // The buffer holds 1024 ids of 4 bytes, which gives the 4096 passed in. The call reports
    // bytes, not ids, so 12 bytes come back as a vector of 3.
    static std::vector<uint32_t> Listed() {
        std::vector<uint32_t> ids(1024);
        uint32_t bytes = 0;
        EXPECT_TRUE(processes().EnumProcesses(ids.data(), 4096, &bytes));
        ids.resize(bytes / 4);
        return ids;
    }
    static bool IsListed(uint32_t pid) {
        const std::vector<uint32_t> ids = Listed();
        return std::find(ids.begin(), ids.end(), pid) != ids.end();
    }
    // Makes the running process one of this session and user, as a parent that passes them on would.
    void RunAs(uint32_t session, const char* user) {
        setenv("DORVO_SESSION", std::to_string(session).c_str(), 1);
        setenv("DORVO_USER", user, 1);
        // The machine is made to read its surroundings again; setting the variables alone would
        // not change a machine that is already open.
        machine().Reload();
    }
};

TEST_F(SimOs, AProgramRunsInTheSessionAndAccountOfTheProcessThatStartsIt) {
    // The identity is changed before the start, since the child takes over what its parent has at
    // that moment.
    RunAs(3, "Bob");
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(Start(u"report C:\\report.txt", &info)) << GetLastError();
    // The helper writes its report before it ends, so the file is read only after this wait.
    EXPECT_EQ(processes().WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    processes().CloseHandle(info.hThread);
    processes().CloseHandle(info.hProcess);
    // machine.ini still names Owner in session 0: the child took its parent's.
    EXPECT_EQ(HostRead(u"C:\\report.txt"), "C:\\Programs\\child.exe\n3\nBob\n");

    // The second child stays alive on "wait", because the entry of an ended process is removed
    // from the table and could not be looked up.
    ASSERT_TRUE(Start(u"wait", &info));
    const std::optional<sim::ProcessEntry> entry = sim::FindProcessEntry(machine(), info.dwProcessId);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->image, kChild);
    EXPECT_EQ(entry->session, 3u);
    EXPECT_EQ(entry->user, u"Bob");
    uint32_t session = 0;
    // The public call must agree with the table entry read directly above.
    EXPECT_TRUE(sys().ProcessIdToSessionId(info.dwProcessId, &session));
    EXPECT_EQ(session, 3u);
    EndAndClose(info);
}

TEST_F(SimOs, AnEndedProcessLeavesTheTable) {
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(Start(u"exit 0", &info));
    EXPECT_EQ(processes().WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    // The test still holds open handles to the process here, so it is the end of the process, not
    // the closing of its handles, that takes it off the list.
    EXPECT_FALSE(IsListed(info.dwProcessId));
    EXPECT_FALSE(
        sim::HostFileExists(machineFolder() + "/processes/" + std::to_string(info.dwProcessId) + ".ini"));
    processes().CloseHandle(info.hThread);
    processes().CloseHandle(info.hProcess);

    // An entry whose process is gone, or whose id another process now has, is dropped when listed.
    const auto self = processes().GetCurrentProcessId();
    // The id is that of the running test, so it is alive, but the other details are not those of
    // this process. A living id alone is therefore not enough to keep an entry.
    ASSERT_TRUE(sim::WriteProcessEntry(machine(), sim::ProcessEntry{self, 1, u"C:\\old.exe", 0, u"Owner"}));
    ASSERT_TRUE(
        sim::WriteProcessEntry(machine(), sim::ProcessEntry{0x7FFFFFF0, 1, u"C:\\gone.exe", 0, u"Owner"}));
    // Listing also cleans up: it returns nothing and removes the stale entries' files, as the
    // check on the file after it shows.
    EXPECT_TRUE(sim::ListProcessEntries(machine()).empty());
    EXPECT_FALSE(sim::HostFileExists(machineFolder() + "/processes/" + std::to_string(self) + ".ini"));
}

TEST_F(SimOs, OnlyProgramsStoredOnTheMachineRun) {
    ASSERT_TRUE(HostWrite(u"C:\\Programs\\stand-in.exe", "stand-in: print server program\n"));
    ASSERT_TRUE(files().CreateDirectoryW(u"C:\\Programs\\folder.exe"));
    const std::string hostProgram = machineFolder() + "/host-child.exe";  // outside drive C:
    // The copy has the same bytes as the helper that runs from C:, so the refusal can only be due
    // to where it lies.
    ASSERT_TRUE(sim::WriteHostFileAtomic(hostProgram, HostRead(kChild)));
    const struct {
        const char* what;
        std::u16string line;
        uint32_t error;
    } cases[] = {
        {"a host program on drive Z:", u"\"" + machine().ToWindowsPath(hostProgram) + u"\" exit 0",
         ERROR_ACCESS_DENIED},
        {"a folder", u"C:\\Programs\\folder.exe", ERROR_ACCESS_DENIED},
        {"a stand-in", u"C:\\Programs\\stand-in.exe", ERROR_BAD_EXE_FORMAT},
        {"a name found nowhere", u"nowhere.exe", ERROR_FILE_NOT_FOUND},
        {"a missing folder", u"C:\\Missing\\child.exe", ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // CreateProcessW takes a writable command line, so each case gets its own copy and the
        // table stays constant.
        std::u16string line = c.line;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        // Two neighbouring cases expect the same error, so the old code is cleared to prove that
        // this call set it.
        SetLastError(0);
        EXPECT_FALSE(processes().CreateProcessW(nullptr, line.data(), false, 0, nullptr, &startup, &info));
        EXPECT_EQ(GetLastError(), c.error);
    }
    // A bare name is found in the running program's folder, the current folder, the system folder...
    ASSERT_TRUE(HostWrite(machine().SystemFolder() + u"\\child.exe", HostRead(kChild)));
    // The name has neither folder nor extension: "child" is looked up as child.exe, and the rest,
    // "exit 5", is passed on as arguments. The exit code 5 proves both that the program was found
    // and that it got them.
    std::u16string bare = u"child exit 5";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(processes().CreateProcessW(nullptr, bare.data(), false, 0, nullptr, &startup, &info));
    uint32_t code = 0;
    EXPECT_EQ(processes().WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(processes().GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, 5u);
    processes().CloseHandle(info.hThread);
    processes().CloseHandle(info.hProcess);
}

TEST_F(SimOs, ATimedWaitPassesOnTheMachinesClock) {
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(Start(u"wait", &info));
    // The child never ends by itself, so the wait must run out. The 30 seconds pass on the
    // machine's clock and are counted in sleptMilliseconds as a Sleep would be.
    EXPECT_EQ(processes().WaitForSingleObject(info.hProcess, 30000), WAIT_TIMEOUT);
    EXPECT_EQ(machine().sleptMilliseconds(), 30000u);
    std::string log;
    // The log tells what the time was spent on, which the plain sum of milliseconds does not.
    ASSERT_TRUE(sim::ReadHostFile(machineFolder() + "/clock.log", &log));
    EXPECT_NE(log.find("Wait(30000) WaitForSingleObject on a process timed out"), std::string::npos) << log;
    EndAndClose(info);
}

TEST_F(SimOs, AnotherAccountsProcessesOpenToAdministratorsOnly) {
    // The child is started as Bob and the test then turns into Owner, so the process being opened
    // belongs to another account than the caller.
    RunAs(1, "Bob");
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(Start(u"wait", &info));
    RunAs(0, "Owner");
    Handle opened =
        processes().OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, false, info.dwProcessId);
    EXPECT_NE(opened, nullptr);  // Owner is an administrator
    processes().CloseHandle(opened);
    // Only the administrator right is taken away; the account and the process stay the same, so
    // the refusal below depends on that right alone.
    SetMachineConfig(u"process", u"administrator", u"0");
    SetLastError(0);
    EXPECT_EQ(processes().OpenProcess(PROCESS_TERMINATE, false, info.dwProcessId), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The handle from CreateProcessW still works although OpenProcess was just refused: rights are
    // checked when a handle is obtained, not at each use.
    EndAndClose(info);
}

// Turns text into the bytes of a REG_SZ value: two per character and two zero bytes as terminator,
// already there from the zeroed vector. A text of 19 characters gives (19 + 1) * 2 = 40 bytes.
std::vector<uint8_t> Text(const std::u16string& text) {
    std::vector<uint8_t> bytes((text.size() + 1) * 2, 0);
    std::memcpy(bytes.data(), text.data(), text.size() * 2);
    return bytes;
}

// The key is part of a new machine: the tests open it, or create keys under it, without making it
// first.
constexpr char16_t kUninstall[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

TEST_F(SimOs, OnlyAdministratorsChangeTheLocalMachinesKeys) {
    SetMachineConfig(u"process", u"administrator", u"0");
    Handle key = nullptr;
    const std::u16string entry = std::u16string(kUninstall) + u"\\dorvo40";
    // Registry calls return their error directly and do not leave it to GetLastError, hence the
    // cast to their signed return type.
    EXPECT_EQ(
        registry().RegCreateKeyExW(HKEY_LOCAL_MACHINE, entry.c_str(), 0, 0, KEY_ALL_ACCESS, &key, nullptr),
        static_cast<int32_t>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(registry().RegCreateKeyExW(HKEY_LOCAL_MACHINE, entry.c_str(), 0, 0, KEY_READ, &key, nullptr),
              static_cast<int32_t>(ERROR_ACCESS_DENIED));  // creating is a change too
    // Reading stays allowed without administrator rights. The key opened this way serves for the
    // delete below, which must still be refused.
    ASSERT_EQ(registry().RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstall, 0, KEY_READ, &key), 0);
    EXPECT_EQ(registry().RegDeleteKeyW(key, u"dorvo40"), static_cast<int32_t>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(registry().RegCloseKey(key), 0);
    // The same request for full access succeeds under the user's own key, so the right is tied to
    // the local machine's hive and not to creating keys as such.
    ASSERT_EQ(
        registry().RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Mine", 0, 0, KEY_ALL_ACCESS, &key, nullptr),
        0);
    EXPECT_EQ(registry().RegCloseKey(key), 0);
    // The refused calls must leave no trace: the machine's hive was never written, while the
    // user's hive now has a file named after the account.
    EXPECT_FALSE(sim::HostFileExists(machineFolder() + "/system.reg"));
    EXPECT_TRUE(sim::HostFileExists(machineFolder() + "/user-Owner.reg"));
}

TEST_F(SimOs, TheHivesAreTextAPersonCanReadAndEdit) {
    Handle key = nullptr;
    const std::u16string entry = std::u16string(kUninstall) + u"\\dorvo40";
    ASSERT_EQ(
        registry().RegCreateKeyExW(HKEY_LOCAL_MACHINE, entry.c_str(), 0, 0, KEY_ALL_ACCESS, &key, nullptr),
        0);
    // 1464 is 5 * 256 + 11 * 16 + 8, so it appears in the hive as dword:000005b8.
    const uint32_t size = 1464;
    // These are the letters "a" and "b" in UTF-16 without a terminator. A quoted string could not
    // show that it is missing, so the hive stores the raw bytes as hex(1), where 1 is the type
    // REG_SZ.
    const std::vector<uint8_t> unterminated = {u'a', 0, u'b', 0};
    // 40 is the size in bytes of the 19 characters and their terminator.
    ASSERT_EQ(
        registry().RegSetValueExW(key, u"DisplayName", 0, REG_SZ, Text(u"Ombra Image Printer").data(), 40),
        0);
    // The command contains quotes and backslashes, the two characters that the hive file has to
    // escape with a backslash.
    const std::vector<uint8_t> command = Text(u"\"C:\\Program Files\\dorvo40\\uninstall.exe\"");
    ASSERT_EQ(registry().RegSetValueExW(key, u"UninstallString", 0, REG_SZ, command.data(),
                                        static_cast<uint32_t>(command.size())),
              0);
    ASSERT_EQ(registry().RegSetValueExW(key, u"EstimatedSize", 0, REG_DWORD,
                                        reinterpret_cast<const uint8_t*>(&size), 4),
              0);
    ASSERT_EQ(registry().RegSetValueExW(key, u"Cut", 0, REG_SZ, unterminated.data(), 4), 0);
    const std::string file = machineFolder() + "/system.reg";
    std::string text;
    ASSERT_TRUE(sim::ReadHostFile(file, &text));
    // Matching one unbroken block also fixes the order: the values stand in the file in the order
    // in which they were set.
    EXPECT_NE(text.find("[Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\dorvo40]\n"
                        "\"DisplayName\"=\"Ombra Image Printer\"\n"
                        "\"UninstallString\"=\"\\\"C:\\\\Program Files\\\\dorvo40\\\\uninstall.exe\\\"\"\n"
                        "\"EstimatedSize\"=dword:000005b8\n"
                        "\"Cut\"=hex(1):61,00,62,00\n"),
              std::string::npos)
        << text;

    // A person changes a value; the registry reads it.
    const size_t at = text.find("dword:000005b8");
    // 14 is the length of "dword:000005b8", so exactly that text is replaced and the rest of the
    // hive stays as it was.
    text.replace(at, 14, "dword:00000010");
    ASSERT_TRUE(sim::WriteHostFileAtomic(file, text));
    uint32_t value = 0;
    uint32_t bytes = 4;
    // The key has been open since before the edit, yet the query must return the new value, so the
    // registry may not answer from an old copy in memory. Hexadecimal 10 is the 16 expected below.
    ASSERT_EQ(registry().RegQueryValueExW(key, u"EstimatedSize", nullptr, nullptr,
                                          reinterpret_cast<uint8_t*>(&value), &bytes),
              0);
    EXPECT_EQ(value, 16u);

    // A hive that cannot be read is left as it is; the calls fail.
    ASSERT_TRUE(sim::WriteHostFileAtomic(file, text + "this line is no value\n"));
    // The call has to fail before it writes. Saving only what could be understood would wipe out
    // the line that a person got wrong, and with it the chance to correct it.
    EXPECT_EQ(
        registry().RegSetValueExW(key, u"More", 0, REG_DWORD, reinterpret_cast<const uint8_t*>(&size), 4),
        static_cast<int32_t>(ERROR_READ_FAULT));
    std::string after;
    ASSERT_TRUE(sim::ReadHostFile(file, &after));
    EXPECT_EQ(after, text + "this line is no value\n");
    EXPECT_EQ(registry().RegCloseKey(key), 0);
}

TEST_F(SimOs, TheSpoolerServiceIsStartedAndStoppedAsMachineIniSays) {
    Handle manager = serviceManager().OpenSCManagerW(nullptr, nullptr, GENERIC_EXECUTE);
    ASSERT_NE(manager, nullptr);
    Handle spooler = serviceManager().OpenServiceW(manager, u"Spooler",
                                                   SERVICE_START | SERVICE_STOP | SERVICE_QUERY_STATUS);
    ASSERT_NE(spooler, nullptr);
    // Asking is not without effect: each query counts as one poll and moves a pending start or
    // stop forward, so the number of calls to this lambda matters.
    auto state = [&] {
        SERVICE_STATUS status{};
        EXPECT_TRUE(serviceManager().QueryServiceStatus(spooler, &status));
        return status.dwCurrentState;
    };
    SetMachineConfig(u"spooler", u"stoppolls", u"2");
    SetMachineConfig(u"spooler", u"startpolls", u"3");
    SERVICE_STATUS status{};
    // The answer of ControlService itself already says that the stop is pending and uses up none
    // of the polls counted below.
    ASSERT_TRUE(serviceManager().ControlService(spooler, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOP_PENDING);
    // While a stop is pending the service accepts no further control, so asking twice is an error
    // and does not begin the stop again.
    EXPECT_FALSE(serviceManager().ControlService(spooler, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
    // A braced list is evaluated from left to right, so the three polls are taken in this order.
    // With stoppolls at 2, two of them still see the stop pending and the third sees it done.
    const std::vector<uint32_t> stopping = {state(), state(), state()};
    EXPECT_EQ(stopping, (std::vector<uint32_t>{SERVICE_STOP_PENDING, SERVICE_STOP_PENDING, SERVICE_STOPPED}));
    // The outcome is also recorded in the machine's configuration, not just reported to the holder
    // of this handle.
    EXPECT_EQ(machine().config().spoolerState, u"stopped");

    ASSERT_TRUE(serviceManager().StartServiceW(spooler, 0, nullptr));
    // startpolls is 3, so three queries find the start pending and the fourth finds the service
    // running.
    const std::vector<uint32_t> starting = {state(), state(), state(), state()};
    EXPECT_EQ(starting, (std::vector<uint32_t>{SERVICE_START_PENDING, SERVICE_START_PENDING,
                                               SERVICE_START_PENDING, SERVICE_RUNNING}));

    // Disabled, it does not start; without administrator rights it may only be asked.
    SetMachineConfig(u"spooler", u"state", u"stopped");
    // The state was set to stopped just before, so the refusal below comes from the service being
    // disabled and not from its already running.
    SetMachineConfig(u"spooler", u"start", u"disabled");
    EXPECT_FALSE(serviceManager().StartServiceW(spooler, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DISABLED);
    SetMachineConfig(u"process", u"administrator", u"0");
    // The manager refuses GENERIC_EXECUTE without administrator rights but still opens for
    // GENERIC_READ, which is enough to look up a service and ask for its state.
    EXPECT_EQ(serviceManager().OpenSCManagerW(nullptr, nullptr, GENERIC_EXECUTE), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    Handle reader = serviceManager().OpenSCManagerW(nullptr, nullptr, GENERIC_READ);
    ASSERT_NE(reader, nullptr);
    // One right too many makes the whole request fail: the query right is not granted alone in its
    // place. The service is also found under a lower-case name.
    EXPECT_EQ(serviceManager().OpenServiceW(reader, u"spooler", SERVICE_START | SERVICE_QUERY_STATUS),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    Handle query = serviceManager().OpenServiceW(reader, u"spooler", SERVICE_QUERY_STATUS);
    EXPECT_NE(query, nullptr);
    for (Handle handle : {query, reader, spooler, manager}) {
        EXPECT_TRUE(serviceManager().CloseServiceHandle(handle));
    }
}

TEST_F(SimOs, AHungSpoolerRunsButAnswersNoCall) {
    // Here the service manager and the spooler's own calls disagree on purpose: the status stays
    // running, while the print calls fail. A program therefore cannot take a running service as
    // proof that printing works.
    SetMachineConfig(u"spooler", u"answers", u"0");
    Handle manager = serviceManager().OpenSCManagerW(nullptr, nullptr, GENERIC_READ);
    Handle spooler = serviceManager().OpenServiceW(manager, u"Spooler", SERVICE_QUERY_STATUS);
    SERVICE_STATUS status{};
    ASSERT_TRUE(serviceManager().QueryServiceStatus(spooler, &status));
    EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
    Handle server = nullptr;
    // The plat:: prefix is needed because the local handle named spooler hides the function of
    // that name. A null printer name asks for the local print server itself.
    EXPECT_FALSE(plat::spooler().OpenPrinterW(nullptr, &server, nullptr));
    serviceManager().CloseServiceHandle(spooler);
    serviceManager().CloseServiceHandle(manager);
}

TEST_F(SimOs, TheSessionsAreThoseOfMachineIni) {
    // Each numbered key is a session id with "user,state" as its value, and console names the
    // session at the physical screen. Session 0 is not set here but is listed all the same.
    SetMachineConfig(u"sessions", u"console", u"1");
    SetMachineConfig(u"sessions", u"1", u"Anna,active");
    SetMachineConfig(u"sessions", u"2", u"bob,disconnected");
    SetMachineConfig(u"sessions", u"3", u",connected");
    Handle library = modules().LoadLibraryW(u"wtsapi32.dll");
    ASSERT_NE(library, nullptr);
    // The session calls take the looked-up function as their first argument, just as a program
    // that loads the library at run time would call through its pointer.
    const ProcAddress enumerate = modules().GetProcAddress(library, "WTSEnumerateSessionsW");
    const ProcAddress query = modules().GetProcAddress(library, "WTSQuerySessionInformationW");
    const ProcAddress release = modules().GetProcAddress(library, "WTSFreeMemory");
    WTS_SESSION_INFOW* listed = nullptr;
    uint32_t count = 0;
    ASSERT_TRUE(
        sessions().WTSEnumerateSessionsW(enumerate, WTS_CURRENT_SERVER_HANDLE, 0, 1, &listed, &count));
    std::vector<std::string> seen;
    // The names are copied into strings before WTSFreeMemory, because they belong to the block
    // that it releases.
    for (uint32_t i = 0; i < count; ++i) {
        seen.push_back(std::to_string(listed[i].SessionId) + " " + Utf8(listed[i].pWinStationName) + " " +
                       std::to_string(listed[i].State));
    }
    sessions().WTSFreeMemory(release, listed);
    // The last number is the Windows state: 0 active, 1 connected, 4 disconnected. The console
    // session is called Console, other live ones get a name from their id, and a disconnected
    // session has none, hence the two blanks in "2  4".
    EXPECT_EQ(seen, (std::vector<std::string>{"0 RDP-Tcp#0 0", "1 Console 0", "2  4", "3 RDP-Tcp#3 1"}));

    const struct {
        uint32_t session;
        const char16_t* user;
    } users[] = {{2, u"bob"}, {3, u""}, {WTS_CURRENT_SESSION, u"Owner"}};
    for (const auto& u : users) {
        SCOPED_TRACE(u.session);
        char16_t* name = nullptr;
        uint32_t bytes = 0;
        ASSERT_TRUE(
            sessions().WTSQuerySessionInformationW(query, nullptr, u.session, WTSUserName, &name, &bytes));
        EXPECT_EQ(std::u16string(name), u.user);
        // The size is in bytes and includes the terminator: "bob" gives (3 + 1) * 2 = 8, and the
        // empty name of session 3 still gives 2.
        EXPECT_EQ(bytes, (std::u16string(u.user).size() + 1) * 2);
        sessions().WTSFreeMemory(release, name);
    }
    char16_t* name = nullptr;
    uint32_t bytes = 0;
    // Session 9 is in no line of machine.ini. It fails with an error of its own, unlike session 3,
    // which exists without a user and succeeds with an empty name.
    EXPECT_FALSE(sessions().WTSQuerySessionInformationW(query, nullptr, 9, WTSUserName, &name, &bytes));
    EXPECT_EQ(GetLastError(), ERROR_CTX_WINSTATION_NOT_FOUND);
    // A function passed in place of another is refused.
    EXPECT_FALSE(sessions().WTSEnumerateSessionsW(query, nullptr, 0, 1, &listed, &count));
    EXPECT_TRUE(modules().FreeLibrary(library));

    Handle kernel = modules().LoadLibraryW(u"kernel32.dll");
    // This function comes from kernel32.dll and not from wtsapi32.dll, so it can be present or
    // absent independently of the other session calls.
    EXPECT_EQ(sessions().WTSGetActiveConsoleSessionId(
                  modules().GetProcAddress(kernel, "WTSGetActiveConsoleSessionId")),
              1u);
    modules().FreeLibrary(kernel);
}

TEST_F(SimOs, TheMachineTakesAwayTheTerminalServicesFunctions) {
    const struct {
        const char* what;
        const char16_t* section;
        const char16_t* key;
        const char16_t* value;
        bool library;
        bool consoleFunction;
    } cases[] = {
        {"Windows XP", u"machine", u"version", u"5.1", true, true},
        {"no wtsapi32.dll", u"libraries", u"wtsapi32", u"0", false, true},
        {"no console function", u"libraries", u"consolesessionid", u"0", true, false},
        {"Windows 2000, whatever machine.ini says", u"machine", u"version", u"5.0", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All three settings are put back first and the case's single change is made last. In the
        // other order the change would be overwritten, and without the reset one case would carry
        // over into the next.
        SetMachineConfig(u"libraries", u"wtsapi32", u"1");
        SetMachineConfig(u"libraries", u"consolesessionid", u"1");
        SetMachineConfig(u"machine", u"version", u"5.1");
        SetMachineConfig(c.section, c.key, c.value);
        Handle library = modules().LoadLibraryW(u"wtsapi32.dll");
        // A library that is switched off fails to load with ERROR_MOD_NOT_FOUND, so a program
        // finds out here and not at its first session call.
        EXPECT_EQ(library != nullptr, c.library);
        if (library == nullptr) {
            EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
        } else {
            modules().FreeLibrary(library);
        }
        Handle kernel = modules().LoadLibraryW(u"kernel32.dll");
        ASSERT_NE(kernel, nullptr);
        // In the last case the setting for this function is still 1, but version 5.0 goes before
        // it and the lookup returns null.
        EXPECT_EQ(modules().GetProcAddress(kernel, "WTSGetActiveConsoleSessionId") != nullptr,
                  c.consoleFunction);
        modules().FreeLibrary(kernel);
    }
}

}  // namespace
