// Stopping the printer-side programs on a simulated machine: the servers' exit events in every session,
// and the termination of the programs by name. The servers are the stand-in print server of the tests
// (tests/standin), run as processes of the machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "common/util_channel.h"
#include "install/install_processes.h"
#include "platform/constants.h"
#include "platform/platform.h"
#include "tests/support/forwarding.h"
#include "tests/support/sim_machine_test.h"
#include "tests/support/standin_server.h"

namespace {

using testsupport::Utf8;

// Event names carry the printer name in lower case and without its blank, so My Printer appears as
// myprinter in the names expected below.
constexpr char16_t kOurPrinter[] = u"My Printer";
constexpr char16_t kInstallFolder[] = u"C:\\Program Files\\dorvo40\\";

// Keeps the names of the events created and which of them were set.
class RecordingObjects : public testsupport::ForwardingObjects {
  public:
    using ForwardingObjects::ForwardingObjects;
    // The event is created by the inner object first, and its handle is kept with the name because
    // SetEvent receives only a handle. If a closed handle's value is given out again, the new name
    // replaces the old one.
    plat::Handle CreateEventW(const plat::SECURITY_ATTRIBUTES* attributes, bool manualReset,
                              bool initialState, const char16_t* name) override {
        const plat::Handle event = inner_->CreateEventW(attributes, manualReset, initialState, name);
        created.push_back({name != nullptr ? Utf8(name) : "", attributes != nullptr, manualReset});
        names[event] = created.back().name;
        return event;
    }
    bool SetEvent(plat::Handle event) override {
        // Recorded before the call, so a SetEvent that fails is listed too. A handle that was not
        // created through this object is listed with an empty name.
        set.push_back(names[event]);
        return inner_->SetEvent(event);
    }
    struct Created {
        std::string name;
        // Tells whether security attributes were passed, not what they contain.
        bool withAttributes;
        bool manualReset;
    };
    std::vector<Created> created;
    std::vector<std::string> set;
    std::map<plat::Handle, std::string> names;
};

// Lists this many processes that do not exist before the machine's own.
class ManyProcesses : public testsupport::ForwardingProcesses {
  public:
    ManyProcesses(plat::Processes* inner, uint32_t extra) : ForwardingProcesses(inner), extra_(extra) {}

    bool EnumProcesses(uint32_t* ids, uint32_t bytes, uint32_t* bytesReturned) override {
        largestRoom = std::max(largestRoom, bytes / static_cast<uint32_t>(sizeof(uint32_t)));
        std::vector<uint32_t> own(4096);
        uint32_t ownBytes = 0;
        if (!inner_->EnumProcesses(own.data(), static_cast<uint32_t>(own.size() * sizeof(uint32_t)),
                                   &ownBytes)) {
            return false;
        }
        own.resize(ownBytes / sizeof(uint32_t));
        std::vector<uint32_t> all;
        for (uint32_t i = 0; i < extra_; ++i) {
            all.push_back(0x7FFF0000u + i);
        }
        all.insert(all.end(), own.begin(), own.end());
        const size_t count = std::min<size_t>(all.size(), bytes / sizeof(uint32_t));
        std::copy(all.begin(), all.begin() + static_cast<long>(count), ids);
        *bytesReturned = static_cast<uint32_t>(count * sizeof(uint32_t));
        return true;
    }

    // The largest number of ids a caller has made room for, which shows whether it enlarged its
    // list.
    uint32_t largestRoom = 0;

  private:
    uint32_t extra_;
};

class ServerExitTest : public testsupport::SimMachineTest {
  protected:
    void TearDown() override {
        // The processes are ended before the machine they belong to is torn down. The list names
        // the executables these tests start; a test that starts another one has to add it here, or
        // its process may outlive the test.
        for (const char16_t* name : {u"dorvosrv.exe", u"dorvosrv2.exe", u"mydorvosrv.exe"}) {
            testsupport::EndProcessesNamed(name);
        }
        SimMachineTest::TearDown();
    }

