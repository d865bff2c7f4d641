/*
 * Runs the functions that start, stop and query the print spooler on a simulated machine, and
 * checks what they return, what they trace, how long they wait and which state the spooler ends
 * in. Apply writes a case's settings into the machine's configuration and clears the traces; then
 * the operation runs, and the fixture reads back traces and state. Waiting is measured by the
 * machine's own count of slept milliseconds. A wrapper around the service manager adds failures of
 * single service calls.
 */
#include "common/util_spooler_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/constants.h"
#include "tests/support/forwarding.h"
#include "tests/support/recording_debug.h"
#include "tests/support/sim_machine_test.h"

namespace {

using testsupport::Trace;
using testsupport::Wide;

// A service manager that opens no service, or answers no status query.
class RefusingServiceManager : public testsupport::ForwardingServiceManager {
  public:
    // A flag of true passes its call on to the inner manager, and false makes that call fail.
    RefusingServiceManager(plat::ServiceManager* inner, bool openService, bool query)
        : ForwardingServiceManager(inner), openService_(openService), query_(query) {}
    plat::Handle OpenServiceW(plat::Handle manager, const char16_t* name, uint32_t access) override {
        if (!openService_) {
            // The error code has to be set along with the null handle, because util_StopSpooler
            // traces it: this one shows up as 1060.
            plat::SetLastError(plat::ERROR_SERVICE_DOES_NOT_EXIST);
            return nullptr;
        }
        return inner_->OpenServiceW(manager, name, access);
    }
    bool QueryServiceStatus(plat::Handle service, plat::SERVICE_STATUS* status) override {
        if (!query_) {
            plat::SetLastError(plat::ERROR_INVALID_HANDLE);
            return false;
        }
        return inner_->QueryServiceStatus(service, status);
    }

  private:
    bool openService_;
    bool query_;
};

// The pointers are not owned. They point at string literals, which outlive the cases.
struct Setting {
    const char16_t* section;
    const char16_t* key;
    const char16_t* value;
};

class SpoolerServiceTest : public testsupport::SimMachineTest {
  protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        // debug_ is a member of the fixture, so it lives through the whole test body and collects
        // what the tested code traces.
        Wrap<plat::Debug>(&plat::Platform::debug, &debug_);
    }
    // Later settings win over earlier ones, so a test can apply a base and then its differences.
    // Traces and last error are cleared at the end, so that what is seen afterwards comes from the
    // operation alone.
    void Apply(const std::vector<Setting>& settings) {
        for (const Setting& s : settings) {
            SetMachineConfig(s.section, s.key, s.value);
        }
        debug_.lines.clear();
        plat::SetLastError(0);
    }
    const std::vector<Trace>& traces() const { return debug_.lines; }
    std::u16string State() {
        // Reloading first makes the state come from the configuration as it is now.
        machine().Reload();
        return machine().config().spoolerState;
    }

    // One call of a spooler control operation on a machine set up as the case says.
    struct ControlCase {
        const char* what;
        std::vector<Setting> settings;  // over a running, startable spooler that answers an administrator
        bool result;
        // In milliseconds, as a difference and not as a total.
        uint64_t waited;  // on the machine's clock
        std::vector<Trace> traces;
        const char16_t* stateAfter;
    };
    void Check(bool (*operation)(), const std::vector<ControlCase>& cases) {
        for (const ControlCase& c : cases) {
            SCOPED_TRACE(c.what);
            // The machine keeps its state between cases, and a stop case leaves the spooler
            // stopped. So the full base is applied before every case, and a case names only its
            // differences.
            Apply({{u"spooler", u"state", u"running"},
                   {u"spooler", u"start", u"auto"},
                   {u"spooler", u"startpolls", u"0"},
                   {u"spooler", u"stoppolls", u"0"},
                   {u"spooler", u"pending", u"0"},
                   {u"spooler", u"answers", u"1"},
                   {u"process", u"administrator", u"1"}});
            Apply(c.settings);
            // The count of slept time runs on from case to case, so only the growth during the
            // call belongs to this one.
            const uint64_t before = machine().sleptMilliseconds();
            EXPECT_EQ(operation(), c.result);
            EXPECT_EQ(machine().sleptMilliseconds() - before, c.waited);
            EXPECT_EQ(traces(), c.traces);
            EXPECT_EQ(State(), c.stateAfter);
        }
    }

  private:
    testsupport::RecordingDebug debug_;
};

const Setting kStopped{u"spooler", u"state", u"stopped"};
const Setting kNoAdministrator{u"process", u"administrator", u"0"};

