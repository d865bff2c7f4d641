// The print server channel on a simulated machine: the objects' names, the control block, and commands
// answered by the stand-in print server (tests/standin) run as a process of the machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "common/util_channel.h"
#include "common/util_text.h"
#include "platform/constants.h"
#include "platform/platform.h"
#include "platform/sim/host_fs.h"
#include "tests/support/forwarding.h"
#include "tests/support/sim_machine_test.h"
#include "tests/support/standin_server.h"

namespace {

using testsupport::Utf16;
using testsupport::Utf8;

// The capitals, blanks and brackets are there on purpose: in the objects' names the letters become
// small and the blanks go, but the brackets stay.
constexpr char16_t kPrinter[] = u"VIV Udedu Duvurav(bw)";
constexpr char16_t kServerSettings[] = u"C:\\Program Files\\dorvo40\\dorvosrv.ini";

// Gives the tests the same names that the code under test computes, so they can create or open its
// objects from outside. The status is dropped, so a name that is too long would come back cut
// without notice; pass printers whose names fit.
std::u16string ObjectName(const char16_t* prefix, const char16_t* printer, uint32_t session) {
    char16_t name[UTIL_TEXT_CAPACITY];
    util_SessionObjectName(prefix, printer, session, name);
    return name;
}

// The prefix keeps its capitals, while the printer loses its blanks and gets small letters.
// Nothing separates printer and session, so "A" in session 11 and "A1" in session 1 both end in
// "a11" and share one name. The table pins this down, because programs that meet through these
// names must form them identically.
TEST(ObjectNames, JoinPrefixPrinterWithoutBlanksAndSession) {
    const struct {
        const char16_t* prefix;
        const char16_t* printer;
        uint32_t session;
        const char16_t* name;
    } cases[] = {
        {UTIL_CONTROL_MEMORY_PREFIX, u"VIV Udedu Duvurav(bw)", 1,
         u"Global\\dorvoctrlmem40vivudeduduvurav(bw)1"},
        {UTIL_CONTROL_MEMORY_PREFIX, u"viv udedu duvurav(BW)", 1,
         u"Global\\dorvoctrlmem40vivudeduduvurav(bw)1"},
        {UTIL_EXIT_EVENT_PREFIX, u"A", 11, u"Global\\dorvoapiexit40a11"},
        {UTIL_EXIT_EVENT_PREFIX, u"A1", 1, u"Global\\dorvoapiexit40a11"},
        {UTIL_EXIT_EVENT_PREFIX, u"My Printer", 0, u"Global\\dorvoapiexit40myprinter0"},
        {UTIL_EXIT_EVENT_PREFIX, u"My Printer", ONDEMAND_SESSION_ID,
         u"Global\\dorvoapiexit40myprinter98764321"},
        // Only ASCII capitals become small.
        {UTIL_LOADED_EVENT_PREFIX, u"\u00C4rger Druck", 4294967295u,
         u"Global\\dorvoloaded\u00C4rgerdruck4294967295"},
    };
    for (const auto& c : cases) {
        char16_t name[UTIL_TEXT_CAPACITY];
        EXPECT_EQ(util_SessionObjectName(c.prefix, c.printer, c.session, name), UTIL_S_OK);
        EXPECT_EQ(std::u16string(name), c.name) << Utf8(c.printer);
    }
    // A name that does not fit is reported as an error, yet the buffer still holds a terminated
    // string: the first 259 characters, prefix included.
    const std::u16string longName(300, u'x');
    char16_t name[UTIL_TEXT_CAPACITY];
    EXPECT_EQ(util_SessionObjectName(UTIL_EXIT_EVENT_PREFIX, longName.c_str(), 1, name),
              UTIL_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(util_Length(name), 259u);
}

// A control block whose entries carry these handles and stamps (session i + 1, name "doc" i).
ControlBlock Block(const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
    // The zeroed block leaves the entries after the given ones free, since a stamp of 0 marks a
    // free entry. With two pairs given, entries 2 to 4 are free.
    ControlBlock block{};
    block.signature = CONTROL_BLOCK_SIGNATURE;
    for (size_t i = 0; i < entries.size(); ++i) {
        block.entries[i].printerHandle = entries[i].first;
        block.entries[i].stamp = entries[i].second;
        block.entries[i].sessionId = static_cast<uint32_t>(i + 1);
        const std::u16string name = u"doc" + Utf16(std::to_string(i));
        util_CopyString(block.entries[i].documentName, 260, name.c_str());
    }
    return block;
}

// A control block stores printer handles as 32-bit numbers. Going through uintptr_t widens such a
// number to pointer size before the cast.
plat::Handle HandleOf(uint32_t value) {
    return reinterpret_cast<plat::Handle>(static_cast<uintptr_t>(value));
}

// A free entry is taken first; with none free, the stamp farthest from the new one is replaced.
// Distance counts in both directions: for 350 the stamps 100 to 500 lie 250, 150, 50, 50 and 150
// away, so entry 0 goes. It is also the shorter way round the 32-bit circle: for 5, the stamp
// 0xFFFFFFF0 is 21 away and 40 is 35 away, so entry 4 goes and not entry 0.
TEST(ControlEntries, ANewEntryTakesAFreeOneOrTheFarthest) {
    const struct {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> entries;
        uint32_t stamp;
        size_t chosen;
    } cases[] = {
        {"the first free entry", {{7, 100}, {7, 200}}, 300, 2},
        {"an entry without stamp is free", {{7, 100}, {7, 0}, {0, 5}}, 300, 1},
        {"the farthest stamp", {{7, 100}, {7, 200}, {7, 300}, {7, 400}, {7, 500}}, 350, 0},
        {"distances wrap in 32 bits", {{7, 0xFFFFFFF0u}, {7, 10}, {7, 20}, {7, 30}, {7, 40}}, 5, 4},
        {"ties go to the lower entry", {{7, 150}, {7, 100}, {7, 300}, {7, 100}, {7, 200}}, 200, 1},
        {"all equal: entry 0", {{7, 9}, {7, 9}, {7, 9}, {7, 9}, {7, 9}}, 9, 0},
    };
    for (const auto& c : cases) {
        ControlBlock block = Block(c.entries);
        // The copy is taken before the write, so that the entries not chosen can be compared byte
        // for byte and a stray write is noticed.
        const ControlBlock before = block;
        util_PutControlEntry(&block, HandleOf(0x5A000008), 3, c.stamp, u"new");
        for (size_t i = 0; i < CONTROL_ENTRY_COUNT; ++i) {
            if (i == c.chosen) {
                EXPECT_EQ(block.entries[i].printerHandle, 0x5A000008u) << c.what;
                EXPECT_EQ(block.entries[i].stamp, c.stamp) << c.what;
                EXPECT_EQ(block.entries[i].sessionId, 3u) << c.what;
                EXPECT_EQ(std::u16string(block.entries[i].documentName), u"new") << c.what;
            } else {
                EXPECT_EQ(std::memcmp(&block.entries[i], &before.entries[i], sizeof(ControlEntry)), 0)
                    << c.what << ": entry " << i;
            }
        }
    }
}

// Filling with 0xA5 gives a wrong signature and five entries that all look taken. The writer must
// therefore clear the block before it chooses: the new entry lands in entry 0 and the others read
// as free.
TEST(ControlEntries, AWriterMakesABadBlockValidAndCutsLongNames) {
    ControlBlock block;
    std::memset(&block, 0xA5, sizeof block);
    const std::u16string longName(300, u'n');
    util_PutControlEntry(&block, HandleOf(9), 2, 77, longName.c_str());
    EXPECT_EQ(block.signature, CONTROL_BLOCK_SIGNATURE);
    EXPECT_EQ(block.entries[0].stamp, 77u);
    EXPECT_EQ(std::u16string(block.entries[0].documentName), std::u16string(259, u'n'));
    for (size_t i = 1; i < CONTROL_ENTRY_COUNT; ++i) {
        EXPECT_EQ(block.entries[i].printerHandle, 0u);
        EXPECT_EQ(block.entries[i].stamp, 0u);
    }
    // The first call left a valid signature, so this one keeps entry 0 and takes the next free
    // entry, number 1.
    util_PutControlEntry(&block, HandleOf(9), 2, 78, nullptr);
    EXPECT_EQ(std::u16string(block.entries[1].documentName), u"") << "no name is the empty one";
}

// An entry counts if its handle matches, its stamp is set and is not above the given one; the
// smallest difference wins. For printer 7 and stamp 200, the stamps 100 and 180 qualify and 180 is
// picked, although printer 8 has a nearer 190. The upper limit shows at 0xFFFFFF80: the stamp 0x10
// is 0xFFFFFF70 away and refused, while 0x90 is 0xFFFFFEF0 away and accepted.
TEST(ControlEntries, PickTheNearestEntryOfThePrinterNotNewerThanTheStamp) {
    const struct {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> entries;
        uint32_t stamp;
        int picked;  // -1: none
    } cases[] = {
        {"the nearest older one", {{7, 100}, {7, 180}, {7, 250}, {8, 190}, {7, 0}}, 200, 1},
        {"an equal stamp", {{7, 100}, {7, 200}}, 200, 1},
        {"other printers, newer and free entries never", {{8, 100}, {7, 300}, {7, 0}, {0, 150}}, 200, -1},
        {"ties go to the lower entry", {{7, 150}, {7, 150}}, 200, 0},
        {"a distance of 0xFFFFFF00 or more never", {{7, 0x10}, {7, 0x90}}, 0xFFFFFF80u, 1},
        {"not even alone", {{7, 0x10}}, 0xFFFFFF80u, -1},
    };
    for (const auto& c : cases) {
        const ControlBlock block = Block(c.entries);
        ControlEntry entry{};
        const bool picked = util_PickControlEntry(&block, c.stamp, HandleOf(7), &entry);
        EXPECT_EQ(picked, c.picked >= 0) << c.what;
        // Both conditions are needed: a wrong pick where none was expected would otherwise index
        // the entries with -1.
        if (picked && c.picked >= 0) {
            EXPECT_EQ(std::memcmp(&entry, &block.entries[c.picked], sizeof entry), 0) << c.what;
        }
    }
}

// Block numbers the sessions from 1 in the order given, so the session tells where an entry stood
// before sorting. The two stamps of 10 came from sessions 2 and 4 and must stay in that order.
TEST(ControlEntries, SortingKeepsEqualStampsInOrder) {
    ControlBlock block = Block({{7, 30}, {7, 10}, {7, 20}, {7, 10}});
    util_SortEntriesByStamp(block.entries, 4);
    std::vector<std::pair<uint32_t, uint32_t>> order;
    for (size_t i = 0; i < 4; ++i) {
        order.emplace_back(block.entries[i].stamp, block.entries[i].sessionId);
    }
    EXPECT_EQ(order, (std::vector<std::pair<uint32_t, uint32_t>>{{10, 2}, {10, 4}, {20, 3}, {30, 1}}));
}

class ChannelTest : public testsupport::SimMachineTest {
  protected:
    // The machine must exist before anything is added to it, and the printer names its driver, so
    // the driver comes first. If the printer cannot be opened, the assertion keeps the test body
    // from running with a null handle.
    void SetUp() override {
        SimMachineTest::SetUp();
        AddTestDriver(u"Test Driver", u"test.gpd");
        AddTestPrinter(kPrinter, u"Test Driver");
        ASSERT_TRUE(plat::spooler().OpenPrinterW(kPrinter, &printer_, nullptr));
    }
    // The server processes end first, while the machine they run on still exists. The base class
    // comes last because closing the handles goes through the simulated platform.
    void TearDown() override {
        testsupport::EndProcessesNamed(u"dorvosrv.exe");
        for (plat::Handle handle : kept_) {
            plat::objects().CloseHandle(handle);
        }
        plat::spooler().ClosePrinter(printer_);
        SimMachineTest::TearDown();
    }

    // The control memory of the printer's server in the session, made here as the server makes it.
    ControlBlock* ServeControl(uint32_t session, uint32_t bytes = sizeof(ControlBlock)) {
        const std::u16string name = ObjectName(UTIL_CONTROL_MEMORY_PREFIX, kPrinter, session);
        const plat::Handle memory =
            plat::objects().CreateFileMappingW(nullptr, plat::PAGE_READWRITE, 0, bytes, name.c_str());
        EXPECT_NE(memory, nullptr);
        kept_.push_back(memory);
        // A length of 0 maps the whole memory, whatever size was asked for above.
        auto* view = static_cast<ControlBlock*>(
            plat::objects().MapViewOfFile(memory, plat::FILE_MAP_ALL_ACCESS, 0, 0, 0));
        EXPECT_NE(view, nullptr);
        return view;
    }

    // The stand-in server, placed in the install folder, with the settings it reads there.
    void PlaceServer(const std::vector<std::pair<const char16_t*, const char16_t*>>& settings = {}) {
        testsupport::PlaceStandInServer(machine());
        for (const auto& [key, value] : settings) {
            ASSERT_TRUE(plat::profile().WritePrivateProfileStringW(u"standin", key, value, kServerSettings));
        }
    }

    std::string DebugLog() const {
        std::string log;
        plat::sim::ReadHostFile(machineFolder() + "/debug.log", &log);
        return log;
    }

    plat::Handle printer_ = nullptr;
    std::vector<plat::Handle> kept_;
};

// Walks through the life of a block: no server, a filling block, a full one, then reading it back.
// Registration finds the memory by printer and session alone, so the first call fails simply
// because that memory does not exist yet.
TEST_F(ChannelTest, ADocumentIsRegisteredInTheServersControlBlock) {
    EXPECT_FALSE(util_RegisterDocument(printer_, 1, 100, u"first")) << "no server runs";
    ControlBlock* block = ServeControl(1);
    block->signature = CONTROL_BLOCK_SIGNATURE;
    for (uint32_t stamp = 100; stamp <= 500; stamp += 100) {
        ASSERT_TRUE(
            util_RegisterDocument(printer_, 1, stamp, (u"doc" + Utf16(std::to_string(stamp))).c_str()));
    }
    // Five entries taken: the sixth replaces the one farthest from its stamp.
    ASSERT_TRUE(util_RegisterDocument(printer_, 1, 600, u"sixth"));
    // Seen from 600, the stamps 100 to 500 are 500, 400, 300, 200 and 100 away, so entry 0 with
    // stamp 100 is the one given up.
    EXPECT_EQ(block->entries[0].stamp, 600u);
    EXPECT_EQ(std::u16string(block->entries[0].documentName), u"sixth");
    // The block holds the low 32 bits of the handle, so the pointer is cut in the same way before
    // comparing.
    EXPECT_EQ(block->entries[0].printerHandle, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(printer_)));
    EXPECT_EQ(block->entries[0].sessionId, 1u);
    EXPECT_EQ(block->entries[1].stamp, 200u);

    ControlBlock copy{};
    // The block now holds 600, 200, 300, 400 and 500. Reading succeeds if an entry of this printer
    // is not newer than the given stamp: 200 finds its equal, 150 finds nothing. The caller gets
    // the whole block, not just the matching entry.
    EXPECT_TRUE(util_ReadControlBlock(printer_, 1, 200, &copy));
    EXPECT_EQ(std::memcmp(&copy, block, sizeof copy), 0);
    EXPECT_FALSE(util_ReadControlBlock(printer_, 1, 150, &copy)) << "every entry is newer";
    EXPECT_FALSE(util_ReadControlBlock(printer_, 2, 900, &copy)) << "no server in session 2";
}

// Every wait times out, as when another process keeps the mutex.
class TimedOutWaits : public testsupport::ForwardingObjects {
  public:
    using ForwardingObjects::ForwardingObjects;
    uint32_t WaitForSingleObject(plat::Handle, uint32_t milliseconds) override {
        waited.push_back(milliseconds);
        return plat::WAIT_TIMEOUT;
    }
    std::vector<uint32_t> waited;
};

// Registration still returns true here: the result says that the server's memory was there, not
// that the document was written. Without the mutex the entry must stay untouched, since another
// process could be changing the block.
TEST_F(ChannelTest, ADocumentIsNotWrittenWhenTheMutexCannotBeHad) {
    ControlBlock* block = ServeControl(1);
    block->signature = CONTROL_BLOCK_SIGNATURE;
    TimedOutWaits objects(platform().objects);
    // The cast gives the pointer the interface type that the member of Platform has.
    Wrap(&plat::Platform::objects, static_cast<plat::Objects*>(&objects));
    EXPECT_TRUE(util_RegisterDocument(printer_, 1, 100, u"doc"));
    // The real objects must be back before the wrapper goes out of scope, because TearDown still
    // closes handles through the platform.
    Wrap(&plat::Platform::objects, machine().platform().objects);
    // There is a single wait of 20 seconds and no second try.
    EXPECT_EQ(objects.waited, std::vector<uint32_t>{20000});
    EXPECT_EQ(block->entries[0].stamp, 0u);
}

// The entry would match printer and stamp, so the signature alone makes the read fail. The
// caller's copy starts with other contents to show that a failed read clears it and leaves nothing
// old behind.
TEST_F(ChannelTest, ABlockWithAWrongSignatureReadsAsEmpty) {
    ControlBlock* block = ServeControl(1);
    *block = Block({{static_cast<uint32_t>(reinterpret_cast<uintptr_t>(printer_)), 100}});
    block->signature = 0x12345678;
    ControlBlock copy = Block({{1, 1}});
    EXPECT_FALSE(util_ReadControlBlock(printer_, 1, 200, &copy));
    const ControlBlock zero{};
    EXPECT_EQ(std::memcmp(&copy, &zero, sizeof copy), 0);
}

// The size of the memory is checked before the block is touched. The fill pattern is no valid
// signature, so a writer that skipped the check would reset the block and change these bytes.
TEST_F(ChannelTest, AControlMemoryShorterThanTheBlockIsNeitherReadNorWritten) {
    auto* bytes = reinterpret_cast<uint8_t*>(ServeControl(1, 100));
    std::memset(bytes, 0x3C, 100);
    EXPECT_FALSE(util_RegisterDocument(printer_, 1, 100, u"doc"));
    ControlBlock copy{};
    EXPECT_FALSE(util_ReadControlBlock(printer_, 1, 200, &copy));
    EXPECT_TRUE(std::all_of(bytes, bytes + 100, [](uint8_t b) { return b == 0x3C; }));
}

}  // namespace