    // A terminal server whose sessions are the lines of [sessions] (number=user,state).
    void MakeTerminalServer(const std::vector<std::pair<const char16_t*, const char16_t*>>& sessions) {
        SetMachineConfig(u"machine", u"producttype", u"server");
        SetMachineConfig(u"machine", u"terminalservices", u"1");
        SetSessions(sessions);
    }
    // Sessions that are not given keep what they held before, so a test that changes them several
    // times names all of them each time.
    void SetSessions(const std::vector<std::pair<const char16_t*, const char16_t*>>& sessions) {
        for (const auto& [number, line] : sessions) {
            SetMachineConfig(u"sessions", number, line);
        }
    }
    // A printer of ours: its driver's data file is named "dorvo" N ".gpd".
    void AddOurPrinter(const std::u16string& name) {
        // The counter gives each printer a data file of its own, dorvo1.gpd and then dorvo2.gpd,
        // so that two printers never share a driver file.
        ++drivers_;
        AddTestDriver(name + u" driver", u"dorvo" + testsupport::Utf16(std::to_string(drivers_)) + u".gpd");
        AddTestPrinter(name, name + u" driver");
    }

    // Starts a server for the printer and session as a process of this user and session; its id.
    uint32_t StartServer(const std::u16string& printer, uint32_t session) {
        // util_StartServer reports only success or failure, so the new id is found by comparing
        // the list of servers before and after.
        const std::vector<uint32_t> before = Servers();
        EXPECT_TRUE(util_StartServer(printer.c_str(), session));
        EXPECT_TRUE(util_ServerRunning(printer.c_str(), session));
        for (const uint32_t pid : Servers()) {
            if (std::find(before.begin(), before.end(), pid) == before.end()) {
                return pid;
            }
        }
        ADD_FAILURE() << "no new server for session " << session;
        return 0;
    }
    // Starts the stand-in under another executable name, ignoring exit events.
    void StartNamed(const std::u16string& fileName) {
        const std::u16string path = kInstallFolder + fileName;
        testsupport::PlaceStandInServer(machine(), path);
        // CreateProcessW may write to the command line, so it is built in a string of its own and
        // not passed as a literal. The install folder has a blank in its path, hence the quotes.
        std::u16string commandLine = u"\"" + path + u"\" -p\"x\" -d0 -ignoreexit";
        plat::STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        plat::PROCESS_INFORMATION info{};
        ASSERT_TRUE(plat::processes().CreateProcessW(nullptr, commandLine.data(), false, 0, nullptr, &startup,
                                                     &info));
        // Closing the handles does not end the process; it runs on until it is terminated by name
        // or by TearDown.
        plat::processes().CloseHandle(info.hThread);
        plat::processes().CloseHandle(info.hProcess);
    }
    std::vector<uint32_t> Servers() { return testsupport::ProcessesNamed(u"dorvosrv.exe"); }