TEST_F(SpoolerServiceTest, StartTracesEachStepAndWaitsOnTheMachinesClock) {
    // One poll costs 2000 ms, so three take 6000. With 15 the first attempt gives up, the second
    // succeeds, and 28000 ms equals 14 such waits. A disabled service fails in both attempts,
    // hence the doubled lines with 1058, but costs no wait. A refused service manager ends the
    // call without a second attempt. When the print server does not open, both attempts are traced
    // as unsuccessful, yet the result is true and the service stays running. The closing trace
    // repeats the result as 1 or 0.
    Check(util_StartSpooler,
          {
              {"already running",
               {},
               true,
               0,
               {Wide("starting spooler"), Wide("starting spooler(1) ended")},
               u"running"},
              {"stopped, up after three polls",
               {kStopped, {u"spooler", u"startpolls", u"3"}},
               true,
               6000,
               {Wide("starting spooler"), Wide("starting spooler(1) ended")},
               u"running"},
              {"up only in the second attempt",
               {kStopped, {u"spooler", u"startpolls", u"15"}},
               true,
               28000,
               {Wide("starting spooler"), Wide("\r\nSpooler not started (0)\r\n"),
                Wide("start of spooler is unsuccessful"), Wide("starting spooler(1) ended")},
               u"running"},
              {"disabled",
               {kStopped, {u"spooler", u"start", u"disabled"}},
               false,
               0,
               {Wide("starting spooler"), Wide("Failed to start spooler (1058)\r\n"),
                Wide("Spooler disabled"), Wide("start of spooler is unsuccessful"),
                Wide("Failed to start spooler (1058)\r\n"), Wide("Spooler disabled"),
                Wide("start of spooler is unsuccessful"), Wide("starting spooler(0) ended")},
               u"stopped"},
              {"no right to the service manager",
               {kStopped, kNoAdministrator},
               false,
               0,
               {Wide("starting spooler"), Wide("Access Denied"), Wide("starting spooler(0) ended")},
               u"stopped"},
              {"running, but the print server does not open",
               {{u"spooler", u"answers", u"0"}},
               true,
               0,
               {Wide("starting spooler"), Wide("start of spooler is unsuccessful"),
                Wide("start of spooler is unsuccessful"), Wide("starting spooler(1) ended")},
               u"running"},
          });
}

TEST_F(SpoolerServiceTest, StartWithoutTheServiceTracesOnlyItsEnd) {
    // The service manager itself can be opened, but the spooler service is not found in it. Unlike
    // util_StopSpooler, the start writes no error line for this.
    RefusingServiceManager refusing(machine().platform().serviceManager, false, true);
    Wrap(&plat::Platform::serviceManager, static_cast<plat::ServiceManager*>(&refusing));
    Apply({kStopped});
    EXPECT_FALSE(util_StartSpooler());
    EXPECT_EQ(traces(), (std::vector<Trace>{Wide("starting spooler"), Wide("starting spooler(0) ended")}));
}

TEST_F(SpoolerServiceTest, StopWaitsABoundedTime) {
    // Stopping a spooler that is not running is a success. After 30 polls of 2000 ms, 60000 in
    // all, the call returns false and leaves the service in its stopping state. A service that is
    // still starting refuses with 1061 at once, without a wait. Without administrator rights the
    // service manager refuses with 5 and the spooler runs on.
    Check(util_StopSpooler,
          {
              {"running",
               {},
               true,
               0,
               {Wide("stopping spooler"), Wide("stopping spooler(1) ended")},
               u"stopped"},
              {"not running",
               {kStopped},
               true,
               0,
               {Wide("stopping spooler"), Wide("stopping spooler(1) ended")},
               u"stopped"},
              {"stopped after three polls",
               {{u"spooler", u"stoppolls", u"3"}},
               true,
               6000,
               {Wide("stopping spooler"), Wide("stopping spooler(1) ended")},
               u"stopped"},
              {"never stopping: 30 polls, then given up",
               {{u"spooler", u"stoppolls", u"1000"}},
               false,
               60000,
               {Wide("stopping spooler"), Wide("stopping spooler(0) ended")},
               u"stopping"},
              {"still starting",
               {{u"spooler", u"state", u"starting"}, {u"spooler", u"pending", u"5"}},
               false,
               0,
               {Wide("stopping spooler"), Wide("Failed to stop spooler (1061)\r\n"),
                Wide("stopping spooler(0) ended")},
               u"starting"},
              {"no right to the service manager",
               {kNoAdministrator},
               false,
               0,
               {Wide("stopping spooler"), Wide("Service Manager could not be opened (5)\r\n"),
                Wide("stopping spooler(0) ended")},
               u"running"},
          });

    RefusingServiceManager refusing(machine().platform().serviceManager, false, true);
    Wrap(&plat::Platform::serviceManager, static_cast<plat::ServiceManager*>(&refusing));
    // The last case above took the administrator rights away. They are needed again here, or the
    // call would fail with 5 at the service manager before it gets to the service.
    Apply({{u"spooler", u"state", u"running"}, {u"process", u"administrator", u"1"}});
    EXPECT_FALSE(util_StopSpooler());
    EXPECT_EQ(traces(),
              (std::vector<Trace>{Wide("stopping spooler"), Wide("Failed to open Spooler service (1060)\r\n"),
                                  Wide("stopping spooler(0) ended")}));
    EXPECT_EQ(State(), u"running");  // nothing was changed
}

TEST_F(SpoolerServiceTest, RunningOnlyWhenTheStatusSaysSo) {
    // A service that is still starting does not count as running. Unlike starting and stopping,
    // the query works without administrator rights.
    const struct {
        const char* what;
        std::vector<Setting> settings;
        bool running;
    } cases[] = {
        {"running", {}, true},
        {"stopped", {kStopped}, false},
        {"starting", {{u"spooler", u"state", u"starting"}, {u"spooler", u"pending", u"2"}}, false},
        {"running, asked without administrator rights", {kNoAdministrator}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Apply({{u"spooler", u"state", u"running"}, {u"process", u"administrator", u"1"}});
        Apply(c.settings);
        EXPECT_EQ(util_IsSpoolerRunning(), c.running);
    }
    // Here the service opens but its status query fails. The spooler is set to running, so the
    // expected false comes from the failed query and not from the state.
    RefusingServiceManager refusing(machine().platform().serviceManager, true, false);
    Wrap(&plat::Platform::serviceManager, static_cast<plat::ServiceManager*>(&refusing));
    Apply({{u"spooler", u"state", u"running"}});
    EXPECT_FALSE(util_IsSpoolerRunning());  // the status cannot be queried
}

}  // namespace