// A command with its code and lengths; the rest of the record is filler the server does not read.
CommandRecord Command(uint32_t code, uint32_t inputLength, uint32_t outputCapacity) {
    CommandRecord record{};
    std::memset(record.contents, 0x11, sizeof record.contents);
    record.command = code;
    record.inputLength = inputLength;
    record.outputCapacity = outputCapacity;
    return record;
}

// Counts up from 1 and wraps after 255, so byte 255 is 0. The position shows in the value, and
// sums are easy to foresee: the first 16 bytes add up to 136.
std::vector<uint8_t> Bytes(size_t count) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(i + 1);
    }
    return bytes;
}

TEST_F(ChannelTest, RenderReturnsTheServersAnswer) {
    PlaceServer();
    ASSERT_TRUE(util_StartServer(kPrinter, 1));
    ASSERT_TRUE(util_ServerRunning(kPrinter, 1));
    const std::string input = "abc";
    std::vector<uint8_t> output(8, 0xEE);
    CommandRecord record = Command(7, 3, 8);
    ASSERT_TRUE(Render(1, kPrinter, &record, input.data(), output.data()));
    EXPECT_EQ(record.result1, 7u);
    EXPECT_EQ(record.result2, 3u);
    EXPECT_EQ(record.result3, static_cast<uint32_t>('a' + 'b' + 'c'));
    for (size_t i = 0; i < output.size(); ++i) {
        EXPECT_EQ(output[i], static_cast<uint8_t>(input[i % 3] ^ 0x5A)) << i;
    }
    EXPECT_EQ(record.inputLength, 3u);
    EXPECT_EQ(record.outputCapacity, 8u);
}

