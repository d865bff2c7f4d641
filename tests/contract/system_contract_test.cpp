// What the programs rely on from the version checks, the system metrics, the process's session, the
// Administrators check and the thread's token, the same on Windows and on the simulated machine.
#include <gtest/gtest.h>

#include <string>

#include "platform/constants.h"
#include "platform/platform.h"
#include "tests/contract/env.h"

namespace {

using namespace plat;

// Fixture that only gives these tests their suite name; it adds no state or setup to what
// contract::PlatformTest brings.
class SystemContract : public contract::PlatformTest {};

// Returns the version the system reports, the yardstick for the checks below. The size must be set
// before the call, because GetVersionExW tells from it whether it was handed the short structure
// or the extended one; only the extended one carries the product type and suite mask. A refusal
// fails the test but still returns, with the fields as they were left.
OSVERSIONINFOEXW Reported() {
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof info;
    EXPECT_TRUE(sys().GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info)));
    return info;
}

TEST_F(SystemContract, VersionChecksAgreeWithTheReportedVersion) {
    const OSVERSIONINFOEXW reported = Reported();
    // A product type that is sure to differ: a workstation gets VER_NT_SERVER, anything else, a
    // domain controller included, gets VER_NT_WORKSTATION.
    const uint8_t otherProduct =
        reported.wProductType == VER_NT_WORKSTATION ? VER_NT_SERVER : VER_NT_WORKSTATION;
    // Expected answers for the suite cases are worked out from the reported mask, so the test
    // holds on machines with and without these suites. VER_AND needs every wanted suite, VER_OR is
    // content with one.
    const bool terminal = (reported.wSuiteMask & VER_SUITE_TERMINAL) != 0;
    const bool terminalOrSingle = (reported.wSuiteMask & (VER_SUITE_TERMINAL | VER_SUITE_SINGLEUSERTS)) != 0;
    // One question to VerifyVersionInfoW. Only the fields picked by type are compared, so the
    // others stay 0; condition applies to each picked field.
    struct Case {
        const char* what;
        uint32_t type;
        uint8_t condition;
        uint32_t major;
        uint32_t minor;
        uint8_t product;
        uint16_t suites;
        bool expected;
    } cases[] = {
        {"its product type", VER_PRODUCT_TYPE, VER_EQUAL, 0, 0, reported.wProductType, 0, true},
        {"another product type", VER_PRODUCT_TYPE, VER_EQUAL, 0, 0, otherProduct, 0, false},
        {"its major version", VER_MAJORVERSION, VER_EQUAL, reported.dwMajorVersion, 0, 0, 0, true},
        {"above its major version", VER_MAJORVERSION, VER_GREATER, reported.dwMajorVersion, 0, 0, 0, false},
        {"its version as major and minor", VER_MAJORVERSION | VER_MINORVERSION, VER_EQUAL,
         reported.dwMajorVersion, reported.dwMinorVersion, 0, 0, true},
        {"at least 5.0", VER_MAJORVERSION | VER_MINORVERSION, VER_GREATER_EQUAL, 5, 0, 0, 0, true},
        {"the Terminal Services suite", VER_SUITENAME, VER_AND, 0, 0, 0, VER_SUITE_TERMINAL, terminal},
        {"either terminal suite", VER_SUITENAME, VER_OR, 0, 0, 0, VER_SUITE_TERMINAL | VER_SUITE_SINGLEUSERTS,
         terminalOrSingle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OSVERSIONINFOEXW wanted{};
        wanted.dwOSVersionInfoSize = sizeof wanted;
        wanted.dwMajorVersion = c.major;
        wanted.dwMinorVersion = c.minor;
        wanted.wProductType = c.product;
        wanted.wSuiteMask = c.suites;
        uint64_t mask = 0;
        // VerSetConditionMask is given one field at a time and adds its condition to the mask
        // passed in. VER_MAJORVERSION | VER_MINORVERSION is 2 | 1, so the loop makes two calls,
        // for bits 1 and 2.
        for (uint32_t bit = 1; bit <= VER_PRODUCT_TYPE; bit <<= 1) {
            if ((c.type & bit) != 0) {
                mask = sys().VerSetConditionMask(mask, bit, c.condition);
            }
        }
        // Cleared so that a code left by an earlier call cannot pass for this one's.
        SetLastError(0);
        EXPECT_EQ(sys().VerifyVersionInfoW(&wanted, c.type, mask), c.expected);
        // A version that does not match must be told apart from a call that failed for another
        // reason, and only this code does that.
        if (!c.expected) {
            EXPECT_EQ(GetLastError(), ERROR_OLD_WIN_VERSION);
        }
    }
}

TEST_F(SystemContract, TheProcessRunsLocallyAndItsChildInItsSession) {
    EXPECT_EQ(sys().GetSystemMetrics(SM_REMOTESESSION), 0);
    // A start value that the call must overwrite; the check after it shows that an answer was
    // really written.
    uint32_t own = 12345;
    ASSERT_TRUE(sys().ProcessIdToSessionId(processes().GetCurrentProcessId(), &own)) << GetLastError();
    EXPECT_NE(own, 12345u);

    const std::u16string child = Scratch(u"child.exe");
    ASSERT_TRUE(contract::PlaceChildProgram(child));
    // The quotes keep a path with spaces together as the program name. The line is a modifiable
    // string because CreateProcessW may write into it.
    std::u16string line = u"\"" + child + u"\" wait";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(processes().CreateProcessW(nullptr, line.data(), false, 0, nullptr, &startup, &info));
    uint32_t session = 12345;
    // Asked before the child is terminated, while its process id is still certain to be its own.
    EXPECT_TRUE(sys().ProcessIdToSessionId(info.dwProcessId, &session)) << GetLastError();
    EXPECT_EQ(session, own);
    EXPECT_TRUE(processes().TerminateProcess(info.hProcess, 0));
    // TerminateProcess only starts the ending, so the wait makes sure that the child is gone
    // before its handles are closed.
    EXPECT_EQ(processes().WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    processes().CloseHandle(info.hThread);
    processes().CloseHandle(info.hProcess);
}

TEST_F(SystemContract, TokenMembershipIsAnsweredForWellKnownGroups) {
    // Everyone takes in every account; the Administrators check must at least be answered.
    SID_IDENTIFIER_AUTHORITY world{{0, 0, 0, 0, 0, 1}};
    SID_IDENTIFIER_AUTHORITY nt{{0, 0, 0, 0, 0, 5}};
    void* everyone = nullptr;
    void* administrators = nullptr;
    // One sub-authority under the world authority makes S-1-1-0, Everyone.
    ASSERT_TRUE(
        sys().AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
    // Two sub-authorities, the built-in domain and its Administrators alias, make S-1-5-32-544.
    // The count must match the values given; the rest are ignored.
    ASSERT_TRUE(sys().AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS,
                                               0, 0, 0, 0, 0, 0, &administrators));
    bool member = false;
    // A null token asks about the calling thread's own identity.
    EXPECT_TRUE(sys().CheckTokenMembership(nullptr, everyone, &member)) << GetLastError();
    EXPECT_TRUE(member);
    // The value of member is not checked here, since it depends on the account that runs the test.
    EXPECT_TRUE(sys().CheckTokenMembership(nullptr, administrators, &member)) << GetLastError();
    sys().FreeSid(everyone);
    sys().FreeSid(administrators);
}

TEST_F(SystemContract, AThreadThatDoesNotImpersonateHasNoToken) {
    Handle token = reinterpret_cast<Handle>(1);
    SetLastError(0);
    // The thread runs under the process's token and has none of its own, which is reported as a
    // failure with its own error code. GetCurrentThread gives a pseudo handle that needs no
    // closing.
    EXPECT_FALSE(sys().OpenThreadToken(sys().GetCurrentThread(), TOKEN_ALL_ACCESS, true, &token));
    EXPECT_EQ(GetLastError(), ERROR_NO_TOKEN);
}

}  // namespace
