/*
 * Checks the helpers that ask the operating system about its edition, sessions, rights and
 * folders, and those that start programs. Facts about the system come from the simulated machine's
 * settings, which a test changes before it calls the helper. Where a setting cannot produce a
 * failure, a small forwarding object takes the place of one platform interface and is replaced by
 * the machine's own afterwards. Time passes on the machine's clock, so waits are checked by the
 * milliseconds it has advanced, and started children must be ended by the test if they do not end
 * themselves.
 */
#include "common/util_os.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/util_text.h"
#include "platform/constants.h"
#include "platform/sim/host_fs.h"
#include "platform/sim/process_table.h"
#include "tests/support/forwarding.h"
#include "tests/support/recording_debug.h"
#include "tests/support/sim_machine_test.h"

namespace {

using testsupport::Narrow;
using testsupport::Trace;
using testsupport::Utf8;
using testsupport::Wide;

// Gives the tests a machine with recorded debug output and shorthands for its sessions, its
// processes and the child program.
class OsTest : public testsupport::SimMachineTest {
  protected:
    void SetUp() override {
        // The base has to set up the machine first; only then can the recorder take the place of
        // its debug interface.
        SimMachineTest::SetUp();
        Wrap<plat::Debug>(&plat::Platform::debug, &debug_);
    }

    // A machine with these sessions ("number=user,state"), the console on the first.
    void Sessions(const std::vector<std::pair<std::u16string, std::u16string>>& sessions, uint32_t console) {
        // Only the sessions named here are written. Those set by an earlier call stay on the
        // machine unless they are overwritten, which some tests rely on and others have to undo.
        for (const auto& [number, value] : sessions) {
            SetMachineConfig(u"sessions", number, value);
        }
        // Decimal digits are ASCII, so copying them character by character gives the correct wide
        // text.
        const std::string text = std::to_string(console);
        SetMachineConfig(u"sessions", u"console", std::u16string(text.begin(), text.end()));
    }
    void TerminalServer() {
        // Both settings are needed: a server without the suite does not count as a terminal
        // server, nor does a workstation with it.
        SetMachineConfig(u"machine", u"producttype", u"server");
        SetMachineConfig(u"machine", u"terminalservices", u"1");
    }
    std::vector<uint32_t> Listed(uint32_t capacity = 32) {
        // One slot more than the capacity holds a marker that must survive the call. The count
        // starts with a value no test expects, so a helper that forgets to set it is noticed.
        std::vector<uint32_t> sessions(capacity + 1, 0xDDDDDDDD);
        uint32_t count = 12345;
        util_ListSessions(capacity, &count, sessions.data());
        EXPECT_EQ(sessions[capacity], 0xDDDDDDDDu) << "written beyond the capacity";
        EXPECT_LE(count, capacity);
        // Limited to the capacity, so that a wrong count, already reported above, does not let the
        // marker or made-up elements into the result.
        sessions.resize(std::min(count, capacity));
        return sessions;
    }

    // The contract tests' child program, stored on the machine at path.
    void PlaceChild(const std::u16string& path) {
        std::string program;
        // A failed ASSERT leaves only this function; the calling test carries on and then fails
        // for want of the program.
        ASSERT_TRUE(plat::sim::ReadHostFile(DORVO_CHILD_PROGRAM, &program));
        ASSERT_TRUE(HostWrite(path, program));
    }
    // The machine's running processes whose executable has the name.
    std::vector<plat::sim::ProcessEntry> Running(const std::u16string& name) {
        std::vector<plat::sim::ProcessEntry> found;
        for (const plat::sim::ProcessEntry& entry : plat::sim::ListProcessEntries(machine())) {
            // The length is compared first: for a shorter path the subtraction would wrap around
            // and substr would throw. Since this matches only the end of the path, callers pass
            // "\child.exe" with its backslash, which rules out names that merely end alike.
            if (entry.image.size() >= name.size() &&
                entry.image.substr(entry.image.size() - name.size()) == name) {
                found.push_back(entry);
            }
        }
        return found;
    }
    void EndAll(const std::u16string& name) {
        // Running returns a list of its own, so ending processes does not disturb the loop. The
        // handle is opened with the right to terminate only and closed again for each process.
        for (const plat::sim::ProcessEntry& entry : Running(name)) {
            plat::Handle process = plat::processes().OpenProcess(plat::PROCESS_TERMINATE, false, entry.pid);
            plat::processes().TerminateProcess(process, 0);
            plat::processes().CloseHandle(process);
        }
    }

