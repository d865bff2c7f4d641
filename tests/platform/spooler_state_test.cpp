// The simulated spooler's stored state: its files, what a process keeps of them between calls, and the
// lock that the machine's processes take around them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/constants.h"
#include "platform/platform.h"
#include "platform/sim/encoding.h"
#include "platform/sim/host_fs.h"
#include "platform/sim/machine.h"
#include "platform/sim/spooler_state.h"
#include "tests/support/sim_machine_test.h"

namespace {

using testsupport::Utf8;

// Each file here lies directly in the state folder, and the helpers below loop over this list to
// read, compare and stat the whole state. The lock file lies in the same folder but is left out,
// so taking the lock never counts as a change of state.
constexpr const char* kStateFiles[] = {"monitors.ini", "drivers.ini", "printers.ini", "forms.ini",
                                       "users.ini"};

// The names of the printers that a spooler lists, in its order; none when the listing fails.
std::vector<std::u16string> PrinterNames(plat::Spooler& spooler) {
    uint32_t needed = 0;
    uint32_t returned = 0;
    // With no buffer the call is expected to fail and leave the required size in needed; success
    // means that there is nothing to list. When it fails for another reason, such as a held lock,
    // the second call meets the same obstacle, and its error code is what a test reads after the
    // empty result.
    if (spooler.EnumPrintersW(plat::PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned)) {
        return {};
    }
    // Elements of eight bytes give the alignment that the structures' pointers need. The division
    // rounds down, so one more is added: 20 bytes needed gives 3 elements, or 24 bytes, and 0
    // still gives one.
    std::vector<uint64_t> buffer(needed / 8 + 1);
    if (!spooler.EnumPrintersW(plat::PRINTER_ENUM_LOCAL, nullptr, 2,
                               reinterpret_cast<uint8_t*>(buffer.data()), needed, &needed, &returned)) {
        return {};
    }
    std::vector<std::u16string> names;
    for (uint32_t i = 0; i < returned; ++i) {
        // The structures are only views into the buffer, so each name is copied before the buffer
        // goes away with this function.
        names.emplace_back(reinterpret_cast<const plat::PRINTER_INFO_2W*>(buffer.data())[i].pPrinterName);
    }
    return names;
}

// The spooler is a parameter so that a test can add through a second machine object's spooler as
// well as its own. The strings come by value because the structure takes pointers to writable
// text, and they outlive the call that reads them.
bool AddPrinter(plat::Spooler& spooler, std::u16string name, std::u16string driver) {
    std::u16string port = u"LPT1:";
    std::u16string processor = u"WinPrint";
    plat::PRINTER_INFO_2W info{};
    info.pPrinterName = name.data();
    info.pPortName = port.data();
    info.pDriverName = driver.data();
    info.pPrintProcessor = processor.data();
    const plat::Handle printer = spooler.AddPrinterW(nullptr, 2, reinterpret_cast<uint8_t*>(&info));
    return printer != nullptr && spooler.ClosePrinter(printer);
}

// Opening with no printer name gives a handle to the print server itself, which is what forms are
// added through. Sizes are in thousandths of a millimetre: the form is 64 mm square, with margins
// of 1 mm at the sides and 2 mm at top and bottom.
bool AddForm(const std::u16string& name) {
    plat::Handle server = nullptr;
    if (!plat::spooler().OpenPrinterW(nullptr, &server, nullptr)) {
        return false;
    }
    std::u16string text = name;
    plat::FORM_INFO_1W form{plat::FORM_USER, text.data(), {64000, 64000}, {1000, 2000, 63000, 62000}};
    const bool added = plat::spooler().AddFormW(server, 1, reinterpret_cast<uint8_t*>(&form));
    // Closing the handle may change the last error, so the code that AddFormW left is saved first
    // and put back afterwards. Tests check it right after this function returns.
    const uint32_t error = plat::GetLastError();
    plat::spooler().ClosePrinter(server);
    plat::SetLastError(error);
    return added;
}

// Another process of the machine that holds the spooler's lock (shared or exclusive) from its start
// until it is killed, or for a while when it is given one.
class LockHolder {
  public:
    // Returns only after the child has reported through the pipe that it owns the lock, so a test
    // can rely on the lock being taken from the next statement on. A holdFor of zero means no time
    // limit. The folder of the lock file must exist already, since open creates only the file.
    LockHolder(const std::string& lockFile, bool exclusive,
               std::chrono::milliseconds holdFor = std::chrono::milliseconds::zero()) {
        int ready[2];
        if (pipe(ready) != 0) {
            ADD_FAILURE() << "no pipe";
            return;
        }
        // If fork fails, pid_ stays negative: the read below then meets the end of the pipe, the
        // expectation reports it, and End has nothing to kill.
        pid_ = fork();
        if (pid_ == 0) {
            // The child opens the file for itself because flock belongs to the open file
            // description; one inherited from the parent would share the parent's lock instead of
            // competing with it. The descriptor is never closed, so the lock lasts exactly as long
            // as the process.
            const int fd = open(lockFile.c_str(), O_RDWR | O_CREAT, 0644);
            if (fd < 0 || flock(fd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
                // _exit skips the exit handlers and the buffered output that the child copied from
                // the test process, which would otherwise run or be printed twice.
                _exit(1);
            }
            const char byte = 1;
            if (write(ready[1], &byte, 1) != 1) {
                _exit(1);
            }
            if (holdFor.count() > 0) {
                // usleep takes microseconds, so 100 ms becomes 100000. The exit that follows is
                // what releases the lock.
                usleep(static_cast<useconds_t>(holdFor.count() * 1000));
                _exit(0);
            }
            while (true) {
                pause();
            }
        }
        // The parent has to drop its own writing end before it reads. Otherwise a child that exits
        // without the lock would leave the read waiting forever instead of returning 0 bytes.
        close(ready[1]);
        char byte = 0;
        EXPECT_EQ(read(ready[0], &byte, 1), 1) << "the holder did not take the lock";
        close(ready[0]);
    }
    ~LockHolder() { End(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Kills the holder if it still runs, and waits for it.
    void End() {
        // The check matters because kill with -1 would signal every process the user may signal.
        // Resetting pid_ lets a test call End early and the destructor call it again. A timed
        // holder that has already exited keeps its process id until waitpid, so the signal cannot
        // reach a stranger, and once waitpid returns the lock is free.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

  private:
    pid_t pid_ = -1;
};

// The bound of the lock's waits for one test.
class LockWait {
  public:
    // The old bound is read in the initializer, before the body replaces it. The destructor puts
    // it back even when a failed ASSERT leaves the test early, so the next test does not inherit a
    // short wait.
    explicit LockWait(std::chrono::milliseconds wait) : before_(plat::sim::HostLockWait()) {
        plat::sim::SetHostLockWait(wait);
    }
    ~LockWait() { plat::sim::SetHostLockWait(before_); }

  private:
    std::chrono::milliseconds before_;
};

// The text with the first from in it replaced by to.
std::string WithReplaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The pieces in which a process reads printers.ini, for one test.
class ReadPiece {
  public:
    explicit ReadPiece(size_t bytes) { plat::sim::SetSpoolerReadPiece(bytes); }
    ~ReadPiece() { plat::sim::SetSpoolerReadPiece(64 * 1024); }
    ReadPiece(const ReadPiece&) = delete;
    ReadPiece& operator=(const ReadPiece&) = delete;
};

// Tests look at the state in two ways: StateFiles gives the raw bytes, for showing that nothing
// was written, while Load and Saved compare what the bytes mean, whatever format they were read
// from.
class SpoolerStateTest : public testsupport::SimMachineTest {
  protected:
    std::string StateFolder() const { return machineFolder() + "/spooler"; }
    std::string StatePath(const std::string& name) const { return StateFolder() + "/" + name; }

    std::map<std::string, std::string> StateFiles() const {
        std::map<std::string, std::string> files;
        for (const char* name : kStateFiles) {
            // Indexing creates the entry before the read, and the read's result is ignored. The
            // map therefore has all the names even when one cannot be read, as when a folder
            // stands in a file's place.
            plat::sim::ReadHostFile(StatePath(name), &files[name]);
        }
        return files;
    }
    std::string DebugLog() const {
        std::string log;
        plat::sim::ReadHostFile(machineFolder() + "/debug.log", &log);
        return log;
    }
    // Reads the files directly rather than through the spooler's calls. A failure marks the test
    // as failed but still returns the state object, so later checks may fail as a consequence.
    plat::sim::SpoolerState Load() {
        plat::sim::SpoolerState state;
        std::string error;
        EXPECT_TRUE(plat::sim::LoadSpoolerState(machine(), &state, &error)) << error;
        return state;
    }
    // The files a state is saved as, on a machine of their own: two states that save alike mean the same.
    std::map<std::string, std::string> Saved(const plat::sim::SpoolerState& state) {
        // The second machine is opened on first use and kept for the rest of the test. Its folder
        // lies beside the tested one, so saving there leaves the files under test untouched, and
        // each save replaces the one before.
        if (other_ == nullptr) {
            std::string error;
            other_ = plat::sim::Machine::Open(machineFolder() + "-saved", &error);
            EXPECT_NE(other_, nullptr) << error;
        }
        std::string error;
        EXPECT_TRUE(plat::sim::SaveSpoolerState(*other_, state, &error)) << error;
        std::map<std::string, std::string> files;
        for (const char* name : kStateFiles) {
            plat::sim::ReadHostFile(other_->folder() + "/spooler/" + name, &files[name]);
        }
        return files;
    }

    // Something in every file: a monitor, a driver, two printers, a form with quotes and a backslash,
    // the default printer, a user's own device mode and a printer the user may not administer.
    void RichScene() {
        // The monitor brings the port and the next call the driver that the printers name, so both
        // come before them.
        RegisterPortMonitor(u"dorvo port", u"dorvomon.dll", {u"dorvoprint"});
        AddTestDriver(u"dorvo1", u"dorvo1.gpd");
        AddTestPrinter(u"Druck\u00e9r \u0416", u"dorvo1", u"dorvoprint");
        AddTestPrinter(u"Second", u"dorvo1");
        ASSERT_TRUE(AddForm(u"Square \"64\" \\ mm")) << plat::GetLastError();
        plat::Handle second = nullptr;
        ASSERT_TRUE(plat::spooler().OpenPrinterW(u"Second", &second, nullptr));
        // 1024 elements of eight bytes are the 8192 bytes passed below. Level 9 asks for the
        // device mode of the calling user, not the printer's global one.
        std::vector<uint64_t> buffer(1024);
        uint32_t needed = 0;
        ASSERT_TRUE(
            plat::spooler().GetPrinterW(second, 9, reinterpret_cast<uint8_t*>(buffer.data()), 8192, &needed));
        plat::spooler().ClosePrinter(second);
        // The lock covers both the load and the save. Without it, a change that another process
        // made between the two would be overwritten by the older copy.
        const plat::sim::SpoolerLock lock(machine());
        ASSERT_TRUE(lock.held());
        plat::sim::SpoolerState state = Load();
        // The denial is put straight into the stored state, as a pair of printer name and account
        // name.
        state.denials.push_back(plat::sim::SpoolerDenial{u"Second", machine().AccountName()});
        std::string error;
        ASSERT_TRUE(plat::sim::SaveSpoolerState(machine(), state, &error)) << error;
    }

  private:
    std::unique_ptr<plat::sim::Machine> other_;
};

// ---- the files ----

TEST_F(SpoolerStateTest, EveryTruncationOfAStateFileIsRefusedOrMeansTheSame) {
    RichScene();
    const std::map<std::string, std::string> files = StateFiles();
    const std::map<std::string, std::string> whole = Saved(Load());
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        // Makes sure that there is something to cut, and keeps the subtraction of 2 further down
        // from wrapping around for a tiny file.
        ASSERT_GT(bytes.size(), 40u);
        size_t refused = 0;
        // Tries every shorter length, from the empty file to one byte less than the whole. For a
        // file of 100 bytes that is 100 cuts, of which at least 98 must be refused; the two that
        // may pass are those of 98 and 99 bytes, which lose only the final line feed or the
        // carriage return with it.
        for (size_t length = 0; length < bytes.size(); ++length) {
            ASSERT_TRUE(plat::sim::WriteHostFileAtomic(StatePath(name), bytes.substr(0, length)));
            plat::sim::SpoolerState cut;
            std::string error;
            if (!plat::sim::LoadSpoolerState(machine(), &cut, &error)) {
                EXPECT_EQ(error, "spooler/" + name + " was cut short: its closing line is missing") << length;
                ++refused;
                continue;
            }
            EXPECT_EQ(Saved(cut), whole) << "cut to " << length << " of " << bytes.size() << " bytes";
        }
        // Only the closing line's own line end can go without notice.
        EXPECT_GE(refused, bytes.size() - 2);
        // Puts the whole file back, so that the next round has one damaged file only and the error
        // names the right one.
        ASSERT_TRUE(plat::sim::WriteHostFileAtomic(StatePath(name), bytes));
    }
}

TEST_F(SpoolerStateTest, StateOfTheEarlierFormatStillOpensAndTheNextChangeRewritesIt) {
    // The files of a machine made by the earlier code: a user's default printer with letters beyond
    // ASCII, a denied printer with the user's own device mode, a monitor and a form.
    ASSERT_TRUE(plat::sim::MakeHostFolders(StateFolder()));
    for (const char* name : kStateFiles) {
        std::string bytes;
        ASSERT_TRUE(
            plat::sim::ReadHostFile(std::string(SPOOLER_TEST_DATA) + "/spooler-format-1/" + name, &bytes));
        // The stored samples must still begin with the UTF-8 byte order mark. If a tool had
        // stripped it, the test would no longer show that such files can be read.
        ASSERT_EQ(bytes.compare(0, 3, "\xEF\xBB\xBF"), 0) << name;
        ASSERT_TRUE(plat::sim::WriteHostFileAtomic(StatePath(name), bytes));
    }

    EXPECT_EQ(PrinterNames(plat::spooler()),
              (std::vector<std::u16string>{u"Druck\u00e9r \u0416", u"Second"}));
    char16_t name[64] = {};
    uint32_t size = 64;
    ASSERT_TRUE(plat::spooler().GetDefaultPrinterW(name, &size));
    EXPECT_EQ(std::u16string(name), u"Druck\u00e9r \u0416");
    plat::PRINTER_DEFAULTSW full{nullptr, nullptr, plat::PRINTER_ALL_ACCESS};
    plat::Handle handle = nullptr;
    // Asking for full access is what makes the stored denial visible.
    EXPECT_FALSE(plat::spooler().OpenPrinterW(u"Second", &handle, &full));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_ACCESS_DENIED);
    // The name differs from the stored form's only in the case of its letters. The refusal shows
    // that the quotes and the backslash were read back correctly and that form names are compared
    // without regard to case.
    EXPECT_FALSE(AddForm(u"square \"64\" \\ MM"));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_FILE_EXISTS);
    const plat::sim::SpoolerState before = Load();
    ASSERT_EQ(before.monitors.size(), 2u);
    EXPECT_EQ(before.monitors[1].ports, std::vector<std::u16string>{u"dorvoprint"});
    ASSERT_EQ(before.userDevModes.size(), 1u);
    EXPECT_EQ(before.userDevModes[0].devMode, before.printers[1].devMode);
    EXPECT_EQ(before.nextPrinterId, 3u);

    // A change writes every file in the present format, and what they hold stays.
    ASSERT_TRUE(plat::spooler().SetDefaultPrinterW(u"Second"));
    // The change concerns only the default printer, yet all the files must carry the new heading,
    // whose length with its line end is 27 characters. With files already in the present format, a
    // call rewrites only what it altered, as a later test checks.
    for (const auto& [file, bytes] : StateFiles()) {
        EXPECT_EQ(bytes.compare(0, 27, "; spooler state, format 2\r\n"), 0) << file;
    }
    // Expected is the state read from the old files with the one change applied by hand, so
    // anything lost or altered in the rewriting shows as a difference. Each Saved call returns its
    // own copy of the files, so the order of the two does not matter.
    plat::sim::SpoolerState expected = before;
    expected.users[0].defaultPrinter = u"Second";
    EXPECT_EQ(Saved(Load()), Saved(expected));
}

// One way to spoil a state file: apply receives the full path of file, and reason is the text that
// must follow the file's name in the debug log. The name becomes part of the test's name, so it
// may hold only letters, digits and underscores.
struct Damage {
    const char* name;
    const char* file;
    std::function<void(const std::string& path)> apply;
    const char* reason;
};

// The fixture already derives from the test base class, so only the parameter interface is added;
// TestWithParam would bring in that base a second time.
class DamagedStateTest : public SpoolerStateTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedStateTest, IsRefusedWithItsReasonAndKept) {
    const Damage& damage = GetParam();
    RichScene();
    damage.apply(StatePath(damage.file));
    // Taken after the damage, so the comparison below shows that neither the failed listing nor
    // the failed addition replaced or repaired what was left.
    const std::map<std::string, std::string> files = StateFiles();

