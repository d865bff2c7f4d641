// Snapshots of a simulated machine and what a comparison of two of them shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/constants.h"
#include "platform/platform.h"
#include "platform/sim/encoding.h"
#include "platform/sim/registry_store.h"
#include "platform/sim/spooler_state.h"
#include "tests/support/machine_changes.h"
#include "tests/support/sim_machine_test.h"
#include "tools/machine/machine_snapshot.h"

namespace {

using Lines = std::vector<std::string>;
using testsupport::MachineChanges;

// Builds a machine with known contents and offers the steps that change it. The members are public
// because the functions in kChanges call them from outside the class. The helpers that need no
// machine object are static and act on the current platform.
class MachineSnapshotTest : public testsupport::SimMachineTest {
  public:
    void SetUp() override {
        SimMachineTest::SetUp();
        // A machine with something of each kind to change.
        WriteFile(u"C:\\keep.txt", "four");
        SetValue(plat::HKEY_LOCAL_MACHINE, u"Software\\Test", u"Name", u"old");
        AddTestDriver(u"Test Driver", u"test.gpd");
        AddTestPrinter(u"First", u"Test Driver");
        AddTestPrinter(u"Second", u"Test Driver");
        // First is made the default by an explicit call, so the expected lines do not depend on
        // which printer the spooler would choose by itself.
        ASSERT_TRUE(plat::spooler().SetDefaultPrinterW(u"First"));
    }

    static void WriteFile(const std::u16string& path, const std::string& bytes) {
        // CREATE_ALWAYS empties a file that exists, so the same helper adds a new file or replaces
        // the content of an old one.
        const plat::Handle file = plat::files().CreateFileW(path.c_str(), plat::GENERIC_WRITE, 0,
                                                            plat::CREATE_ALWAYS, plat::FILE_ATTRIBUTE_NORMAL);
        ASSERT_NE(file, plat::kInvalidHandle) << "error " << plat::GetLastError();
        uint32_t written = 0;
        EXPECT_TRUE(
            plat::files().WriteFile(file, bytes.data(), static_cast<uint32_t>(bytes.size()), &written));
        plat::files().CloseHandle(file);
    }

    static void SetValue(plat::Handle root, const std::u16string& key, const std::u16string& name,
                         const std::u16string& text) {
        plat::Handle opened = nullptr;
        // The call opens the key when it exists and creates it otherwise, so a change to an
        // existing key shows no line for the key itself.
        ASSERT_EQ(
            plat::registry().RegCreateKeyExW(root, key.c_str(), 0, 0, plat::KEY_ALL_ACCESS, &opened, nullptr),
            0);
        const auto* data = reinterpret_cast<const uint8_t*>(text.c_str());
        // The size is in bytes and counts the closing null: "old" gives (3 + 1) * 2 = 8.
        EXPECT_EQ(plat::registry().RegSetValueExW(opened, name.c_str(), 0, plat::REG_SZ, data,
                                                  static_cast<uint32_t>((text.size() + 1) * 2)),
                  0);
        plat::registry().RegCloseKey(opened);
    }

    // Deletes a value as a person editing the registry's file would (the programs never delete one).
    void DeleteValue(const std::u16string& key, const std::u16string& name) {
        // The hive is loaded from its file, changed in memory and saved again, without the
        // registry calls. The key is named without its root, as in Software\Test.
        plat::sim::RegistryHive hive;
        std::string error;
        const std::string file = plat::sim::RegistryHive::FileOf(machine(), true);
        ASSERT_TRUE(hive.Load(file, true, &error)) << error;
        plat::sim::RegistryKey* found = hive.Find(key);
        ASSERT_NE(found, nullptr);
        auto& values = found->values;
        // Value names are compared without letter case, so "name" removes the value that was set
        // as "Name".
        values.erase(
            std::remove_if(values.begin(), values.end(),
                           [&](const auto& value) { return plat::sim::EqualNoCase(value.name, name); }),
            values.end());
        ASSERT_TRUE(hive.Save(file, true));
    }

    void AddPrinter(const std::u16string& name, const std::u16string& port) {
        AddTestPrinter(name, u"Test Driver", port);
    }