// With room for 16 bytes, an input of 40 and an output of 100 are both shortened, and the command
// still succeeds. A caller must therefore read the lengths in its record afterwards to learn how
// much was really exchanged.
TEST_F(ChannelTest, InputAndOutputAreCutToTheDataCapacity) {
    PlaceServer({{u"capacity", u"16"}});
    ASSERT_TRUE(util_StartServer(kPrinter, 1));
    const std::vector<uint8_t> input = Bytes(40);
    std::vector<uint8_t> output(100, 0xEE);
    CommandRecord record = Command(7, 40, 100);
    ASSERT_TRUE(Render(1, kPrinter, &record, input.data(), output.data()));
    EXPECT_EQ(record.inputLength, 16u) << "the caller's record learns the length that was sent";
    EXPECT_EQ(record.result2, 40u) << "the header keeps the length as the caller gave it";
    EXPECT_EQ(record.result3, 136u) << "the server saw the first 16 bytes";
    EXPECT_EQ(record.outputCapacity, 16u);
    for (size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(output[i], static_cast<uint8_t>(input[i] ^ 0x5A)) << i;
    }
    // The output was filled with 0xEE beforehand, so this proves that nothing was written behind
    // the 16 bytes that came back.
    EXPECT_TRUE(std::all_of(output.begin() + 16, output.end(), [](uint8_t b) { return b == 0xEE; }));
}