    uint32_t needed = 0;
    uint32_t returned = 0;
    EXPECT_FALSE(
        plat::spooler().EnumPrintersW(plat::PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned));
    EXPECT_EQ(plat::GetLastError(), 13u);
    EXPECT_FALSE(AddPrinter(plat::spooler(), u"Third", u"dorvo1"));
    EXPECT_EQ(plat::GetLastError(), 13u);
    EXPECT_EQ(StateFiles(), files);
    EXPECT_NE(DebugLog().find(std::string("spooler: spooler/") + damage.file + " " + damage.reason),
              std::string::npos)
        << DebugLog();
}

INSTANTIATE_TEST_SUITE_P(Spooler, DamagedStateTest,
                         ::testing::Values(Damage{"CutInTheMiddle", "printers.ini",
                                                  [](const std::string& path) {
                                                      std::string bytes;
                                                      ASSERT_TRUE(plat::sim::ReadHostFile(path, &bytes));
                                                      // Half of the file keeps its heading but loses its
                                                      // closing line, which is how the loader notices the
                                                      // cut.
                                                      ASSERT_TRUE(plat::sim::WriteHostFileAtomic(
                                                          path, bytes.substr(0, bytes.size() / 2)));
                                                  },
                                                  "was cut short"},
                                           Damage{"Empty", "drivers.ini",
                                                  [](const std::string& path) {
                                                      ASSERT_TRUE(plat::sim::WriteHostFileAtomic(path, ""));
                                                  },
                                                  "was cut short"},
                                           Damage{"ADeviceModeThatIsNotHexadecimal", "printers.ini",
                                                  [](const std::string& path) {
                                                      std::string bytes;
                                                      ASSERT_TRUE(plat::sim::ReadHostFile(path, &bytes));
                                                      const size_t at = bytes.find("devmode=\"");
                                                      ASSERT_NE(at, std::string::npos);
                                                      // The text searched for is 9 characters long, so at
                                                      // + 9 is the first digit and at + 10 the second. The
                                                      // file's length and closing line stay as they were,
                                                      // so the refusal has to come from the digits
                                                      // themselves.
                                                      bytes[at + 10] = 'g';  // the second digit of a pair
                                                      ASSERT_TRUE(
                                                          plat::sim::WriteHostFileAtomic(path, bytes));
                                                  },
                                                  "[printer.1] devmode is not hexadecimal"},
                                           Damage{"AFolder", "users.ini",
                                                  [](const std::string& path) {
                                                      // The file has to go first, because a folder cannot
                                                      // be made at a path that a file occupies.
                                                      ASSERT_TRUE(std::filesystem::remove(path));
                                                      ASSERT_TRUE(plat::sim::MakeHostFolders(path));
                                                  },
                                                  "is not a file"}),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                             return std::string(info.param.name);
                         });

