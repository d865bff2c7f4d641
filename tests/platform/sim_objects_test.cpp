// The simulated machine's kernel objects: what only the simulated machine can show (its name spaces per
// session, other accounts, separate machines, its clock, its table). What Windows does as well is held by
// the contract test of the objects.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/constants.h"
#include "platform/platform.h"
#include "platform/sim/host_fs.h"
#include "platform/sim/machine.h"
#include "platform/sim/objects_table.h"
#include "tests/support/sim_machine_test.h"

namespace {

using plat::Handle;
using plat::objects;

// S-1-5-4, the interactive users, as bytes.
std::vector<uint8_t> InteractiveSid() {
    return {1, 1, 0, 0, 0, 0, 0, 5, 4, 0, 0, 0};
}

// Security attributes whose access list grants GENERIC_ALL to one SID (or, with no SID, a present but
// null list).
class Attributes {
  public:
    // The attributes point at the descriptor and the descriptor at the list, all inside this
    // object. It must therefore outlive the calls it is given to, and a copy would still point
    // into the object it was copied from.
    explicit Attributes(std::vector<uint8_t> sid) : sid_(std::move(sid)) {
        auto* acl = reinterpret_cast<plat::ACL*>(acl_);
        EXPECT_TRUE(objects().InitializeAcl(acl, sizeof acl_, plat::ACL_REVISION));
        EXPECT_TRUE(objects().AddAccessAllowedAce(acl, plat::ACL_REVISION, plat::GENERIC_ALL, sid_.data()));
        Finish(acl);
    }
    Attributes() { Finish(nullptr); }
    const plat::SECURITY_ATTRIBUTES* get() const { return &attributes_; }

  private:
    // The list is marked as present even when it is null, and a present null list grants everyone
    // access. Without that mark the object would get the default protection instead, which is what
    // the "default" case of the access test covers.
    void Finish(plat::ACL* acl) {
        EXPECT_TRUE(objects().InitializeSecurityDescriptor(&descriptor_, plat::SECURITY_DESCRIPTOR_REVISION));
        EXPECT_TRUE(objects().SetSecurityDescriptorDacl(&descriptor_, true, acl, false));
        attributes_ = {sizeof attributes_, &descriptor_, 0};
    }
    std::vector<uint8_t> sid_;
    // The list is written here through an ACL pointer, hence the alignment. One entry for a
    // 12-byte SID needs 28 bytes: 8 for the list's header, 8 for the entry's header and mask, 12
    // for the SID.
    alignas(4) uint8_t acl_[64] = {};
    plat::SECURITY_DESCRIPTOR descriptor_{};
    plat::SECURITY_ATTRIBUTES attributes_{};
};

class SimObjectsTest : public testsupport::SimMachineTest {
  protected:
    // Changes who the running test process is on the simulated machine. Handles opened before the
    // change stay open, so a test can create objects as one user and probe them as another.
    void BecomeUser(const char16_t* user) { SetMachineConfig(u"session", u"user", user); }
    void EnterSession(const char16_t* session) { SetMachineConfig(u"session", u"session", session); }

    // Opens an event by name with all access; the error when that fails, 0 when it opens.
    uint32_t OpenError(const char16_t* name) {
        // Cleared first, so that a code left by an earlier call cannot pass for this one's.
        plat::SetLastError(0);
        const Handle event = objects().OpenEventW(plat::EVENT_ALL_ACCESS, false, name);
        if (event == nullptr) {
            return plat::GetLastError();
        }
        // The probe must not keep the object alive, or a later check that an object is gone with
        // its last handle would fail.
        objects().CloseHandle(event);
        return 0;
    }
};

TEST_F(SimObjectsTest, NamesLieInTheGlobalSpaceOrInTheirSession) {
    EnterSession(u"1");
    const Handle local = objects().CreateEventW(nullptr, true, false, u"shared");
    const Handle global = objects().CreateEventW(nullptr, true, false, u"Global\\shared");
    ASSERT_NE(local, nullptr);
    ASSERT_NE(global, nullptr);
    // Had both names led to one object, the second create would have reported that it already
    // exists.
    EXPECT_EQ(plat::GetLastError(), 0u) << "the global name is another object than session 1's";
    EXPECT_EQ(OpenError(u"Local\\shared"), 0u);

    EnterSession(u"2");
    EXPECT_EQ(OpenError(u"shared"), plat::ERROR_FILE_NOT_FOUND) << "session 2 has a name space of its own";
    EXPECT_EQ(OpenError(u"Global\\shared"), 0u);

    // Session 0's local names are the global ones.
    EnterSession(u"0");
    // The event found here is the one made as Global\shared; session 1's event of the same short
    // name stays out of reach.
    EXPECT_EQ(OpenError(u"shared"), 0u);
    objects().CloseHandle(local);
    objects().CloseHandle(global);
    EXPECT_EQ(OpenError(u"Global\\shared"), plat::ERROR_FILE_NOT_FOUND) << "gone with its last handle";
}

TEST_F(SimObjectsTest, TwoMachinesShareNoObject) {
    const Handle mine = objects().CreateMutexW(nullptr, false, u"Global\\one");
    ASSERT_NE(mine, nullptr);
    std::string error;
    // A machine is identified by its folder, so another folder gives a separate set of objects
    // even within one process.
    std::unique_ptr<plat::sim::Machine> other = plat::sim::Machine::Open(machineFolder() + "-other", &error);
    ASSERT_NE(other, nullptr) << error;
    plat::Objects& theirs = *other->platform().objects;
    EXPECT_EQ(theirs.OpenMutexW(plat::SYNCHRONIZE, false, u"Global\\one"), nullptr);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_FILE_NOT_FOUND);
    // Success with a last error of 0 means that a new mutex was made, although "Global\one" is
    // held open on the first machine.
    const Handle second = theirs.CreateMutexW(nullptr, true, u"Global\\one");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(plat::GetLastError(), 0u);
    EXPECT_EQ(objects().WaitForSingleObject(mine, 0), plat::WAIT_OBJECT_0)
        << "the other machine's owner is not ours";
    theirs.CloseHandle(second);
    // The reference to the other machine's objects is dead after this, so its handle is closed
    // before.
    other.reset();
    objects().CloseHandle(mine);
}