// A null buffer overrides its length: 4 and 8 count as 0 and the command passes without a data
// memory. As soon as one real buffer comes with a length, the data memory is required and its
// absence fails the command.
TEST_F(ChannelTest, ACommandWithoutInputOrOutputNeedsNoDataMemory) {
    PlaceServer({{u"nodata", u"1"}});
    ASSERT_TRUE(util_StartServer(kPrinter, 1));
    CommandRecord record = Command(5, 4, 8);
    EXPECT_TRUE(Render(1, kPrinter, &record, nullptr, nullptr)) << "lengths without buffers are no data";
    EXPECT_EQ(record.result1, 5u);
    std::vector<uint8_t> output(8);
    // The record is built anew because Render writes results and lengths into it.
    record = Command(5, 0, 8);
    EXPECT_FALSE(Render(1, kPrinter, &record, nullptr, output.data())) << "output needs the data memory";
}

// The sizes a server states must be checked against the memories it really made. In the second
// case 8000 bytes lie below the claimed 100000, so nothing would be cut, but above the 4096 that
// exist, so copying would run past the end.
TEST_F(ChannelTest, MemoriesShorterThanTheServerClaimsFailTheCommand) {
    const struct {
        const char* what;
        std::vector<std::pair<const char16_t*, const char16_t*>> settings;
    } cases[] = {
        {"a header shorter than a CommandHeader", {{u"headerbytes", u"100"}}},
        {"a data capacity beyond the data memory", {{u"capacity", u"4096"}, {u"claim", u"100000"}}},
    };
    for (const auto& c : cases) {
        PlaceServer(c.settings);
        ASSERT_TRUE(util_StartServer(kPrinter, 1)) << c.what;
        const std::vector<uint8_t> input = Bytes(8000);
        std::vector<uint8_t> output(8000);
        CommandRecord record = Command(7, 8000, 8000);
        EXPECT_FALSE(Render(1, kPrinter, &record, input.data(), output.data())) << c.what;
        EXPECT_EQ(record.result1, 0u) << c.what;
        // A running server is not started again, so it has to end before the next case can bring
        // up one with other settings.
        testsupport::EndProcessesNamed(u"dorvosrv.exe");
        // A null key removes the whole section, so the settings of one case do not leak into the
        // next.
        ASSERT_TRUE(
            plat::profile().WritePrivateProfileStringW(u"standin", nullptr, nullptr, kServerSettings));
    }
}