// A process reads a printer's record only when a call reaches it: what it reads then is what a whole load
// reads, however the file was written by hand.
TEST_F(SpoolerStateTest, ARecordReadWhenReachedIsWhatAWholeLoadReads) {
    RichScene();
    std::string written;
    ASSERT_TRUE(plat::sim::ReadHostFile(StatePath("printers.ini"), &written));
    const auto replaced = [&](const std::string& from, const std::string& to) {
        return WithReplaced(written, from, to);
    };
    // The last printer's device mode first and its id and name last, their names in capitals.
    std::string reordered = replaced("id=\"2\"\r\nname=\"Second\"\r\n", "");
    const size_t devMode = reordered.find("devmode=", reordered.find("[printer.2]"));
    const std::string devModeLine = reordered.substr(devMode, reordered.find("\r\n", devMode) + 2 - devMode);
    reordered.erase(devMode, devModeLine.size());
    reordered.insert(reordered.find("; end of"), "ID=\"2\"\r\nNAME=\"Second\"\r\n");
    reordered.insert(reordered.find("[printer.2]\r\n") + 13, devModeLine);
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"as written", written},
        {"a header with blanks and another letter case", replaced("[printer.2]\r\n", " \t[PRINTER.2] \r\n")},
        {"keys in another order", reordered},
        {"lines ended by CR alone", replaced("\r\n[printer.2]\r\nid=\"2\"\r\n", "\r[printer.2]\rid=\"2\"\r")},
        {"a key before the first section and a line that is no key",
         replaced("[state]", "port=\"COM1:\"\r\n[state]\r\nnot a key")},
        {"a section's name again after the closing line", written + "[state]\r\nnextid=\"9\"\r\n"},
    };
    const std::map<std::string, std::string> original = Saved(Load());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(plat::sim::WriteHostFileAtomic(StatePath("printers.ini"), c.text));
        const std::map<std::string, std::string> whole = Saved(Load());
        EXPECT_EQ(whole, original);
        // The file is read in pieces: lines fall across them in every way.
        for (const size_t piece : {1, 2, 3, 7, 64, 65536}) {
            SCOPED_TRACE("pieces of " + std::to_string(piece));
            const ReadPiece pieces(piece);
            plat::sim::SpoolerStore store(machine());
            std::string error;
            ASSERT_EQ(store.Open(false, &error), plat::sim::SpoolerStore::Opened::kOk) << error;
            ASSERT_EQ(store.state().printers.size(), 2u);
            // The second first, then the first in a later call.
            ASSERT_TRUE(store.ReadRecord(store.state().printers[1], &error)) << error;
            store.Close();
            ASSERT_EQ(store.Open(false, &error), plat::sim::SpoolerStore::Opened::kOk) << error;
            ASSERT_TRUE(store.ReadRecord(store.state().printers[0], &error)) << error;
            EXPECT_EQ(Saved(store.state()), whole);
            store.Close();
            // A change reads the whole file again, and saves what it read.
            ASSERT_EQ(store.Open(true, &error), plat::sim::SpoolerStore::Opened::kOk) << error;
            store.Change().nextPrinterId += 1;
            ASSERT_TRUE(store.Save(&error)) << error;
            store.Close();
            plat::sim::SpoolerState expected = Load();
            expected.nextPrinterId -= 1;
            EXPECT_EQ(Saved(expected), whole);
            ASSERT_TRUE(plat::sim::WriteHostFileAtomic(StatePath("printers.ini"), c.text));
        }
    }
}

