// What the programs rely on from named events, mutexes and shared memories, the same on Windows and on
// the simulated machine: shared between processes (the other process is objects_child, built for the
// platform under test and copied into the scratch folder), a second create, the waits, abandonment and
// the access lists the programs build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/constants.h"
#include "platform/platform.h"
#include "tests/contract/env.h"

namespace {

using namespace plat;

// Tests events, mutexes and shared memories, with a second process where sharing matters. Such a
// test creates its objects under names from Name, gives the handles to Keep, passes the names to a
// child through StartChild and reads the child's verdict with ExitCode. The child inherits no
// handles, so the names are its only way to the objects, and an object must exist before the child
// that opens it starts. Kept handles stay open until TearDown; a process handle belongs to the
// test until ExitCode closes it, so ExitCode is called once per child.
class ObjectsContract : public contract::PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        child_ = Scratch(u"objects_child.exe");
        // A fatal failure here keeps the test body from running, but TearDown still runs, then
        // with no handles to close.
        ASSERT_TRUE(contract::PlaceBuiltProgram(DORVO_OBJECTS_CHILD, child_)) << GetLastError();
    }
    // Runs also when an ASSERT has left the test body early, so handles passed to Keep are closed
    // on that path too.
    void TearDown() override {
        for (Handle handle : handles_) {
            objects().CloseHandle(handle);
        }
        PlatformTest::TearDown();
    }

    // A name of this test, in the name space of all sessions, that no other run uses.
    std::u16string Name(const std::u16string& what) const {
        // The digits are plain ASCII, so copying them char by char into a UTF-16 string is a
        // correct conversion.
        const std::string pid = std::to_string(processes().GetCurrentProcessId());
        // With process id 1234, "again" becomes Global\dorvo-contract-1234-again. The tests of one
        // run share the process id, so each needs its own word. The word must hold no spaces,
        // because names go unquoted onto the child's command line.
        return u"Global\\dorvo-contract-" + std::u16string(pid.begin(), pid.end()) + u"-" + what;
    }
    // Keeps a handle until the end of the test.
    Handle Keep(Handle handle) {
        // Null is passed through but not stored, so a create call can be wrapped in Keep and its
        // result still compared with nullptr.
        if (handle != nullptr) {
            handles_.push_back(handle);
        }
        return handle;
    }

    // Starts objects_child with these arguments; its process handle.
    Handle StartChild(const std::u16string& arguments) {
        // The quotes keep a path with spaces in one piece. The path is the child's argument 0, so
        // the command word arrives as argument 1. The string is not const because CreateProcessW
        // may write into the command line buffer.
        std::u16string commandLine = u"\"" + child_ + u"\" " + arguments;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        // With no application name given, the program is taken from the quoted first part of the
        // command line. The false turns handle inheritance off.
        if (!processes().CreateProcessW(nullptr, commandLine.data(), false, 0, nullptr, &startup, &info)) {
            ADD_FAILURE() << "cannot start the child: error " << GetLastError();
            return nullptr;
        }
        // Only the process handle is needed. An open handle to the thread would keep its kernel
        // object alive after the child ends.
        processes().CloseHandle(info.hThread);
        return info.hProcess;
    }
    // Waits for the child to end; its exit code.
    uint32_t ExitCode(Handle process) {
        // Stays the result when the child did not start. No test expects 12345, so a null handle
        // from StartChild makes the comparison fail instead of passing by chance.
        uint32_t code = 12345;
        if (process != nullptr) {
            // The wait has to come first: the exit code of a process that is still running reads
            // as STILL_ACTIVE, not as its result.
            EXPECT_EQ(processes().WaitForSingleObject(process, INFINITE), WAIT_OBJECT_0);
            EXPECT_TRUE(processes().GetExitCodeProcess(process, &code));
            processes().CloseHandle(process);
        }
        return code;
    }

    std::u16string child_;
    // Handles that TearDown closes; a test must not close one of these itself.
    std::vector<Handle> handles_;
};