TEST_F(SimObjectsTest, AnotherUserOpensOnlyWhatTheAccessListGrantsHim) {
    BecomeUser(u"Anna");
    const Attributes interactive(InteractiveSid());
    const Attributes everyone;
    // Anna creates all three events, and each is then opened by Bert, by Anna under another
    // spelling (the first one only) and by the system account. The default protection lets in the
    // owner and the system; a list naming only the interactive users lets in Bert but shuts out
    // the system.
    struct Case {
        const char16_t* name;
        const plat::SECURITY_ATTRIBUTES* attributes;
        uint32_t forBert;    // the error of Bert's open
        uint32_t forSystem;  // the error of the system account's open
    } cases[] = {
        {u"Global\\default", nullptr, plat::ERROR_ACCESS_DENIED, 0},
        {u"Global\\interactive", interactive.get(), 0, plat::ERROR_ACCESS_DENIED},
        {u"Global\\everyone", everyone.get(), 0, 0},
    };
    std::vector<Handle> made;
    // All events are made while the process is still Anna, since the creator counts as the owner.
    for (const Case& c : cases) {
        made.push_back(objects().CreateEventW(c.attributes, false, false, c.name));
        ASSERT_NE(made.back(), nullptr);
    }
    BecomeUser(u"Bert");
    for (const Case& c : cases) {
        EXPECT_EQ(OpenError(c.name), c.forBert) << testsupport::Utf8(c.name);
    }
    // A second create of an object one may not open fails the same way.
    EXPECT_EQ(objects().CreateEventW(nullptr, false, false, u"Global\\default"), nullptr);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_ACCESS_DENIED);
    BecomeUser(u"ANNA");
    EXPECT_EQ(OpenError(u"Global\\default"), 0u) << "user names ignore letter case";
    SetMachineConfig(u"process", u"account", u"system");
    for (const Case& c : cases) {
        EXPECT_EQ(OpenError(c.name), c.forSystem) << testsupport::Utf8(c.name);
    }
    for (Handle h : made) {
        objects().CloseHandle(h);
    }
}

TEST_F(SimObjectsTest, AHandleDoesOnlyWhatItWasOpenedFor) {
    const Handle event = objects().CreateEventW(nullptr, false, false, u"Global\\rights");
    // Three handles to one auto-reset event, two of them with a single right. Each is refused the
    // other's operation, and then the set through one is seen by the wait through the other.
    const Handle waitOnly = objects().OpenEventW(plat::SYNCHRONIZE, false, u"Global\\rights");
    const Handle setOnly = objects().OpenEventW(plat::EVENT_MODIFY_STATE, false, u"Global\\rights");
    ASSERT_NE(waitOnly, nullptr);
    ASSERT_NE(setOnly, nullptr);
    EXPECT_FALSE(objects().SetEvent(waitOnly));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_ACCESS_DENIED);
    // A missing right makes the wait fail at once; it is not reported as a time-out.
    EXPECT_EQ(objects().WaitForSingleObject(setOnly, 0), plat::WAIT_FAILED);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_ACCESS_DENIED);
    EXPECT_TRUE(objects().SetEvent(setOnly));
    EXPECT_EQ(objects().WaitForSingleObject(waitOnly, 0), plat::WAIT_OBJECT_0);

    const Handle memory =
        objects().CreateFileMappingW(nullptr, plat::PAGE_READWRITE, 0, 64, u"Global\\rightsmem");
    const Handle readOnly = objects().OpenFileMappingW(plat::FILE_MAP_READ, false, u"Global\\rightsmem");
    ASSERT_NE(readOnly, nullptr);
    // The mapping itself is writable, so the refusal comes from the read access this handle was
    // opened with.
    EXPECT_EQ(objects().MapViewOfFile(readOnly, plat::FILE_MAP_WRITE, 0, 0, 0), nullptr);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_ACCESS_DENIED);
    for (Handle h : {event, waitOnly, setOnly, memory, readOnly}) {
        objects().CloseHandle(h);
    }
}