    int drivers_ = 0;
};

TEST_F(ServerExitTest, TheExitEventsOfAPrinterCoverItsSessionsAndTheOnDemandOne) {
    // On the workstation only the console's session counts, although session 0 is active as well.
    // On the terminal server the active and connected sessions count whoever is at the console, so
    // 0, 1 and 3 are named and the disconnected 2 is not. The last name, for the on-demand
    // session, is there even when no session qualifies.
    const struct {
        const char* machine;
        bool terminalServer;
        std::vector<std::pair<const char16_t*, const char16_t*>> sessions;  // [sessions] 0 to 3
        const char16_t* console;
        std::vector<std::string> names;
    } cases[] = {
        {"a workstation: the console's session",
         false,
         {{u"0", u"Anna,active"}, {u"1", u"Bert,active"}, {u"2", u",down"}, {u"3", u",down"}},
         u"1",
         {"Global\\dorvoapiexit40myprinter1", "Global\\dorvoapiexit40myprinter98764321"}},
        {"a terminal server: its active and connected sessions",
         true,
         {{u"0", u",connected"},
          {u"1", u"Anna,active"},
          {u"2", u"Bert,disconnected"},
          {u"3", u"Cleo,active"}},
         u"0",
         {"Global\\dorvoapiexit40myprinter0", "Global\\dorvoapiexit40myprinter1",
          "Global\\dorvoapiexit40myprinter3", "Global\\dorvoapiexit40myprinter98764321"}},
        {"a terminal server without an active or connected session",
         true,
         {{u"0", u",disconnected"}, {u"1", u"Anna,disconnected"}, {u"2", u",down"}, {u"3", u",down"}},
         u"0",
         {"Global\\dorvoapiexit40myprinter98764321"}},
    };
    // The workstation has to come first, because MakeTerminalServer changes the machine and
    // nothing in the loop changes it back.
    for (const auto& c : cases) {
        if (c.terminalServer) {
            MakeTerminalServer(c.sessions);
        } else {
            SetSessions(c.sessions);
        }
        SetMachineConfig(u"sessions", u"console", c.console);
        RecordingObjects objects(platform().objects);
        Wrap(&plat::Platform::objects, static_cast<plat::Objects*>(&objects));
        install_SignalServerExit(kOurPrinter);
        // The recorder is a local variable of this pass, so the machine's own object is put back
        // before it goes out of scope.
        Wrap(&plat::Platform::objects, machine().platform().objects);
        std::vector<std::string> names;
        for (const auto& created : objects.created) {
            names.push_back(created.name);
            EXPECT_TRUE(created.withAttributes) << c.machine << ": " << created.name;
            EXPECT_FALSE(created.manualReset) << c.machine << ": " << created.name;
        }
        EXPECT_EQ(names, c.names) << c.machine;
        // The created and the set names are compared with the same list, so each event is set
        // exactly once and in the order of creation.
        EXPECT_EQ(objects.set, c.names) << c.machine;
    }
}

TEST_F(ServerExitTest, OnlyTheServersOfOurPrintersAreSignalled) {
    AddTestDriver(u"Other driver", u"other.gpd");
    AddTestPrinter(u"Other Printer", u"Other driver");
    RecordingObjects objects(platform().objects);
    Wrap(&plat::Platform::objects, static_cast<plat::Objects*>(&objects));
    // A printer whose data file is other.gpd is not ours. Having nothing to signal still counts as
    // success, unlike the failed listing at the end of the test.
    EXPECT_TRUE(install_SignalAllServersExit());
    EXPECT_TRUE(objects.created.empty()) << "no printer of ours";
    AddOurPrinter(kOurPrinter);
    EXPECT_TRUE(install_SignalAllServersExit());
    // One printer gives two events here, the one of session 0 and then the on-demand one.
    ASSERT_EQ(objects.set.size(), 2u);
    EXPECT_EQ(objects.set[0], "Global\\dorvoapiexit40myprinter0");
    SetMachineConfig(u"spooler", u"state", u"stopped");
    EXPECT_FALSE(install_SignalAllServersExit()) << "the printers cannot be listed";
    Wrap(&plat::Platform::objects, machine().platform().objects);
}

// Servers of a printer of ours in Anna's session 0, in Bert's session 1 and on demand, and one of another
// printer of ours that does not listen to its exit event, on a terminal server.
class RunningServersTest : public ServerExitTest {
  protected:
    void SetUp() override {
        ServerExitTest::SetUp();
        MakeTerminalServer({{u"0", u"Anna,active"}, {u"1", u"Bert,active"}});
        SetMachineConfig(u"session", u"user", u"Anna");
        AddOurPrinter(kOurPrinter);
        AddOurPrinter(u"Stubborn Printer");
        testsupport::PlaceStandInServer(machine());
        listening_.push_back(StartServer(kOurPrinter, 0));
        listening_.push_back(StartServer(kOurPrinter, ONDEMAND_SESSION_ID));
        // A server belongs to the user and session that start it, so the caller becomes Bert in
        // session 1 for a single start and is Anna in session 0 again afterwards.
        SetMachineConfig(u"session", u"user", u"Bert");
        SetMachineConfig(u"session", u"session", u"1");
        listening_.push_back(StartServer(kOurPrinter, 1));
        SetMachineConfig(u"session", u"user", u"Anna");
        SetMachineConfig(u"session", u"session", u"0");
        // Written after the three listening servers have started, so that it takes effect only for
        // the one started next.
        ASSERT_TRUE(plat::profile().WritePrivateProfileStringW(u"standin", u"ignoreexit", u"1",
                                                               u"C:\\Program Files\\dorvo40\\dorvosrv.ini"));
        stubborn_ = StartServer(u"Stubborn Printer", 0);
        ASSERT_EQ(Servers().size(), 4u);
    }