// Render waits in steps of ten seconds and looks after each timeout whether the server still runs.
// The two clocks measure different things: the tick count is simulated and must show the full
// step, while the host's clock shows that nobody really waited.
TEST_F(ChannelTest, AServerThatVanishesEndsTheWait) {
    PlaceServer({{u"answer", u"vanish"}});
    ASSERT_TRUE(util_StartServer(kPrinter, 1));
    const uint32_t ticks = plat::clock().GetTickCount();
    const auto start = std::chrono::steady_clock::now();
    CommandRecord record = Command(7, 0, 0);
    EXPECT_FALSE(Render(1, kPrinter, &record, nullptr, nullptr));
    // Below the ten seconds that a real wait would take, with room for a loaded host.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(9));
    EXPECT_GE(plat::clock().GetTickCount() - ticks, 10000u) << "one wait of ten seconds timed out";
    EXPECT_NE(DebugLog().find("Render: dwWaitResult == WAIT_TIMEOUT"), std::string::npos);
}

// The silent server stays alive, so the total time is what ends the wait here. After 180 steps the
// count is exactly 1800, which is not yet above the limit; step 181 makes it 1810.
TEST_F(ChannelTest, OutsideSession0AnAnswerIsAwaitedFor1800Seconds) {
    PlaceServer({{u"answer", u"silent"}});
    ASSERT_TRUE(util_StartServer(kPrinter, 1));
    const uint32_t ticks = plat::clock().GetTickCount();
    const auto start = std::chrono::steady_clock::now();
    CommandRecord record = Command(7, 0, 0);
    EXPECT_FALSE(Render(1, kPrinter, &record, nullptr, nullptr));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << "not 1800 s for real";
    // 181 waits of ten seconds: the count passes 1800 with the last.
    const uint32_t waited = plat::clock().GetTickCount() - ticks;
    EXPECT_GE(waited, 1810000u);
    // One more step would reach 1820000 ms, so the two bounds together allow exactly 181 waits.
    EXPECT_LT(waited, 1820000u);
    EXPECT_NE(DebugLog().find("Render: dwTotalWaitSeconds > 1800, sessionid=1"), std::string::npos);
    EXPECT_TRUE(util_ServerRunning(kPrinter, 1)) << "the server still runs";
}