    const std::vector<Trace>& traces() const { return debug_.lines; }

  private:
    testsupport::RecordingDebug debug_;
};

TEST_F(OsTest, TerminalServerModeFollowsTheEditionTheSuiteAndTheSession) {
    // The mode is 0 where there is no terminal server, 1 on one in a local session and 2 on one in
    // a remote session. In the second case the suite is reported and the session is remote, yet
    // the workstation edition alone brings the mode down to 0.
    struct Case {
        const char16_t* product;
        const char16_t* terminal;
        const char16_t* remote;
        bool workstation;
        bool suite;
        int mode;
    } cases[] = {
        {u"workstation", u"0", u"0", true, false, 0},
        {u"workstation", u"1", u"1", true, true, 0},  // a workstation is never a terminal server
        {u"server", u"0", u"1", false, false, 0},     // a server without the suite neither
        {u"server", u"1", u"0", false, true, 1},
        {u"server", u"1", u"1", false, true, 2},
        {u"domaincontroller", u"1", u"0", false, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.product) + " suite " + Utf8(c.terminal) + " remote " + Utf8(c.remote));
        // All three settings are written in each pass, so nothing carries over from the case
        // before.
        SetMachineConfig(u"machine", u"producttype", c.product);
        SetMachineConfig(u"machine", u"terminalservices", c.terminal);
        SetMachineConfig(u"session", u"remote", c.remote);
        EXPECT_EQ(util_IsWorkstation(), c.workstation);
        EXPECT_EQ(util_IsTerminalServicesSuite(), c.suite);
        EXPECT_EQ(util_TerminalServerMode(), c.mode);
    }
}

TEST_F(OsTest, XpOrLaterFromVersion5Point1) {
    // 6.0 has a smaller minor number than 5.1 and must still count as later: the major number
    // decides first.
    const std::pair<const char16_t*, bool> cases[] = {
        {u"4.0", false}, {u"5.0", false}, {u"5.1", true}, {u"5.2", true}, {u"6.0", true}};
    for (const auto& [version, expected] : cases) {
        SCOPED_TRACE(Utf8(version));
        SetMachineConfig(u"machine", u"version", version);
        EXPECT_EQ(util_IsXpOrLater(), expected);
    }
}