// A process that reads printers.ini in pieces refuses every cut of it that a whole load refuses, and reads
// what a whole load reads of every other.
TEST_F(SpoolerStateTest, EveryTruncationOfThePrintersIsRefusedOrMeansTheSameInPieces) {
    RichScene();
    std::string bytes;
    ASSERT_TRUE(plat::sim::ReadHostFile(StatePath("printers.ini"), &bytes));
    const ReadPiece pieces(5);
    for (size_t length = 0; length <= bytes.size(); ++length) {
        ASSERT_TRUE(plat::sim::WriteHostFileAtomic(StatePath("printers.ini"), bytes.substr(0, length)));
        plat::sim::SpoolerState whole;
        std::string wholeError;
        const bool loaded = plat::sim::LoadSpoolerState(machine(), &whole, &wholeError);
        plat::sim::SpoolerStore store(machine());
        std::string error;
        const plat::sim::SpoolerStore::Opened opened = store.Open(false, &error);
        if (!loaded) {
            EXPECT_EQ(opened, plat::sim::SpoolerStore::Opened::kDamaged) << length;
            EXPECT_EQ(error, wholeError) << length;
            continue;
        }
        ASSERT_EQ(opened, plat::sim::SpoolerStore::Opened::kOk) << length << ": " << error;
        ASSERT_TRUE(store.ReadRecords(&error)) << length << ": " << error;
        EXPECT_EQ(Saved(store.state()), Saved(whole)) << "cut to " << length;
        store.Close();
    }
}