TEST_F(ObjectsContract, ASecondCreateGivesTheExistingObject) {
    const std::u16string name = Name(u"again");
    const Handle first = Keep(objects().CreateEventW(nullptr, false, false, name.c_str()));
    ASSERT_NE(first, nullptr);
    // A create that makes a new object clears the last error, which is how a caller tells it from
    // one that found an existing object.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(ExitCode(StartChild(u"create-set " + name)), 0u) << "the child's create found our event";
    // A time-out of 0 is enough, since ExitCode has already waited for the child to end. The
    // auto-reset event stays set until a wait takes it, and our open handle keeps it alive after
    // the child closes its own.
    EXPECT_EQ(objects().WaitForSingleObject(first, 0), WAIT_OBJECT_0) << "and set it";

    const std::u16string memoryName = Name(u"againmem");
    Keep(objects().CreateFileMappingW(nullptr, PAGE_READWRITE, 0, 8192, memoryName.c_str()));
    // Asks for 100 bytes under a name that already has 8192. The existing memory is returned and
    // the requested size has no effect, which the region size below shows.
    const Handle smaller =
        Keep(objects().CreateFileMappingW(nullptr, PAGE_READWRITE, 0, 100, memoryName.c_str()));
    ASSERT_NE(smaller, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    void* view = objects().MapViewOfFile(smaller, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    MEMORY_BASIC_INFORMATION info{};
    ASSERT_NE(objects().VirtualQuery(view, &info, sizeof info), 0u);
    EXPECT_GE(info.RegionSize, 8192u) << "the memory keeps the size it was made with";
    objects().UnmapViewOfFile(view);

    const std::u16string mutexName = Name(u"againmutex");
    Keep(objects().CreateMutexW(nullptr, false, mutexName.c_str()));
    // The request for initial ownership is ignored when the mutex already exists, so a caller that
    // sees ERROR_ALREADY_EXISTS must still wait for the mutex before relying on it.
    EXPECT_NE(Keep(objects().CreateMutexW(nullptr, true, mutexName.c_str())), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
}

TEST_F(ObjectsContract, ASetEventReleasesOneWaiterOrAllOfThem) {
    // An automatic event is reset by the wait it releases, so one child gets 0 and the other times
    // out with 1. A manual one stays set and both get 0.
    const struct {
        bool manualReset;
        std::vector<uint32_t> exitCodes;  // sorted: 0 released, 1 timed out
    } cases[] = {{false, {0, 1}}, {true, {0, 0}}};
    for (const auto& c : cases) {
        const std::u16string name = Name(c.manualReset ? u"manual" : u"automatic");
        const Handle event = Keep(objects().CreateEventW(nullptr, c.manualReset, false, name.c_str()));
        ASSERT_NE(event, nullptr);
        const Handle first = StartChild(u"wait " + name + u" 1000");
        const Handle second = StartChild(u"wait " + name + u" 1000");
        // It does not matter whether the children are already waiting: the event remains set until
        // a wait consumes it, or for good when it is manual. A child that arrives late finds it
        // set.
        EXPECT_TRUE(objects().SetEvent(event));
        std::vector<uint32_t> codes = {ExitCode(first), ExitCode(second)};
        // Either child may win the automatic event, so the codes can come as 1, 0 or 0, 1. Sorting
        // makes both match.
        std::sort(codes.begin(), codes.end());
        EXPECT_EQ(codes, c.exitCodes) << (c.manualReset ? "manual reset" : "automatic reset");
    }
}

TEST_F(ObjectsContract, AMutexWhoseOwnerEndsIsAbandoned) {
    const std::u16string mutexName = Name(u"abandoned");
    const std::u16string readyName = Name(u"abandonedready");
    const Handle mutex = Keep(objects().CreateMutexW(nullptr, false, mutexName.c_str()));
    const Handle ready = Keep(objects().CreateEventW(nullptr, true, false, readyName.c_str()));
    ASSERT_NE(mutex, nullptr);
    const Handle child = StartChild(u"abandon " + mutexName + u" " + readyName);
    EXPECT_EQ(objects().WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
    // Waiting for the child's end first makes sure that the mutex has lost its owner before the
    // next wait looks at it.
    EXPECT_EQ(ExitCode(child), 0u);
    // WAIT_ABANDONED still gives ownership to the waiter; it only adds that the former owner never
    // released the mutex.
    EXPECT_EQ(objects().WaitForSingleObject(mutex, 20000), WAIT_ABANDONED);
    EXPECT_EQ(objects().WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "taken again by its owner";
    // The two successful waits above each count, so two releases are needed to free the mutex. The
    // third finds no ownership left and fails.
    EXPECT_TRUE(objects().ReleaseMutex(mutex));
    EXPECT_TRUE(objects().ReleaseMutex(mutex));
    EXPECT_FALSE(objects().ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
}

TEST_F(ObjectsContract, AMutexHeldByAnotherProcessIsNotTakenUntilReleased) {
    const std::u16string mutexName = Name(u"held");
    const std::u16string readyName = Name(u"heldready");
    const std::u16string goName = Name(u"heldgo");
    const Handle mutex = Keep(objects().CreateMutexW(nullptr, false, mutexName.c_str()));
    const Handle ready = Keep(objects().CreateEventW(nullptr, true, false, readyName.c_str()));
    const Handle go = Keep(objects().CreateEventW(nullptr, true, false, goName.c_str()));
    const Handle child = StartChild(u"hold " + mutexName + u" " + readyName + u" " + goName);
    // The child sets this event only after it has taken the mutex, so from here on the mutex is
    // surely held. Without this step the wait below could get the mutex before the child does.
    ASSERT_EQ(objects().WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
    EXPECT_EQ(objects().WaitForSingleObject(mutex, 200), WAIT_TIMEOUT);
    // The child releases the mutex only after this event is set, so it must come before the long
    // wait for the mutex.
    EXPECT_TRUE(objects().SetEvent(go));
    EXPECT_EQ(objects().WaitForSingleObject(mutex, 20000), WAIT_OBJECT_0);
    EXPECT_TRUE(objects().ReleaseMutex(mutex));
    EXPECT_EQ(ExitCode(child), 0u);
}

TEST_F(ObjectsContract, ASharedMemoryIsSeenByBothProcesses) {
    const std::u16string name = Name(u"memory");
    const Handle memory = Keep(objects().CreateFileMappingW(nullptr, PAGE_READWRITE, 0, 4096, name.c_str()));
    ASSERT_NE(memory, nullptr);
    auto* view = static_cast<char16_t*>(objects().MapViewOfFile(memory, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    const std::u16string text = u"hello";
    std::copy(text.begin(), text.end(), view);
    EXPECT_EQ(ExitCode(StartChild(u"memory " + name + u" " + text)), 0u);
    // The child writes at byte offset 256, which is element 128 of a view of two-byte characters.
    // The text is not terminated by the child, hence the explicit length of 5.
    EXPECT_EQ(std::u16string(view + 128, 5), u"HELLO");
    EXPECT_TRUE(objects().UnmapViewOfFile(view));
}

TEST_F(ObjectsContract, AViewReachesAtLeastTheMemorysSize) {
    // Windows counts whole pages, the simulated machine the memory's own bytes.
    for (const uint32_t bytes : {100u, 4096u, 10000u}) {
        const Handle memory = Keep(objects().CreateFileMappingW(nullptr, PAGE_READWRITE, 0, bytes, nullptr));
        ASSERT_NE(memory, nullptr);
        auto* view = static_cast<uint8_t*>(objects().MapViewOfFile(memory, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        ASSERT_NE(view, nullptr);
        MEMORY_BASIC_INFORMATION info{};
        ASSERT_EQ(objects().VirtualQuery(view, &info, sizeof info), sizeof info);
        EXPECT_EQ(info.BaseAddress, view);
        EXPECT_GE(info.RegionSize, bytes);
        // The upper bound is the size rounded up to whole 4096-byte pages: 100 gives 4096, 4096
        // stays 4096, and 10000 gives 12288.
        EXPECT_LE(info.RegionSize, (bytes + 4095u) / 4096u * 4096u);
        EXPECT_TRUE(objects().UnmapViewOfFile(view));
    }
}

TEST_F(ObjectsContract, TheSharedAccessListLetsAnotherProcessOpenTheObject) {
    // S-1-5-18 (local system), S-1-5-32-544 (Administrators), S-1-5-4 (interactive users).
    uint8_t system[] = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
    // The last part of a SID is stored low byte first: 0x20, 2 is 0x0220, which is 544. The second
    // byte, 2, counts the parts, here 32 and 544.
    uint8_t administrators[] = {1, 2, 0, 0, 0, 0, 0, 5, 32, 0, 0, 0, 0x20, 2, 0, 0};
    uint8_t interactive[] = {1, 1, 0, 0, 0, 0, 0, 5, 4, 0, 0, 0};
    void* sids[] = {system, administrators, interactive};
    alignas(4) uint8_t aclBytes[128] = {};
    auto* acl = reinterpret_cast<ACL*>(aclBytes);
    // Four bytes cannot hold even the 8-byte ACL header.
    EXPECT_FALSE(objects().InitializeAcl(acl, 4, ACL_REVISION));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    uint32_t size = sizeof(ACL);
    for (void* sid : sids) {
        // An entry takes 4 bytes of header, 4 of access mask and then the SID. The SIDs are 12, 16
        // and 12 bytes long, giving entries of 20, 24 and 20 and a list of 72 bytes with its
        // header.
        size += 8 + objects().GetLengthSid(sid);
    }
    EXPECT_EQ(size, 8u + 20u + 24u + 20u);
    // The list is given the exact 72 bytes, not the 128 of the buffer, so that a fourth entry has
    // no room and must fail.
    ASSERT_TRUE(objects().InitializeAcl(acl, size, ACL_REVISION));
    for (void* sid : sids) {
        EXPECT_TRUE(objects().AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid));
    }
    EXPECT_EQ(acl->AceCount, 3u);
    EXPECT_FALSE(objects().AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sids[0]))
        << "the list is full";
    EXPECT_EQ(GetLastError(), ERROR_ALLOTTED_SPACE_EXCEEDED);
    SECURITY_DESCRIPTOR descriptor{};
    ASSERT_TRUE(objects().InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    // The descriptor keeps a pointer to the list and does not copy it, so aclBytes must stay alive
    // and unchanged until the event has been created.
    ASSERT_TRUE(objects().SetSecurityDescriptorDacl(&descriptor, true, acl, false));
    const SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, 0};

    const std::u16string name = Name(u"shared");
    const Handle event = Keep(objects().CreateEventW(&attributes, false, false, name.c_str()));
    ASSERT_NE(event, nullptr) << GetLastError();
    // Exit code 1 means that the child opened the event and its wait of 0 ms timed out. A refused
    // open would give 10 plus the error, for example 15 for access denied.
    EXPECT_EQ(ExitCode(StartChild(u"wait " + name + u" 0")), 1u) << "opened, not set";
}

TEST_F(ObjectsContract, CallsFailAsWindowsDoes) {
    const std::u16string eventName = Name(u"kind");
    const Handle event = Keep(objects().CreateEventW(nullptr, true, false, eventName.c_str()));
    const Handle memory = Keep(objects().CreateFileMappingW(nullptr, PAGE_READWRITE, 0, 4096, nullptr));
    const Handle mutex = Keep(objects().CreateMutexW(nullptr, false, nullptr));
    ASSERT_NE(event, nullptr);
    ASSERT_NE(memory, nullptr);
    ASSERT_NE(mutex, nullptr);
    const std::u16string missing = Name(u"missing");
    const std::u16string empty = Name(u"empty");
    const struct {
        const char* what;
        // The lambdas capture the locals by reference and run only in the loop below. Keep around
        // a create or open makes sure that a handle is closed even if the call succeeds against
        // expectation.
        std::function<bool()> fails;  // true when the call failed
        uint32_t error;
    } cases[] = {
        {"open a name nobody made",
         [&] { return objects().OpenEventW(SYNCHRONIZE, false, missing.c_str()) == nullptr; },
         ERROR_FILE_NOT_FOUND},
        {"create a mutex under an event's name",
         [&] { return Keep(objects().CreateMutexW(nullptr, false, eventName.c_str())) == nullptr; },
         ERROR_INVALID_HANDLE},
        {"open an event's name as a mutex",
         [&] { return Keep(objects().OpenMutexW(SYNCHRONIZE, false, eventName.c_str())) == nullptr; },
         ERROR_INVALID_HANDLE},
        {"release a mutex one does not own", [&] { return !objects().ReleaseMutex(mutex); }, ERROR_NOT_OWNER},
        {"a memory of no size",
         [&] {
             return Keep(objects().CreateFileMappingW(nullptr, PAGE_READWRITE, 0, 0, empty.c_str())) ==
                    nullptr;
         },
         ERROR_INVALID_PARAMETER},
        {"a view beyond the memory",
         [&] { return objects().MapViewOfFile(memory, FILE_MAP_READ, 0, 0, 8192) == nullptr; },
         ERROR_ACCESS_DENIED},
        {"a view at an offset that is not a multiple of 64 KB",
         [&] { return objects().MapViewOfFile(memory, FILE_MAP_READ, 0, 4096, 0) == nullptr; },
         ERROR_MAPPED_ALIGNMENT},
        {"set a memory as if it were an event", [&] { return !objects().SetEvent(memory); },
         ERROR_INVALID_HANDLE},
    };
    for (const auto& c : cases) {
        // Clears what the previous case left, so that the error compared below comes from this
        // case's call.
        SetLastError(0);
        EXPECT_TRUE(c.fails()) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    EXPECT_EQ(objects().WaitForSingleObject(event, 50), WAIT_TIMEOUT) << "nobody sets it";
}

}  // namespace