TEST_F(OsTest, TheSessionsToServe) {
    // wtsapi32 and consoleFunction say with "0" that the library, or the function naming the
    // console's session, is absent from the machine. expected follows the order in which the
    // sessions are listed.
    struct Case {
        const char* what;
        bool terminalServer;
        const char16_t* version;
        std::vector<std::pair<std::u16string, std::u16string>> sessions;
        uint32_t console;
        const char16_t* wtsapi32;
        const char16_t* consoleFunction;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"a workstation with several users: the console's",
         false,
         u"5.1",
         {{u"0", u"Owner,disconnected"}, {u"2", u"Anna,active"}},
         2,
         u"1",
         u"1",
         {2}},
        {"Windows 2000: session 0",
         false,
         u"5.0",
         {{u"0", u"Owner,disconnected"}, {u"2", u"Anna,active"}},
         2,
         u"1",
         u"1",
         {0}},
        {"no console function: session 0", false, u"5.1", {{u"2", u"Anna,active"}}, 2, u"1", u"0", {0}},
        {"no session on the console: session 0", false, u"5.1", {{u"2", u"Anna,active"}}, 7, u"1", u"1", {0}},
        {"a terminal server: active and connected ones",
         true,
         u"5.2",
         {{u"0", u"Owner,active"},
          {u"1", u"Anna,disconnected"},
          {u"2", u",connected"},
          {u"3", u"bob,active"}},
         0,
         u"1",
         u"1",
         {0, 2, 3}},
        {"a terminal server without them: none",
         true,
         u"5.2",
         {{u"0", u",disconnected"}, {u"65536", u",listen"}},
         0,
         u"1",
         u"1",
         {}},
        {"a terminal server without wtsapi32.dll: session 0",
         true,
         u"5.0",
         {{u"3", u"bob,active"}},
         3,
         u"0",
         u"1",
         {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetMachineConfig(u"machine", u"version", c.version);
        SetMachineConfig(u"machine", u"producttype", c.terminalServer ? u"server" : u"workstation");
        SetMachineConfig(u"machine", u"terminalservices", c.terminalServer ? u"1" : u"0");
        SetMachineConfig(u"libraries", u"wtsapi32", c.wtsapi32);
        SetMachineConfig(u"libraries", u"consolesessionid", c.consoleFunction);
        // Covers each session number used in the table. Without this, a session from an earlier
        // case, such as the active 2, would turn up in the list of a later one.
        for (const char16_t* number : {u"0", u"1", u"2", u"3", u"65536"}) {
            SetMachineConfig(u"sessions", number, u"");
        }
        Sessions(c.sessions, c.console);
        // Removed sessions are empty lines now: only the case's own count.
        EXPECT_EQ(Listed(), c.expected);
    }
}

// Hides one function of one library from the code under test.
class HidingModules : public plat::Modules {
  public:
    // inner is only borrowed and has to outlive this object; the hidden name is copied.
    HidingModules(plat::Modules* inner, const char* hidden) : inner_(inner), hidden_(hidden) {}
    plat::Handle LoadLibraryW(const char16_t* name) override { return inner_->LoadLibraryW(name); }
    bool FreeLibrary(plat::Handle module) override { return inner_->FreeLibrary(module); }
    plat::ProcAddress GetProcAddress(plat::Handle module, const char* name) override {
        // Null is what a library without the function gives. Loading the library still works, so
        // this differs from the cases where wtsapi32 itself is missing.
        return std::string(name) == hidden_ ? nullptr : inner_->GetProcAddress(module, name);
    }
    int LoadStringW(plat::Handle module, uint32_t id, char16_t* buffer, int size) override {
        return inner_->LoadStringW(module, id, buffer, size);
    }

  private:
    plat::Modules* inner_;
    std::string hidden_;
};

TEST_F(OsTest, ATerminalServerWithoutAFunctionServesSession0AndTheCapacityCutsTheList) {
    TerminalServer();
    Sessions(
        {{u"0", u",disconnected"}, {u"4", u"Anna,active"}, {u"5", u"bob,active"}, {u"6", u"Carl,connected"}},
        0);
    // Session 0 is disconnected and never listed, so 4, 5 and 6 remain; a capacity of 2 keeps the
    // first two in order, and 0 keeps none.
    EXPECT_EQ(Listed(2), (std::vector<uint32_t>{4, 5}));
    EXPECT_EQ(Listed(1), (std::vector<uint32_t>{4}));
    EXPECT_EQ(Listed(0), (std::vector<uint32_t>{}));
    // Both functions are required. Even with just WTSFreeMemory missing the sessions are not
    // listed, and session 0 is served instead of 4, 5 and 6.
    for (const char* hidden : {"WTSEnumerateSessionsW", "WTSFreeMemory"}) {
        SCOPED_TRACE(hidden);
        HidingModules modules(machine().platform().modules, hidden);
        Wrap(&plat::Platform::modules, static_cast<plat::Modules*>(&modules));
        EXPECT_EQ(Listed(), (std::vector<uint32_t>{0}));
        // modules ends with this pass, so the platform must stop pointing to it first.
        Wrap(&plat::Platform::modules, machine().platform().modules);
    }
}

TEST_F(OsTest, TheSessionOfAUser) {
    TerminalServer();
    Sessions(
        {{u"0", u",disconnected"}, {u"4", u"Anna,active"}, {u"5", u"Bob,connected"}, {u"6", u"Änne,active"}},
        0);
    // Case is ignored for A to Z only. "äNNE" therefore does not match "Änne" in session 6 and
    // gets 4, the first listed session, just as the unknown "Carl" does.
    const std::pair<const char16_t*, uint32_t> cases[] = {
        {u"BOB", 5},   // ASCII letters in any case
        {u"anna", 4},  //
        {u"Carl", 4},  // without a session: the first listed one
        {u"äNNE", 4},  // other letters must match exactly
        {u"Änne", 6},
    };
    for (const auto& [user, session] : cases) {
        SCOPED_TRACE(Utf8(user));
        EXPECT_EQ(util_SessionOfUser(user), session);
    }
    // The query missing: the first listed session.
    HidingModules modules(machine().platform().modules, "WTSQuerySessionInformationW");
    Wrap(&plat::Platform::modules, static_cast<plat::Modules*>(&modules));
    // With the query available Bob would get 5; without it no user can be compared, and the first
    // listed session answers.
    EXPECT_EQ(util_SessionOfUser(u"Bob"), 4u);
    Wrap(&plat::Platform::modules, machine().platform().modules);

    // No session to serve: 0; one session: that one, whoever asks.
    Sessions({{u"4", u"Anna,disconnected"}, {u"5", u"Bob,disconnected"}, {u"6", u"Änne,disconnected"}}, 0);
    EXPECT_EQ(util_SessionOfUser(u"Bob"), 0u);
    // Only session 5 is rewritten. 4 and 6 stay disconnected from the call before, which leaves
    // exactly one session to serve.
    Sessions({{u"5", u"Bob,active"}}, 0);
    EXPECT_EQ(util_SessionOfUser(u"Anna"), 5u);
}

// Forwards to the machine's system except for the session query, which fails as the real call
// does: false, a last error, and the caller's number left unwritten.
class FailingSessionSystem : public testsupport::ForwardingSystem {
  public:
    using ForwardingSystem::ForwardingSystem;
    bool ProcessIdToSessionId(uint32_t, uint32_t*) override {
        inner_->SetLastError(plat::ERROR_ACCESS_DENIED);
        return false;
    }
};

TEST_F(OsTest, TheProcessesSessionAccountAndToken) {
    SetMachineConfig(u"session", u"session", u"4");
    EXPECT_EQ(util_CurrentSessionId(), 4u);
    FailingSessionSystem failing(machine().platform().system);
    Wrap(&plat::Platform::system, static_cast<plat::System*>(&failing));
    // The failure comes back as a value of its own, so it cannot be mistaken for session 0.
    EXPECT_EQ(util_CurrentSessionId(), UTIL_NO_SESSION);
    Wrap(&plat::Platform::system, machine().platform().system);

    EXPECT_TRUE(util_IsAdministrator());
    SetMachineConfig(u"process", u"administrator", u"0");
    EXPECT_FALSE(util_IsAdministrator());
    // The administrator setting is still 0 here: the system account counts as an administrator
    // regardless of it.
    SetMachineConfig(u"process", u"account", u"system");
    EXPECT_TRUE(util_IsAdministrator());

    // A thread that does not impersonate has no token; the caller learns 5 only.
    plat::Handle token = nullptr;
    EXPECT_EQ(util_OpenThreadToken(&token), 5u);
}

TEST_F(OsTest, TheInstallFolderPathOfAFile) {
    // programFiles is the folder the shell reports, or nothing if it has none. path is what the
    // buffer must hold afterwards, also after a failure.
    struct Case {
        std::optional<std::u16string> programFiles;
        uint32_t result;
        std::u16string path;
    } cases[] = {
        {u"C:\\Program Files", UTIL_S_OK, u"C:\\Program Files\\dorvo40\\termid.exe"},
        {u"D:\\Programs\\", UTIL_S_OK, u"D:\\Programs\\dorvo40\\termid.exe"},  // no second backslash
        {u"X", UTIL_S_OK, u"Xdorvo40\\termid.exe"},                            // one character: none added
        {u"D:\\" + std::u16string(240, u'p'), UTIL_E_INSUFFICIENT_BUFFER,
         (u"D:\\" + std::u16string(240, u'p') + u"\\dorvo40\\termid.exe").substr(0, 259)},
        {std::nullopt, static_cast<uint32_t>(plat::E_FAIL), u"#"},
    };
    // In the fourth case the folder has 3 + 240 characters and the rest 19, together 262. The
    // result reports the lack of space, and the buffer keeps the first 259 characters. A missing
    // folder leaves the buffer alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.programFiles ? Utf8(*c.programFiles) : "no folder");
        testsupport::OneFolderShell shell(machine().platform().shell, plat::CSIDL_PROGRAM_FILES,
                                          c.programFiles);
        Wrap(&plat::Platform::shell, static_cast<plat::Shell*>(&shell));
        // The marker shows whether the helper wrote anything: it must still be there when no
        // folder is found.
        char16_t path[UTIL_TEXT_CAPACITY] = {u'#', 0};
        EXPECT_EQ(util_InstallFilePath(u"termid.exe", path), c.result);
        EXPECT_EQ(std::u16string(path), c.path);
    }
    // The shell of the last pass no longer exists, so the machine's own goes back before anything
    // can use it.
    Wrap(&plat::Platform::shell, machine().platform().shell);
}