// What a process reads of every printer when it reads printers.ini in pieces (the id, the name, the state's
// next id) is checked as a whole load checks it, with the same reason: ids tell printers apart for the life
// of a handle, and a section whose name came before has the keys of the first section of that name.
TEST_F(SpoolerStateTest, FaultsOfThePrintersHeadsAreRefusedAsByAWholeLoad) {
    RichScene();
    std::string written;
    ASSERT_TRUE(plat::sim::ReadHostFile(StatePath("printers.ini"), &written));
    const auto replaced = [&](const std::string& from, const std::string& to) {
        return WithReplaced(written, from, to);
    };
    const struct {
        const char* name;
        std::string text;
        const char* reason;
    } cases[] = {
        {"two printers with one id", replaced("id=\"2\"", "id=\"1\""),
         "spooler/printers.ini: two printers have the id 1"},
        {"a printer without a name", replaced("name=\"Second\"", "nom=\"Second\""),
         "spooler/printers.ini [printer.2] name is missing"},
        {"a state's name again, as a printer", written + "[STATE]\r\nid=\"7\"\r\nname=\"Ghost\"\r\n",
         "spooler/printers.ini [STATE] id is not a number in range"},
        {"a next id out of range", replaced("nextid=\"3\"", "nextid=\"x3\""),
         "spooler/printers.ini [state] nextid is not a number in range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(plat::sim::WriteHostFileAtomic(StatePath("printers.ini"), c.text));
        plat::sim::SpoolerState state;
        std::string error;
        EXPECT_FALSE(plat::sim::LoadSpoolerState(machine(), &state, &error));
        EXPECT_EQ(error, c.reason);
        plat::sim::SpoolerStore store(machine());
        error.clear();
        EXPECT_EQ(store.Open(false, &error), plat::sim::SpoolerStore::Opened::kDamaged);
        EXPECT_EQ(error, c.reason);
    }
    plat::Handle handle = nullptr;
    EXPECT_FALSE(plat::spooler().OpenPrinterW(u"Second", &handle, nullptr));
    EXPECT_EQ(plat::GetLastError(), 13u);
}

// A record that makes no sense is refused by the calls that reach it and by every change; the other
// printers stay usable, and nothing is written over it.
TEST_F(SpoolerStateTest, ADamagedRecordIsRefusedWhereverItIsReached) {
    RichScene();
    std::string bytes;
    ASSERT_TRUE(plat::sim::ReadHostFile(StatePath("printers.ini"), &bytes));
    const size_t at = bytes.find("devmode=\"", bytes.find("[printer.2]"));
    ASSERT_NE(at, std::string::npos);
    bytes[at + 10] = 'g';
    ASSERT_TRUE(plat::sim::WriteHostFileAtomic(StatePath("printers.ini"), bytes));
    const std::map<std::string, std::string> files = StateFiles();
    const std::string reason = "spooler: spooler/printers.ini [printer.2] devmode is not hexadecimal";

    plat::Handle first = nullptr;
    ASSERT_TRUE(plat::spooler().OpenPrinterW(u"Druck\u00e9r \u0416", &first, nullptr))
        << plat::GetLastError();
    uint32_t needed = 0;
    plat::spooler().GetPrinterW(first, 2, nullptr, 0, &needed);
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(DebugLog().find(reason), std::string::npos) << DebugLog();

    plat::Handle second = nullptr;
    EXPECT_FALSE(plat::spooler().OpenPrinterW(u"Second", &second, nullptr));
    EXPECT_EQ(plat::GetLastError(), 13u);
    EXPECT_NE(DebugLog().find(reason), std::string::npos) << DebugLog();
    uint32_t returned = 0;
    EXPECT_FALSE(
        plat::spooler().EnumPrintersW(plat::PRINTER_ENUM_LOCAL, nullptr, 2, nullptr, 0, &needed, &returned));
    EXPECT_EQ(plat::GetLastError(), 13u);
    EXPECT_FALSE(AddForm(u"Square"));
    EXPECT_EQ(plat::GetLastError(), 13u);
    EXPECT_FALSE(plat::spooler().SetDefaultPrinterW(u"Druck\u00e9r \u0416"));
    EXPECT_EQ(plat::GetLastError(), 13u);
    EXPECT_EQ(StateFiles(), files);
    plat::spooler().ClosePrinter(first);
}

// The index finds what a scan of the printers finds: the first printer of a name in any letter case, the
// printer of an id, nothing for a name or id that no printer has.
TEST(SpoolerPrinterIndexTest, FindsWhatAScanFinds) {
    plat::sim::SpoolerState indexed;
    for (uint64_t i = 0; i < 300; ++i) {
        plat::sim::SpoolerPrinter printer;
        printer.id = i * 7 + 1;
        const std::string number = std::to_string(i % 250);  // the last 50 names are taken already
        printer.name =
            (i % 3 == 0 ? u"Druck\u00e9r " : u"printer ") + std::u16string(number.begin(), number.end());
        indexed.printers.push_back(printer);
    }
    indexed.BuildIndex();
    const plat::sim::SpoolerState scanned = indexed;  // a copy has no index
    ASSERT_TRUE(indexed.printerIndex.built());
    ASSERT_FALSE(scanned.printerIndex.built());
    std::vector<std::u16string> names;
    for (const plat::sim::SpoolerPrinter& printer : indexed.printers) {
        names.push_back(printer.name);
        std::u16string upper = printer.name;
        for (char16_t& c : upper) {
            c = plat::sim::FoldCase(c);
        }
        names.push_back(upper);
        names.push_back(printer.name + u"x");
    }
    names.push_back(u"");
    for (const std::u16string& name : names) {
        const plat::sim::SpoolerPrinter* a = indexed.FindPrinter(name);
        const plat::sim::SpoolerPrinter* b = scanned.FindPrinter(name);
        ASSERT_EQ(a == nullptr, b == nullptr) << Utf8(name);
        if (a != nullptr) {
            EXPECT_EQ(a - indexed.printers.data(), b - scanned.printers.data()) << Utf8(name);
        }
    }
    for (uint64_t id = 0; id < 2200; ++id) {
        const plat::sim::SpoolerPrinter* a = indexed.FindPrinterById(id);
        const plat::sim::SpoolerPrinter* b = scanned.FindPrinterById(id);
        ASSERT_EQ(a == nullptr, b == nullptr) << id;
        if (a != nullptr) {
            EXPECT_EQ(a - indexed.printers.data(), b - scanned.printers.data()) << id;
        }
    }
}

// ---- what a process keeps ----

TEST_F(SpoolerStateTest, WhatOtherProcessesChangeIsSeen) {
    AddTestDriver(u"dorvo1", u"dorvo1.gpd");
    AddTestPrinter(u"One", u"dorvo1");
    std::string error;
    // A second machine object on the same folder plays the other process: it has its own spooler
    // object and shares only the files with ours.
    const std::unique_ptr<plat::sim::Machine> other = plat::sim::Machine::Open(machineFolder(), &error);
    ASSERT_NE(other, nullptr) << error;
    plat::Spooler& theirs = *other->platform().spooler;
    // This listing makes our spooler read the state before the other one changes it. Without it,
    // the next listing would be a first read and could not reveal a stale copy.
    EXPECT_EQ(PrinterNames(plat::spooler()), std::vector<std::u16string>{u"One"});

    ASSERT_TRUE(AddPrinter(theirs, u"Two", u"dorvo1")) << plat::GetLastError();
    EXPECT_EQ(PrinterNames(plat::spooler()), (std::vector<std::u16string>{u"One", u"Two"}));
    plat::Handle one = nullptr;
    // This handle is opened before the printer is deleted through our side, and it stays open
    // across the deletion.
    ASSERT_TRUE(theirs.OpenPrinterW(u"One", &one, nullptr));
    plat::PRINTER_DEFAULTSW full{nullptr, nullptr, plat::PRINTER_ALL_ACCESS};
    plat::Handle ours = nullptr;
    ASSERT_TRUE(plat::spooler().OpenPrinterW(u"One", &ours, &full));
    ASSERT_TRUE(plat::spooler().DeletePrinter(ours));
    plat::spooler().ClosePrinter(ours);
    uint32_t needed = 0;
    // The call passes no buffer, so a spooler that still believed in the printer would complain
    // about the size. The error must be that of a name that no longer exists.
    EXPECT_FALSE(theirs.GetPrinterW(one, 2, nullptr, 0, &needed));
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_INVALID_PRINTER_NAME);
    theirs.ClosePrinter(one);
    EXPECT_EQ(PrinterNames(theirs), std::vector<std::u16string>{u"Two"});

    // The state folder taken away and made again: a fresh spooler for both, and one lock again.
    std::filesystem::remove_all(StateFolder());
    EXPECT_EQ(PrinterNames(plat::spooler()), std::vector<std::u16string>{});
    AddTestDriver(u"dorvo2", u"dorvo2.gpd");
    ASSERT_TRUE(AddPrinter(theirs, u"Three", u"dorvo2")) << plat::GetLastError();
    EXPECT_EQ(PrinterNames(plat::spooler()), std::vector<std::u16string>{u"Three"});
    // The holder locks the file that is now at this path. A spooler that still locked the removed
    // file through an old descriptor would not conflict with it and would list the printer, so the
    // busy error shows that both use the new file.
    const LockHolder holder(StatePath("lock"), true);
    const LockWait wait(std::chrono::milliseconds(20));
    EXPECT_EQ(PrinterNames(theirs), std::vector<std::u16string>{});
    EXPECT_EQ(plat::GetLastError(), plat::RPC_S_SERVER_TOO_BUSY);
}