// Sets the exit event of the printer's server in session 0 once so many waits have timed out.
class ExitAfterTimeOuts : public testsupport::ForwardingObjects {
  public:
    ExitAfterTimeOuts(plat::Objects* inner, int timeOuts) : ForwardingObjects(inner), left_(timeOuts) {}
    uint32_t WaitForSingleObject(plat::Handle handle, uint32_t milliseconds) override {
        const uint32_t result = inner_->WaitForSingleObject(handle, milliseconds);
        // The counter goes down on timeouts alone, not on waits that succeed, and reaches 0 once,
        // so the event is set a single time.
        if (result == plat::WAIT_TIMEOUT && --left_ == 0) {
            const std::u16string name = ObjectName(UTIL_EXIT_EVENT_PREFIX, kPrinter, 0);
            // The event is opened by its name, as another process would do it, so the server is
            // told to end without a handle from the code under test.
            const plat::Handle exit = inner_->OpenEventW(plat::EVENT_MODIFY_STATE, false, name.c_str());
            EXPECT_NE(exit, nullptr);
            inner_->SetEvent(exit);
            inner_->CloseHandle(exit);
        }
        return result;
    }

  private:
    int left_;
};

// Session 0 has no total limit. After 200 timeouts of ten seconds, 2000 seconds have passed and
// the 1800 of other sessions are well behind; then the wrapper ends the server and Render gives up
// at its next check. The log must show that reason and not the one for the limit.
TEST_F(ChannelTest, InSession0AnAnswerIsAwaitedWhileTheServerRuns) {
    PlaceServer({{u"answer", u"silent"}});
    ASSERT_TRUE(util_StartServer(kPrinter, 0));
    ExitAfterTimeOuts objects(platform().objects, 200);
    Wrap(&plat::Platform::objects, static_cast<plat::Objects*>(&objects));
    const uint32_t ticks = plat::clock().GetTickCount();
    CommandRecord record = Command(7, 0, 0);
    EXPECT_FALSE(Render(0, kPrinter, &record, nullptr, nullptr));
    EXPECT_GE(plat::clock().GetTickCount() - ticks, 2000000u) << "beyond 1800 seconds";
    const std::string log = DebugLog();
    EXPECT_EQ(log.find("dwTotalWaitSeconds"), std::string::npos);
    EXPECT_NE(log.find("Render: dwWaitResult == WAIT_TIMEOUT"), std::string::npos)
        << "it ended with its server";
    Wrap(&plat::Platform::objects, machine().platform().objects);
}