    // Turns a printer's global device mode to landscape, as a program changes it.
    static void MakeLandscape(const std::u16string& printer) {
        // Changing the printer needs more than the default access, so full access is asked for
        // when it is opened.
        plat::PRINTER_DEFAULTSW full{nullptr, nullptr, plat::PRINTER_ALL_ACCESS};
        plat::Handle handle = nullptr;
        ASSERT_TRUE(plat::spooler().OpenPrinterW(printer.c_str(), &handle, &full));
        // Words of 64 bits keep the buffer aligned for a structure with pointers; 1024 of them
        // make the 8192 bytes passed below.
        std::vector<uint64_t> buffer(1024);
        uint32_t needed = 0;
        auto* bytes = reinterpret_cast<uint8_t*>(buffer.data());
        ASSERT_TRUE(plat::spooler().GetPrinterW(handle, 8, bytes, 8192, &needed));
        auto* info = reinterpret_cast<plat::PRINTER_INFO_8W*>(bytes);
        // pDevMode points to the device mode that the spooler returned. One field is changed there
        // and the same structure is handed back, so the other fields keep their values.
        info->pDevMode->dmOrientation = plat::DMORIENT_LANDSCAPE;
        EXPECT_TRUE(plat::spooler().SetPrinterW(handle, 8, bytes, 0)) << "error " << plat::GetLastError();
        plat::spooler().ClosePrinter(handle);
    }

    static void StopSpooler() {
        plat::ServiceManager& services = plat::serviceManager();
        // The service is opened through the manager, and both handles are closed again in the
        // opposite order.
        const plat::Handle manager = services.OpenSCManagerW(nullptr, nullptr, plat::SC_MANAGER_ALL_ACCESS);
        const plat::Handle service = services.OpenServiceW(manager, u"Spooler", plat::SERVICE_ALL_ACCESS);
        plat::SERVICE_STATUS status{};
        EXPECT_TRUE(services.ControlService(service, plat::SERVICE_CONTROL_STOP, &status));
        services.CloseServiceHandle(service);
        services.CloseServiceHandle(manager);
    }