TEST_F(SpoolerStateTest, ACallWritesOnlyTheFilesItsChangeAltered) {
    AddTestDriver(u"dorvo1", u"dorvo1.gpd");
    AddTestPrinter(u"One", u"dorvo1");
    AddTestPrinter(u"Two", u"dorvo1");
    const auto identities = [this] {
        std::map<std::string, std::pair<ino_t, int64_t>> found;
        for (const char* name : kStateFiles) {
            struct stat st {};
            EXPECT_EQ(stat(StatePath(name).c_str(), &st), 0) << name;
            found[name] = {st.st_ino,
                           static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
        }
        return found;
    };
    const auto before = identities();
    ASSERT_TRUE(plat::spooler().SetDefaultPrinterW(u"One"));  // the default it is already
    EXPECT_EQ(identities(), before);

    ASSERT_TRUE(AddForm(u"Square"));
    auto expected = before;
    expected.erase("forms.ini");
    auto after = identities();
    EXPECT_NE(after["forms.ini"], before.at("forms.ini"));
    after.erase("forms.ini");
    EXPECT_EQ(after, expected);

    // A process whose first calls only read read printers.ini in pieces and then every record one by one;
    // its change too writes only the file it altered.
    std::string error;
    const std::unique_ptr<plat::sim::Machine> other = plat::sim::Machine::Open(machineFolder(), &error);
    ASSERT_NE(other, nullptr) << error;
    plat::Spooler& theirs = *other->platform().spooler;
    for (const char16_t* name : {u"One", u"Two"}) {
        plat::Handle handle = nullptr;
        ASSERT_TRUE(theirs.OpenPrinterW(name, &handle, nullptr)) << plat::GetLastError();
        theirs.ClosePrinter(handle);
    }
    const auto read = identities();
    ASSERT_TRUE(theirs.SetDefaultPrinterW(u"Two"));
    auto changed = identities();
    EXPECT_NE(changed["users.ini"], read.at("users.ini"));
    changed.erase("users.ini");
    auto unchanged = read;
    unchanged.erase("users.ini");
    EXPECT_EQ(changed, unchanged);
}

// ---- the lock ----

TEST_F(SpoolerStateTest, AHeldLockFailsCallsInTimeAndIsFreeOnceItsProcessEnded) {
    AddTestDriver(u"dorvo1", u"dorvo1.gpd");
    AddTestPrinter(u"One", u"dorvo1");
    // Set after the scene is built, so that only the calls under test have the short bound. The
    // log message checked below repeats this number, so the two must change together.
    const LockWait wait(std::chrono::milliseconds(30));
    struct Case {
        const char* name;
        bool exclusive;
        // Listing needs only a shared lock, which goes together with another shared one but not
        // with an exclusive one. Changing the state needs an exclusive lock and so fails in both
        // cases.
        bool readersGoOn;
    } cases[] = {{"exclusive", true, false}, {"shared", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LockHolder holder(StatePath("lock"), c.exclusive);
        if (c.readersGoOn) {
            EXPECT_EQ(PrinterNames(plat::spooler()), std::vector<std::u16string>{u"One"});
        } else {
            EXPECT_EQ(PrinterNames(plat::spooler()), std::vector<std::u16string>{});
            // An empty list could also mean that there are no printers; the error code tells the
            // two apart.
            EXPECT_EQ(plat::GetLastError(), plat::RPC_S_SERVER_TOO_BUSY);
        }
        // The printer is the default already, so there would be nothing to write, but the call
        // must still get the exclusive lock before it can succeed.
        EXPECT_FALSE(plat::spooler().SetDefaultPrinterW(u"One"));
        EXPECT_EQ(plat::GetLastError(), plat::RPC_S_SERVER_TOO_BUSY);
        EXPECT_NE(DebugLog().find("spooler: spooler/lock is held by another process; gave up after 30 ms"),
                  std::string::npos)
            << DebugLog();

        // End returns only after the process is gone, and the system drops its lock with it, even
        // after SIGKILL. The calls below therefore need no wait of their own.
        holder.End();
        EXPECT_EQ(PrinterNames(plat::spooler()), std::vector<std::u16string>{u"One"});
        EXPECT_TRUE(plat::spooler().SetDefaultPrinterW(u"One")) << plat::GetLastError();
    }
}

TEST_F(SpoolerStateTest, ACallWaitsForALockThatIsLetGoWithinTheBound) {
    AddTestDriver(u"dorvo1", u"dorvo1.gpd");
    // The bound is 200 times as long as the holder keeps the lock, so a slow machine does not fail
    // the test. The driver is added before the holder starts, which leaves adding the printer as
    // the call that has to wait.
    const LockWait wait(std::chrono::seconds(20));
    // Held when the call begins, let go a tenth of a second later.
    LockHolder holder(StatePath("lock"), true, std::chrono::milliseconds(100));
    AddTestPrinter(u"One", u"dorvo1");
    EXPECT_EQ(PrinterNames(plat::spooler()), std::vector<std::u16string>{u"One"});
}

}  // namespace