// The server started on demand runs under ONDEMAND_SESSION_ID and not under the caller's session,
// so session 1 still counts as having none. The command is then sent on to it, which is why the
// record carries an answer.
TEST_F(ChannelTest, Command12StartsAServerOnDemandWhenTheSessionHasNone) {
    PlaceServer();
    CommandRecord record = Command(COMMAND_START_SERVER, 0, 0);
    ASSERT_TRUE(util_SendCommandToServer(1, kPrinter, &record, nullptr, nullptr));
    EXPECT_EQ(record.result1, COMMAND_START_SERVER) << "the on-demand server answered";
    EXPECT_TRUE(util_ServerRunning(kPrinter, ONDEMAND_SESSION_ID));
    EXPECT_FALSE(util_ServerRunning(kPrinter, 1));
    EXPECT_NE(DebugLog().find("stand-in print server: printer=VIV Udedu Duvurav(bw), session=98764321"),
              std::string::npos);
    EXPECT_EQ(testsupport::ProcessesNamed(u"dorvosrv.exe").size(), 1u);
}

// The session's own server has priority, even for the command that could start another one.
// Without such a server, any other code fails and leaves the machine without a server process.
TEST_F(ChannelTest, ACommandGoesToTheServerOfItsSession) {
    PlaceServer();
    CommandRecord record = Command(7, 0, 0);
    EXPECT_FALSE(util_SendCommandToServer(1, kPrinter, &record, nullptr, nullptr));
    EXPECT_NE(DebugLog().find("util_SendCommandToServer: sessionid=1, return false"), std::string::npos);
    EXPECT_TRUE(testsupport::ProcessesNamed(u"dorvosrv.exe").empty()) << "only command 12 starts a server";

    ASSERT_TRUE(util_StartServer(kPrinter, 1));
    // The same command that starts a server elsewhere is an ordinary command here, because session
    // 1 already has one.
    record = Command(COMMAND_START_SERVER, 0, 0);
    EXPECT_TRUE(util_SendCommandToServer(1, kPrinter, &record, nullptr, nullptr));
    EXPECT_FALSE(util_ServerRunning(kPrinter, ONDEMAND_SESSION_ID)) << "the session's server answered";
    EXPECT_EQ(testsupport::ProcessesNamed(u"dorvosrv.exe").size(), 1u);
}