    machinetool::Snapshot Take(const machinetool::SnapshotOptions& options = {}) {
        machinetool::Snapshot snapshot;
        std::string error;
        // A failure is recorded but does not end the test; the caller then gets whatever the
        // snapshot holds.
        EXPECT_TRUE(machinetool::TakeSnapshot(machine(), options, &snapshot, &error)) << error;
        return snapshot;
    }
};

// One change of the machine and exactly the lines it shows as.
struct ChangeCase {
    // Also the last part of the test's name, so it must be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    // Gets the running fixture, for the steps that need its machine; the others ignore the
    // argument.
    std::function<void(MachineSnapshotTest&)> change;
    // Compared as a whole list, so a missing line, an extra line or another order fails the test.
    std::vector<std::string> lines;
};

// Each entry runs on a fresh machine from SetUp, so its lines describe that one change. The sizes
// follow from the text written: "12345" is 5 bytes, and 4100 characters show as 4,100. The rewrite
// from "four" to "FOUR" keeps the size at 4, so it can be noticed by content alone, and its path
// in capitals must still lead to keep.txt.
const ChangeCase kChanges[] = {
    {"FileAdded",
     [](auto&) { MachineSnapshotTest::WriteFile(u"C:\\new.txt", "12345"); },
     {"+ file C:\\new.txt (5 bytes)"}},
    {"FileRemoved",
     [](auto&) { EXPECT_TRUE(plat::files().DeleteFileW(u"C:\\keep.txt")); },
     {"- file C:\\keep.txt (4 bytes)"}},
    {"FileResized",
     [](auto&) { MachineSnapshotTest::WriteFile(u"C:\\keep.txt", std::string(4100, 'x')); },
     {"~ file C:\\keep.txt: 4 -> 4,100 bytes"}},
    {"FileRewrittenWithTheSameSize",
     [](auto&) { MachineSnapshotTest::WriteFile(u"C:\\KEEP.TXT", "FOUR"); },
     {"~ file C:\\keep.txt: content changed"}},
    {"FileMadeReadOnly",
     [](auto&) {
         // The new attributes replace the old set, so archive is passed again; without it the line
         // would not read A -> RA.
         EXPECT_TRUE(plat::files().SetFileAttributesW(
             u"C:\\keep.txt", plat::FILE_ATTRIBUTE_READONLY | plat::FILE_ATTRIBUTE_ARCHIVE));
     },
     {"~ file C:\\keep.txt: attributes A -> RA"}},
    {"FolderWithAFileAdded",
     [](auto&) {
         // The folder must exist before the file is created in it, and the comparison lists the
         // two in that order as well.
         EXPECT_TRUE(plat::files().CreateDirectoryW(u"C:\\Program Files\\dorvo40"));
         MachineSnapshotTest::WriteFile(u"C:\\Program Files\\dorvo40\\dorvosrv.exe", std::string(4096, 'x'));
     },
     {"+ folder C:\\Program Files\\dorvo40",
      "+ file C:\\Program Files\\dorvo40\\dorvosrv.exe (4,096 bytes)"}},
    {"RegistryValueSet",
     [](auto&) {
         // One value exists and the other does not, so the same call shows once as a change and
         // once as an addition.
         MachineSnapshotTest::SetValue(plat::HKEY_LOCAL_MACHINE, u"Software\\Test", u"Name",
                                       u"C:\\new value");
         MachineSnapshotTest::SetValue(plat::HKEY_LOCAL_MACHINE, u"Software\\Test", u"Other", u"x");
     },
     {"~ registry HKLM\\Software\\Test Name: \"old\" -> \"C:\\new value\"",
      "+ registry HKLM\\Software\\Test Other: \"x\""}},
    {"RegistryValueDeleted",
     [](auto& test) { test.DeleteValue(u"Software\\Test", u"name"); },
     {"- registry HKLM\\Software\\Test Name: \"old\""}},
    {"UsersKeyAdded",
     [](auto&) { MachineSnapshotTest::SetValue(plat::HKEY_CURRENT_USER, u"Software\\Mine", u"", u"v"); },
     {"+ registry key HKCU\\Software\\Mine", "+ registry HKCU\\Software\\Mine (default): \"v\""}},
    {"PrinterAdded",
     [](auto& test) { test.AddPrinter(u"Third", u"COM1:"); },
     {"+ printer Third (driver Test Driver, port COM1:, data type RAW, attributes 0x00000000, print "
      "processor WinPrint)",
      "+ device mode of Third (orientation portrait, paper 1, form Letter, quality 300, color monochrome, "
      "size 244)"}},
    {"DeviceModeChanged",
     [](auto&) { MachineSnapshotTest::MakeLandscape(u"First"); },
     {"~ device mode of First: orientation portrait -> landscape"}},
    {"DefaultPrinterChanged",
     [](auto&) { EXPECT_TRUE(plat::spooler().SetDefaultPrinterW(u"Second")); },
     {"~ default printer: First -> Second"}},
    {"SpoolerStopped",
     [](auto&) { MachineSnapshotTest::StopSpooler(); },
     {"~ service Spooler: running -> stopped"}},
};

// GoogleTest finds this by argument type and prints the case's name in its messages, in place of
// the raw bytes of the structure.
void PrintTo(const ChangeCase& change, std::ostream* out) {
    *out << change.name;
}

// Adds the table's entry as the parameter and keeps the machine that MachineSnapshotTest sets up.
class MachineChangeTest : public MachineSnapshotTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(MachineChangeTest, ShowsExactlyItsLines) {
    // Must be made before the change, since it holds the state that Lines compares with.
    const MachineChanges changes(machine());
    GetParam().change(*this);
    EXPECT_EQ(changes.Lines(), GetParam().lines);
}

// The generator names each test after its entry, such as
// Changes/MachineChangeTest.ShowsExactlyItsLines/FileAdded, instead of by its number in the table.
INSTANTIATE_TEST_SUITE_P(Changes, MachineChangeTest, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// Compares the machine with itself twice: first directly, then with the earlier snapshot turned
// into text and read back. An escape that was lost on the way would show as a difference, although
// nothing on the machine changed.
TEST_F(MachineSnapshotTest, AnUnchangedMachineShowsNothingAlsoAfterTheSnapshotFile) {
    // Text that the file must keep apart from its own separators.
    SetValue(plat::HKEY_LOCAL_MACHINE, u"Software\\Odd\tKey", u"a=b", u"tab\there\nline\\end \u00e9");
    WriteFile(u"C:\\Program Files\\caf\u00e9 \u20ac.txt", "x");
    const machinetool::Snapshot before = Take();
    // Reading the machine is itself not allowed to change what a second snapshot finds.
    EXPECT_EQ(machinetool::DiffSnapshots(before, Take()), Lines());

    machinetool::Snapshot read;
    std::string error;
    ASSERT_TRUE(machinetool::ParseSnapshot(machinetool::FormatSnapshot(before), &read, &error)) << error;
    EXPECT_EQ(machinetool::DiffSnapshots(read, Take()), Lines());
    // The number of items is checked too, so an item that the comparison would leave out cannot
    // vanish unnoticed.
    ASSERT_EQ(read.items.size(), before.items.size());
    // Points into read.items, so read must stay unchanged while it is used.
    const machinetool::SnapshotItem* odd = nullptr;
    for (const auto& item : read.items) {
        if (item.kind == machinetool::ItemKind::kRegistryValue && item.name == "a=b") {
            odd = &item;
        }
    }
    // Ends the test here when the item was not found, before the pointer is followed.
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->path, "HKLM\\Software\\Odd\tKey");
    // The data comes back with its tab, line break and single backslash restored. The quotes
    // belong to the shown value, and the last two bytes are the UTF-8 form of U+00E9.
    EXPECT_EQ(*odd->Field("data"), "\"tab\there\nline\\end \xc3\xa9\"");
}

// Parsing must fail and also say why, so each case looks for a part of its message.
TEST_F(MachineSnapshotTest, BadSnapshotTextIsRefusedWithItsReason) {
    const std::string whole = machinetool::FormatSnapshot(Take());
    // The handwritten texts carry the proper first line and the end line, so the one broken item
    // between them decides the result. In the file a backslash is doubled: C:\\x is a valid path
    // there, while the \q of C:\x\q is refused. The case with "after the end" has a sound item in
    // the wrong place.
    const struct {
        std::string text;
        std::string reason;
    } cases[] = {
        {"", "not a snapshot"},
        {"[machine]\nversion=5.1\n", "not a snapshot"},
        {whole.substr(0, whole.size() / 2), "cut short"},
        {"; dorvo-machine snapshot, format 1\nfile\t\tC:\\x\\q\t\n; end of the snapshot\n", "backslash"},
        {"; dorvo-machine snapshot, format 1\nwidget\t\tC:\t\n; end of the snapshot\n", "unknown item"},
        {"; dorvo-machine snapshot, format 1\nfile\t\tC:\\\\x\n; end of the snapshot\n",
         "a kind, an account"},
        {"; dorvo-machine snapshot, format 1\nfile\t\tC:\\\\x\t\tsize\n; end of the snapshot\n",
         "name=value"},
        {"; dorvo-machine snapshot, format 1\n; end of the snapshot\nfile\t\tC:\\\\x\t\n", "after the end"},
    };
    for (const auto& c : cases) {
        machinetool::Snapshot snapshot;
        std::string error;
        EXPECT_FALSE(machinetool::ParseSnapshot(c.text, &snapshot, &error)) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " -> " << error;
    }
}

TEST_F(MachineSnapshotTest, StoppedSpoolerKeepsItsObjectsAndASnapshotChangesNothing) {
    // The first reading of a user's device mode through the spooler would make the user's copy.
    const MachineChanges changes(machine());
    // MachineChanges has already taken its first reading, while the spooler ran. The second is
    // taken with the spooler stopped, and it must still find the printers, or each would be listed
    // as removed.
    StopSpooler();
    EXPECT_EQ(changes.Lines(), Lines({"~ service Spooler: running -> stopped"}));
    plat::sim::Machine& m = machine();
    plat::sim::SpoolerState state;
    std::string error;
    // The stored state is loaded directly, because asking the spooler for a user's device mode
    // could create the copy whose absence is checked.
    ASSERT_TRUE(plat::sim::LoadSpoolerState(m, &state, &error)) << error;
    EXPECT_TRUE(state.userDevModes.empty());
}

// Both comparisons use the same two snapshots. The temporary file is therefore recorded in a
// snapshot in either case, and the comparison's option decides whether it is shown.
TEST_F(MachineSnapshotTest, TemporaryFoldersAreShownOnlyWhenAsked) {
    char16_t temp[260] = {};
    ASSERT_GT(plat::files().GetTempPathW(260, temp), 0u);
    const machinetool::Snapshot before = Take();
    // The name is added without a separator because the path from GetTempPathW ends in a
    // backslash.
    const std::u16string copy = std::u16string(temp) + u"dor1.tmp";
    WriteFile(copy, "copy");
    const machinetool::Snapshot after = Take();

    EXPECT_EQ(machinetool::DiffSnapshots(before, after), Lines());
    machinetool::DiffOptions shown;
    shown.showTemporary = true;
    EXPECT_EQ(machinetool::DiffSnapshots(before, after, shown),
              Lines({"+ file " + testsupport::Utf8(copy) + " (4 bytes)"}));
}

TEST_F(MachineSnapshotTest, IgnoredPathsAreLeftOutOnBothSides) {
    machinetool::SnapshotOptions skip;
    // This pattern is given to the first snapshot alone. The second contains C:\Program Files,
    // which would show as added if the comparison did not apply the first one's patterns to both.
    skip.ignore = {"C:\\Program Files"};
    const machinetool::Snapshot before = Take(skip);
    WriteFile(u"C:\\Program Files\\a.log", "a");
    WriteFile(u"C:\\b.log", "b");
    WriteFile(u"C:\\c.txt", "c");
    SetValue(plat::HKEY_LOCAL_MACHINE, u"Software\\Test\\Sub", u"v", u"1");
    // What the first snapshot left out is left out of the second one's comparison too.
    machinetool::DiffOptions options;
    // *.log takes away b.log, and the registry pattern takes away the new key Sub with its value,
    // although its letter case differs. Of the new items, c.txt remains.
    options.ignore = {"*.log", "hklm\\software\\TEST"};
    EXPECT_EQ(machinetool::DiffSnapshots(before, Take(), options), Lines({"+ file C:\\c.txt (1 byte)"}));
}

// Keys of the configured user appear under HKCU, those of another account under HKU and its name.
// The default printer is kept for each account too: Owner's stays First, so the expected lines
// hold a change for Anna and none for Owner.
TEST_F(MachineSnapshotTest, AnotherAccountsKeysAndDefaultPrinterNameTheAccount) {
    const machinetool::Snapshot before = Take();
    // From here the current user's keys and default printer are Anna's, so the next two calls
    // write hers.
    SetMachineConfig(u"session", u"user", u"Anna");
    SetValue(plat::HKEY_CURRENT_USER, u"Software\\Hers", u"v", u"1");
    ASSERT_TRUE(plat::spooler().SetDefaultPrinterW(u"Second"));
    // Owner must be the user again before the second snapshot, so that both are taken from the
    // same account's view.
    SetMachineConfig(u"session", u"user", u"Owner");
    EXPECT_EQ(machinetool::DiffSnapshots(before, Take()),
              Lines({"+ registry key HKU\\Anna\\Software", "+ registry key HKU\\Anna\\Software\\Hers",
                     "+ registry HKU\\Anna\\Software\\Hers v: \"1\"",
                     "+ registry key HKU\\Anna\\Software\\Microsoft",
                     "+ registry key HKU\\Anna\\Software\\Microsoft\\Windows",
                     "+ registry key HKU\\Anna\\Software\\Microsoft\\Windows\\CurrentVersion",
                     "~ default printer of Anna: (none) -> Second"}));
}

// The cases come mostly in pairs, with one path just inside a pattern and one just outside it.
TEST(IgnoreRulesTest, PatternsMatchPathsAndWhatLiesBelowThem) {
    // A pattern without a backslash may match a name at any level, and what lies below the match
    // is covered too: *.log takes C:\old.log\inside.txt. A single * or ? does not cross a
    // backslash, while ** does, so Program Files\*\logs matches one folder between and not a\b. A
    // name must match in full: Program Files does not cover Program Files Old. A closing backslash
    // makes no difference, and Temp\* covers the contents of Temp but not Temp itself.
    const struct {
        const char* pattern;
        const char* path;
        bool matches;
    } cases[] = {
        {"*.log", "C:\\WINDOWS\\debug.log", true},
        {"*.log", "C:\\logs\\file.txt", false},
        {"*.log", "C:\\old.log\\inside.txt", true},
        {"C:\\Program Files", "C:\\Program Files\\dorvo40\\x.exe", true},
        {"C:\\Program Files", "C:\\Program Files Old\\x.exe", false},
        {"C:\\Program Files\\*\\logs", "C:\\Program Files\\dorvo40\\logs\\a.txt", true},
        {"C:\\Program Files\\*\\logs", "C:\\Program Files\\a\\b\\logs\\a.txt", false},
        {"C:\\Program Files\\**\\logs", "C:\\Program Files\\a\\b\\logs\\a.txt", true},
        {"C:\\a?c", "C:\\abc", true},
        {"C:\\a?c", "C:\\a\\c", false},
        {"c:\\PROGRAM files\\", "C:\\Program Files\\x", true},
        {"HKLM\\Software\\Other", "HKLM\\SOFTWARE\\other\\Sub", true},
        {"HKLM\\Software\\Other", "HKLM\\Software\\Others", false},
        {"C:\\Documents and Settings\\*\\Local Settings\\Temp\\*",
         "C:\\Documents and Settings\\Owner\\Local Settings\\Temp\\dor1.tmp", true},
        {"C:\\Documents and Settings\\*\\Local Settings\\Temp\\*",
         "C:\\Documents and Settings\\Owner\\Local Settings\\Temp", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(machinetool::IgnoreRules({c.pattern}).Matches(c.path), c.matches)
            << c.pattern << " " << c.path;
    }
}

}  // namespace