    std::vector<uint32_t> listening_;
    uint32_t stubborn_ = 0;
};

TEST_F(RunningServersTest, AllEndWhenTheProgramsAreTerminated) {
    // A command reaches Bert's server from Anna's session.
    CommandRecord record{};
    // The 3 comes back in result1, which shows that Bert's server was really answering before it
    // is ended. Without this a server that never worked could pass for one that was stopped.
    record.command = 3;
    ASSERT_TRUE(Render(1, kOurPrinter, &record, nullptr, nullptr));
    EXPECT_EQ(record.result1, 3u);

    install_TerminateProcesses();
    for (const uint32_t pid : listening_) {
        EXPECT_TRUE(testsupport::WaitUntilEnded(pid)) << pid;
    }
    // This server ignores its exit event, so its end shows that the termination reaches what the
    // signals leave running.
    EXPECT_TRUE(testsupport::WaitUntilEnded(stubborn_));
    EXPECT_TRUE(Servers().empty());
}

TEST_F(RunningServersTest, TheServersThatListenLeaveOnTheirExitEvents) {
    // Nothing is terminated in this test, so the three servers leave of their own accord, while
    // the stubborn one stays although its printer is ours too.
    ASSERT_TRUE(install_SignalAllServersExit());
    for (const uint32_t pid : listening_) {
        EXPECT_TRUE(testsupport::WaitUntilEnded(pid)) << pid;
    }
    for (const uint32_t session : {0u, 1u, ONDEMAND_SESSION_ID}) {
        EXPECT_FALSE(util_ServerRunning(kOurPrinter, session)) << session;
    }
    EXPECT_TRUE(util_ServerRunning(u"Stubborn Printer", 0));
    EXPECT_EQ(Servers(), std::vector<uint32_t>{stubborn_});
}

TEST_F(ServerExitTest, ProgramsAreTerminatedByTheirExactNameInAnyLetterCase) {
    // No printer is set up here and the processes ignore exit events, so the first one can only be
    // ended by its name. Servers() looks for dorvosrv.exe and finds it in spite of the capitals.
    StartNamed(u"DORVOSRV.EXE");
    StartNamed(u"dorvosrv2.exe");
    StartNamed(u"mydorvosrv.exe");
    const std::vector<uint32_t> ours = Servers();
    ASSERT_EQ(ours.size(), 1u);
    // The machine adds up all its sleeping, so the amount before the call is subtracted below.
    const uint64_t slept = machine().sleptMilliseconds();
    install_TerminateProcesses();
    EXPECT_TRUE(testsupport::WaitUntilEnded(ours[0]));
    EXPECT_TRUE(Servers().empty());
    EXPECT_EQ(testsupport::ProcessesNamed(u"dorvosrv2.exe").size(), 1u);
    EXPECT_EQ(testsupport::ProcessesNamed(u"mydorvosrv.exe").size(), 1u);
    EXPECT_EQ(machine().sleptMilliseconds() - slept, 100u) << "100 ms after the one termination";
}

TEST_F(ServerExitTest, EveryProcessIsSeenWhenThereAreMoreThan1024) {
    StartNamed(u"dorvosrv.exe");
    const std::vector<uint32_t> ours = Servers();
    ASSERT_EQ(ours.size(), 1u);
    // The 1500 ids ahead of the server push it beyond the first 1024 places, where a list that was
    // not enlarged would miss it.
    ManyProcesses processes(platform().processes, 1500);
    Wrap(&plat::Platform::processes, static_cast<plat::Processes*>(&processes));
    install_TerminateProcesses();
    Wrap(&plat::Platform::processes, machine().platform().processes);
    // Doubling 1024 once gives 2048, which is room enough for the 1500 invented ids and the
    // machine's own behind them.
    EXPECT_GE(processes.largestRoom, 2048u);
    EXPECT_TRUE(testsupport::WaitUntilEnded(ours[0])) << "the server listed after 1,500 others";
}

}  // namespace