// A command line that does not fit is refused and not cut: 48 + 211 is 259 and starts, 48 + 212 is
// 260 and does not. A quote inside the name would end the quoted -p argument early, so such a
// printer is refused as well.
TEST_F(ChannelTest, AServerIsStartedOnlyWithItsWholeCommandLine) {
    PlaceServer();
    // "C:\Program Files\dorvo40\dorvosrv.exe" -p"..." -d1: 48 characters around the printer's name, of
    // the 259 a command line may have.
    const struct {
        std::u16string printer;
        bool started;
    } cases[] = {
        {std::u16string(211, u'p'), true},
        {std::u16string(212, u'p'), false},
        {u"A \"quoted\" name", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(util_StartServer(c.printer.c_str(), 1), c.started) << Utf8(c.printer);
        EXPECT_EQ(util_ServerRunning(c.printer.c_str(), 1), c.started) << Utf8(c.printer);
        testsupport::EndProcessesNamed(u"dorvosrv.exe");
    }
}

// True means that a server is running after the call, whether or not this call started it, so
// callers may ask again without ending up with two.
TEST_F(ChannelTest, ARunningServerIsNotStartedAgain) {
    EXPECT_FALSE(util_StartServer(kPrinter, 1)) << "no program in the install folder";
    PlaceServer();
    ASSERT_TRUE(util_StartServer(kPrinter, 1));
    ASSERT_TRUE(util_StartServer(kPrinter, 1));
    EXPECT_EQ(testsupport::ProcessesNamed(u"dorvosrv.exe").size(), 1u);
}

// Adds users in several sessions and a control block for each session that gets an entry. No
// server process is started, because finding a job's session needs just the blocks.
class JobSessionTest : public ChannelTest {
  protected:
    // A terminal server with Anna in session 1 and Bert in session 2 (session 0 has nobody).
    void MakeTerminalServer() {
        SetMachineConfig(u"machine", u"producttype", u"server");
        SetMachineConfig(u"machine", u"terminalservices", u"1");
        // The part before the comma is the user's name; leaving it empty makes a session that
        // nobody is logged on to.
        SetMachineConfig(u"sessions", u"0", u",connected");
        SetMachineConfig(u"sessions", u"1", u"Anna,active");
        SetMachineConfig(u"sessions", u"2", u"Bert,active");
    }
    // Registers a document of our printer handle in the control block of the session's server.
    void Entry(uint32_t session, uint32_t stamp, const char16_t* document) {
        // Looking up an unknown session inserts a null pointer, which marks that its memory has
        // not been made yet. Later entries of the session reuse the same block.
        ControlBlock* block = blocks_[session];
        if (block == nullptr) {
            block = blocks_[session] = ServeControl(session);
            block->signature = CONTROL_BLOCK_SIGNATURE;
        }
        util_PutControlEntry(block, printer_, session, stamp, document);
    }

    std::map<uint32_t, ControlBlock*> blocks_;
};

// The entry in session 0 matches stamp, printer and document, and the account is SYSTEM, yet the
// console's session 1 is the answer: the blocks have no say on a workstation.
TEST_F(JobSessionTest, AWorkstationServesOnlyTheConsolesSession) {
    SetMachineConfig(u"sessions", u"1", u"Bert,active");
    SetMachineConfig(u"sessions", u"console", u"1");
    Entry(0, 100, u"report");
    EXPECT_EQ(util_FindJobSession(100, printer_, u"report", u"SYSTEM"), 1u);
}

// The entry points to session 2 and is ignored, since Anna's own session is known. User names
// match in any letter case, and an unknown user falls back to session 0.
TEST_F(JobSessionTest, AUserFindsTheSessionOfThatUserWithoutTheControlBlocks) {
    MakeTerminalServer();
    Entry(2, 100, u"report");
    EXPECT_EQ(util_FindJobSession(100, printer_, u"report", u"aNNA"), 1u);
    EXPECT_EQ(util_FindJobSession(100, printer_, u"report", u"Cleo"), 0u) << "the first listed session";
}

// From each session's block comes its nearest entry, and normally the oldest of these wins. A
// newer one wins if it carries the document's name and the older one is at most 15000 below the
// job's stamp: from 20000, a stamp of 5000 is 15000 below and yields to the name, while 4999 is
// 15001 below and still wins.
TEST_F(JobSessionTest, TheSystemAccountsJobIsFoundInTheControlBlocks) {
    MakeTerminalServer();
    const struct {
        const char* what;
        std::vector<std::tuple<uint32_t, uint32_t, const char16_t*>> entries;  // session, stamp, document
        const char16_t* document;
        uint32_t session;
    } cases[] = {
        {"no entry", {}, u"report", 0},
        {"one entry", {{2, 900, u"other"}}, u"report", 2},
        {"the older of two near ones", {{1, 19995, u"x"}, {2, 19990, u"y"}}, u"report", 2},
        {"the newer one with the document's name", {{1, 19995, u"report"}, {2, 19990, u"y"}}, u"report", 1},
        {"names compare with letter case", {{1, 19995, u"REPORT"}, {2, 19990, u"y"}}, u"report", 2},
        {"no name given: the older", {{1, 19995, u"report"}, {2, 19990, u"y"}}, u"", 2},
        {"an older one more than 15000 below", {{1, 19995, u"report"}, {2, 4999, u"y"}}, u"report", 2},
        {"an older one 15000 below", {{1, 19995, u"report"}, {2, 5000, u"y"}}, u"report", 1},
    };
    for (const auto& c : cases) {
        // The memories stay in place between cases, so they are emptied here and not made again. A
        // session used earlier then has a valid block without entries.
        for (auto& [session, block] : blocks_) {
            *block = ControlBlock{};
            block->signature = CONTROL_BLOCK_SIGNATURE;
        }
        for (const auto& [session, stamp, document] : c.entries) {
            Entry(session, stamp, document);
        }
        EXPECT_EQ(util_FindJobSession(20000, printer_, c.document, u"system"), c.session) << c.what;
    }
}