TEST_F(SimObjectsTest, ATimeOutPassesOnTheMachinesClock) {
    // The wait watches real time only while another process of the machine could still act; here none
    // can, so what is left of the time-out passes on the machine's clock at once. The bounds leave room
    // for a loaded host: only a wait that took its 180 s for real would break them.
    const Handle event = objects().CreateEventW(nullptr, false, false, u"Global\\never");
    const uint64_t before = machine().sleptMilliseconds();
    const uint32_t ticks = plat::clock().GetTickCount();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(objects().WaitForSingleObject(event, 180000), plat::WAIT_TIMEOUT);
    const auto real =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(real, 10000) << "no other process could set it";
    // The part of the time-out that passed on the simulated clock. With 40 ms waited for real it
    // would be about 179,960, so only the sum with the real time can be compared with 180,000; 10
    // ms are left for rounding.
    const uint64_t passed = machine().sleptMilliseconds() - before;
    EXPECT_LE(passed, 180000u);
    EXPECT_GE(passed + static_cast<uint64_t>(real), 179990u) << "the rest of the time-out passes on the clock";
    // The tick count covers both parts. The unsigned difference stays right even if the counter
    // wraps during the wait.
    EXPECT_GE(plat::clock().GetTickCount() - ticks, 179990u);
    std::string log;
    plat::sim::ReadHostFile(machineFolder() + "/clock.log", &log);
    // The log must show the same number of milliseconds as the counter. A wait for a single object
    // is logged under the name of the call for several.
    EXPECT_NE(log.find("Wait(" + std::to_string(passed) + ") WaitForMultipleObjects timed out"), std::string::npos)
        << log;
    objects().CloseHandle(event);
}

TEST_F(SimObjectsTest, AViewReachesTheMemorysOwnSize) {
    const Handle memory =
        objects().CreateFileMappingW(nullptr, plat::PAGE_READWRITE, 0, 100, u"Global\\short");
    ASSERT_NE(memory, nullptr);
    auto* view = static_cast<uint8_t*>(objects().MapViewOfFile(memory, plat::FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    plat::MEMORY_BASIC_INFORMATION info{};
    ASSERT_EQ(objects().VirtualQuery(view + 10, &info, sizeof info), sizeof info);
    EXPECT_EQ(info.BaseAddress, view);
    EXPECT_EQ(info.AllocationBase, view);
    // The region ends at the 100 bytes asked for and is not rounded up to a page, so view + 99 is
    // the last address that can be queried and view + 100 already fails.
    EXPECT_EQ(info.RegionSize, 100u);
    EXPECT_EQ(objects().VirtualQuery(view + 100, &info, sizeof info), 0u) << "beyond the memory";
    objects().UnmapViewOfFile(view);
    objects().CloseHandle(memory);
}

TEST_F(SimObjectsTest, TheMachineToolSeesTheObjects) {
    const Handle event = objects().CreateEventW(nullptr, true, true, u"Global\\listed");
    const Handle mutex = objects().CreateMutexW(nullptr, true, u"mine");
    const Handle memory = objects().CreateFileMappingW(nullptr, plat::PAGE_READONLY, 0, 512, nullptr);
    std::vector<plat::sim::objects::ObjectListing> listing;
    ASSERT_TRUE(plat::sim::objects::ListObjects(machineFolder(), &listing));
    // The objects are expected in the order they were created, which lets the checks below go by
    // index.
    ASSERT_EQ(listing.size(), 3u);
    EXPECT_EQ(listing[0].kind, "event");
    EXPECT_EQ(listing[0].name, u"Global\\listed");
    EXPECT_EQ(listing[0].state, "manual reset, set");
    EXPECT_EQ(listing[1].kind, "mutex");
    EXPECT_EQ(listing[1].name, u"Global\\mine") << "session 0's local name space is the global one";
    // The owner is recorded by the host's process number, as the simulated process is this test
    // process.
    EXPECT_EQ(listing[1].state, "owned by process " + std::to_string(getpid()));
    EXPECT_EQ(listing[2].name, u"(no name)");
    EXPECT_EQ(listing[2].state, "512 bytes, read-only");
    for (Handle h : {event, mutex, memory}) {
        objects().CloseHandle(h);
    }
    // The vector still holds three entries from the first call, so an empty result also shows that
    // the listing replaces what it is given.
    ASSERT_TRUE(plat::sim::objects::ListObjects(machineFolder(), &listing));
    EXPECT_TRUE(listing.empty());
}

}  // namespace
