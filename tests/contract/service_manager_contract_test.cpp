// What the programs rely on from the service control manager and the spooler service, the same on
// Windows and on the simulated machine: its status, and starting and stopping it with the refusals the
// spooler service control handles. The test leaves the service as it found it.
#include <gtest/gtest.h>

#include "platform/constants.h"
#include "platform/platform.h"
#include "tests/contract/env.h"

namespace {

using namespace plat;

class ServiceManagerContract : public contract::PlatformTest {
  protected:
    static uint32_t StateOf(Handle service) {
        SERVICE_STATUS status{};
        EXPECT_TRUE(serviceManager().QueryServiceStatus(service, &status)) << GetLastError();
        return status.dwCurrentState;
    }
    // Polls until the service is in the state, as the programs poll it; false when it never gets there.
    static bool Reaches(Handle service, uint32_t state) {
        for (int poll = 0; poll < 50; ++poll) {
            if (StateOf(service) == state) {
                return true;
            }
            plat::clock().Sleep(100);
        }
        return false;
    }
};

TEST_F(ServiceManagerContract, TheSpoolersStatusIsQueried) {
    Handle manager = serviceManager().OpenSCManagerW(nullptr, nullptr, GENERIC_READ);
    ASSERT_NE(manager, nullptr) << GetLastError();
    Handle spooler = serviceManager().OpenServiceW(manager, u"Spooler", SERVICE_QUERY_STATUS);
    ASSERT_NE(spooler, nullptr) << GetLastError();
    SERVICE_STATUS status{};
    ASSERT_TRUE(serviceManager().QueryServiceStatus(spooler, &status)) << GetLastError();
    EXPECT_GE(status.dwCurrentState, SERVICE_STOPPED);
    EXPECT_LE(status.dwCurrentState, 7u);  // SERVICE_PAUSED
    EXPECT_TRUE(serviceManager().CloseServiceHandle(spooler));

    SetLastError(0);
    EXPECT_EQ(serviceManager().OpenServiceW(manager, u"dorvo-no-such-service", SERVICE_QUERY_STATUS),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_TRUE(serviceManager().CloseServiceHandle(manager));
}

TEST_F(ServiceManagerContract, TheSpoolerStartsAndStopsWithTheRefusalsOfEach) {
    Handle manager = serviceManager().OpenSCManagerW(nullptr, nullptr, GENERIC_EXECUTE);
    ASSERT_NE(manager, nullptr) << GetLastError();
    Handle spooler = serviceManager().OpenServiceW(manager, u"Spooler",
                                                   SERVICE_STOP | SERVICE_START | SERVICE_QUERY_STATUS);
    ASSERT_NE(spooler, nullptr) << GetLastError();
    const bool wasRunning = StateOf(spooler) == SERVICE_RUNNING;

    if (!wasRunning) {
        ASSERT_TRUE(serviceManager().StartServiceW(spooler, 0, nullptr)) << GetLastError();
        ASSERT_TRUE(Reaches(spooler, SERVICE_RUNNING));
    }
    SetLastError(0);
    EXPECT_FALSE(serviceManager().StartServiceW(spooler, 0, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_ALREADY_RUNNING);

    SERVICE_STATUS status{};
    EXPECT_TRUE(serviceManager().ControlService(spooler, SERVICE_CONTROL_STOP, &status)) << GetLastError();
    EXPECT_TRUE(Reaches(spooler, SERVICE_STOPPED));
    SetLastError(0);
    EXPECT_FALSE(serviceManager().ControlService(spooler, SERVICE_CONTROL_STOP, &status));
    EXPECT_EQ(GetLastError(), ERROR_SERVICE_NOT_ACTIVE);

    if (wasRunning) {
        EXPECT_TRUE(serviceManager().StartServiceW(spooler, 0, nullptr)) << GetLastError();
        EXPECT_TRUE(Reaches(spooler, SERVICE_RUNNING));
    }
    EXPECT_TRUE(serviceManager().CloseServiceHandle(spooler));
    EXPECT_TRUE(serviceManager().CloseServiceHandle(manager));
}

}  // namespace