TEST_F(OsTest, AStartedProgramRunsOnWithoutBeingWaitedFor) {
    PlaceChild(u"C:\\Tools\\child.exe");
    // Started with "wait", the child keeps running, so finding it afterwards shows that the helper
    // came back without its end.
    EXPECT_TRUE(util_StartProgram(u"\"C:\\Tools\\child.exe\" wait"));
    // The helper pauses 100 milliseconds after a successful start, whatever the program does.
    EXPECT_EQ(machine().sleptMilliseconds(), 100u);
    EXPECT_EQ(Running(u"\\child.exe").size(), 1u);
    EndAll(u"\\child.exe");

    // A failed start keeps the reason as the last error and skips the pause: the clock still
    // stands at the 100 of the first start.
    EXPECT_FALSE(util_StartProgram(u"\"C:\\Tools\\missing.exe\" wait"));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(machine().sleptMilliseconds(), 100u);
}

TEST_F(OsTest, RunAppAndWaitWaitsAsTheSettingsSay) {
    PlaceChild(u"C:\\Tools\\child.exe");
    struct Case {
        const char* what;
        const char16_t* command;
        int32_t wait;
        uint32_t timeout;
        uint64_t waited;  // on the machine's clock
        size_t running;   // afterwards
        bool traced;
    } cases[] = {
        {"wait without limit", u"exit 3", 1, 0, 0, 0, true},
        {"wait at most 30 seconds", u"wait", 1, 30, 30000, 1, true},
        {"no wait", u"wait", 0, 30, 0, 1, false},
    };
    // The timeout is in seconds, so 30 becomes 30000 milliseconds on the clock, and 0 means no
    // limit. When the limit runs out the child is left running and the call still succeeds. The
    // child's exit code, 3 in the first case, does not change the result either.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrinterSettings settings{};
        settings.application.waitappcompletion = c.wait;
        settings.application.apptimeoutinterval = c.timeout;
        // Clock and traces add up over the passes, so only what this call adds is compared.
        const uint64_t before = machine().sleptMilliseconds();
        const size_t tracesBefore = traces().size();
        EXPECT_TRUE(
            util_RunAppAndWait((u"C:\\Tools\\child.exe " + std::u16string(c.command)).c_str(), settings));
        EXPECT_EQ(machine().sleptMilliseconds() - before, c.waited);
        EXPECT_EQ(Running(u"\\child.exe").size(), c.running);
        const std::vector<Trace> expected =
            c.traced ? std::vector<Trace>{Narrow("WaitForSingleObject 2...")} : std::vector<Trace>{};
        EXPECT_EQ(std::vector<Trace>(traces().begin() + static_cast<long>(tracesBefore), traces().end()),
                  expected);
        // Two of the commands leave a child running; if it stayed, the next pass would count one
        // too many.
        EndAll(u"\\child.exe");
    }

    PrinterSettings settings{};
    settings.application.waitappcompletion = 1;
    EXPECT_FALSE(util_RunAppAndWait(u"C:\\Tools\\missing.exe now", settings));
    // When the program cannot be started, the last two traces are the narrow error line and then
    // the wide command line. Taking two from the end stays in range, since the passes above left
    // two traces already.
    EXPECT_EQ(std::vector<Trace>(traces().end() - 2, traces().end()),
              (std::vector<Trace>{Narrow("util_RunAppAndWait error"),
                                  Wide("command_line=C:\\Tools\\missing.exe now")}));
}

TEST_F(OsTest, TermIdRunsFromTheInstallFolderAndPassesOnItsExitCode) {
    // A value the helper cannot produce by chance: reading 0 after the failed call shows that it
    // was written.
    uint32_t code = 12345;
    EXPECT_FALSE(util_RunTermId(&code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(plat::sim::ListProcessEntries(machine()).empty());  // nothing was started

    // The child, started without a command, ends with 99.
    PlaceChild(u"C:\\Program Files\\dorvo40\\termid.exe");
    // The helper must wait for the program here, as its exit code is known only once it has ended.
    EXPECT_TRUE(util_RunTermId(&code));
    EXPECT_EQ(code, 99u);

    // A stand-in is no program: it cannot be started.
    ASSERT_TRUE(HostWrite(u"C:\\Program Files\\dorvo40\\termid.exe", "stand-in: program\n"));
    // Set again because 99 from the successful run is still in it; a failed start has to bring it
    // to 0 as a missing file does.
    code = 12345;
    EXPECT_FALSE(util_RunTermId(&code));
    EXPECT_EQ(code, 0u);
}

}  // namespace
