/*
 * Runs the installer's file steps (preparing folders, placing, extracting, copying, removing and
 * deleting files) on a simulated machine and judges them by what they leave there: file contents,
 * message boxes and the time slept. The fixture points the installer at a setup folder and an
 * install folder, and a test then supplies sources either as loose files or as members of a
 * package image. Package images are built by the packer's own writer and, where a test needs a
 * damaged one, patched afterwards in single header or directory fields. Errors are provoked
 * through the simulated machine: a stopped spooler, a file in a folder's place, handles held open
 * without sharing, or a wrapped system or file service. The message boxes are compared as whole
 * lists, so an extra box fails a test just as a missing one does.
 */
#include "install/install_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "common/util_path.h"
#include "common/util_text.h"
#include "install/install_package.h"
#include "tests/install/install_fixture.h"
#include "tools/packer/package_writer.h"

namespace {

using installtest::Lower;
using installtest::Utf16;
using installtest::Utf8;

// The folder constants end in a backslash because file names are appended to them directly.
constexpr char16_t kSetupFolder[] = u"C:\\setup\\";
constexpr char16_t kInstallFolder[] = u"C:\\Program Files\\dorvo40\\";
constexpr char16_t kPackage[] = u"C:\\setup\\setup.bin";

// The package image (complemented, as stored) of the members.
std::string Package(const std::vector<packer::Member>& members) {
    // A failed build is reported with the packer's error text, but the test goes on with whatever
    // the image holds.
    std::string image;
    std::string error;
    EXPECT_TRUE(packer::BuildPackage(members, &image, &error)) << error;
    return image;
}

// Overwrites a 32-bit field of the stored image with the complement of value.
void SetField(std::string* image, size_t offset, uint32_t value) {
    // The image is stored complemented, so each byte is inverted on its way in: the count 21 has
    // one byte 0x15, stored as 0xEA, and three zero bytes, stored as 0xFF. The four bytes from
    // offset on must lie inside the image, as nothing here checks that.
    uint8_t bytes[4];
    install_PackageWriteU32(bytes, value);
    for (size_t i = 0; i < 4; ++i) {
        (*image)[offset + i] = static_cast<char>(~bytes[i]);
    }
}

// The offset of a directory field from the start of the image. Slots count from 0 in the order the
// members were given, so slot 1 is the second member.
size_t SlotField(size_t slot, size_t field) {
    return INSTALL_PACKAGE_DIRECTORY_OFFSET + slot * INSTALL_PACKAGE_SLOT_SIZE + field;
}

// Refuses the extended version record, or every version query.
class VersionSystem : public testsupport::ForwardingSystem {
  public:
    VersionSystem(plat::System* inner, bool basicWorks) : ForwardingSystem(inner), basicWorks_(basicWorks) {}
    // The caller announces which record it passes by the size in its first field. Any size but the
    // basic record's is refused with an error code, as a system does that does not know the
    // extended record; the basic size goes through to the wrapped system only if basicWorks_ is
    // set.
    bool GetVersionExW(plat::OSVERSIONINFOW* info) override {
        if (info->dwOSVersionInfoSize != sizeof(plat::OSVERSIONINFOW) || !basicWorks_) {
            inner_->SetLastError(plat::ERROR_INVALID_PARAMETER);
            return false;
        }
        return inner_->GetVersionExW(info);
    }

  private:
    // False refuses the basic record as well, so that no version query succeeds.
    bool basicWorks_;
};

class InstallFilesTest : public installtest::InstallTest {
  protected:
    // The base class prepares the machine first, since the folder calls below work on it. A failed
    // assertion here keeps the test body from running.
    void SetUp() override {
        installtest::InstallTest::SetUp();
        UseFolders(kSetupFolder);
        ASSERT_TRUE(util_CreateFolderPath(kInstallFolder, false));
        ASSERT_TRUE(util_CreateFolderPath(kSetupFolder, false));
    }

    // The assertion leaves only this helper: a failed write marks the test as failed, but the test
    // itself continues.
    void PutLoose(const std::u16string& name, const std::string& content) {
        ASSERT_TRUE(HostWrite(kSetupFolder + name, content));
    }
    void PutPackage(const std::string& image) { ASSERT_TRUE(HostWrite(kPackage, image)); }

    // Each box becomes one string, caption first, so "Error: Cannot create folder ..." is a box
    // with the caption "Error". The order is that in which the boxes appeared.
    std::vector<std::string> BoxTexts() {
        std::vector<std::string> texts;
        for (const installtest::Box& box : boxes()) {
            texts.push_back(box.caption + ": " + box.text);
        }
        return texts;
    }
};

// The folder of the running test program, as the machine names it.
std::u16string OwnFolder(plat::sim::Machine& machine) {
    char exe[PATH_MAX];
    // readlink writes no terminator, so one character is kept back for it. A failure returns -1,
    // which the next line turns into an empty text.
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = 0;
    std::string host = exe;
    // Cuts the program's name off at the last slash: "/a/b/test" gives "/a/b". The closing
    // backslash is added because the installer's folder texts carry one.
    return machine.ToWindowsPath(host.substr(0, host.rfind('/'))) + u"\\";
}

TEST_F(InstallFilesTest, PreparesTheFourFoldersAndReportsWhatFails) {
    struct Case {
        const char* name;
        bool stopSpooler;
        bool blockInstallFolder;
        bool result;
        std::vector<std::string> boxes;
    };
    const std::string folderMessage = "Error: Cannot create folder C:\\Program Files\\dorvo40\\";
    const std::string spoolerMessage =
        "Error: Unable to get printer driver directory, this may be caused by that the printer spool service "
        "is "
        "stopped.";
    // In the last case both messages are expected, the folder's first: a failure with the install
    // folder does not keep the driver folder from being asked for.
    const std::vector<Case> cases = {
        {"fresh", false, false, true, {}},
        {"spooler stopped", true, false, false, {spoolerMessage}},
        {"install folder blocked", false, true, false, {folderMessage}},
        {"both", true, true, false, {folderMessage, spoolerMessage}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setup_Config = SetupConfig{};
        ClearRecords();
        // The path may be a folder, from SetUp or an earlier case, or the blocking file of an
        // earlier case. Only the call that fits can succeed, so both results are ignored and the
        // assertion below checks the outcome.
        plat::files().DeleteFileW(u"C:\\Program Files\\dorvo40");
        plat::files().RemoveDirectoryW(u"C:\\Program Files\\dorvo40");
        ASSERT_FALSE(HostExists(u"C:\\Program Files\\dorvo40"));
        if (c.blockInstallFolder) {
            // A plain file with the folder's name makes creating the folder fail.
            ASSERT_TRUE(HostWrite(u"C:\\Program Files\\dorvo40", "a file in the way"));
        }
        SetMachineConfig(u"spooler", u"state", c.stopSpooler ? u"stopped" : u"running");

        EXPECT_EQ(install_PrepareFolders(), c.result);
        EXPECT_EQ(BoxTexts(), c.boxes);
        // The setup folder is taken from where the running program lies. The configuration was
        // emptied above, so the folder chosen in SetUp cannot show through.
        EXPECT_EQ(Utf8(setup_Config.setupFolder), Utf8(OwnFolder(machine())));
        EXPECT_EQ(Utf8(setup_Config.systemFolder), Utf8(SystemFolder()));
        EXPECT_EQ(Utf8(setup_Config.installFolder), Utf8(kInstallFolder));
        // The driver folder is compared without regard to case. With the spooler stopped it stays
        // empty.
        EXPECT_EQ(Lower(Utf8(setup_Config.driverFolder)), c.stopSpooler ? "" : Lower(Utf8(DriverFolder())));
        // The install folder is made even when the driver folder is not known.
        EXPECT_EQ(util_FolderExists(kInstallFolder), !c.blockInstallFolder);
    }
    // The records are cleared at the start of each case, so these are the two boxes of the last
    // case, one of each message.
    for (const installtest::Box& box : boxes()) {
        EXPECT_EQ(box.type, plat::MB_OK);
    }
}

TEST_F(InstallFilesTest, TellsTheKindOfSystem) {
    struct Case {
        const char16_t* version;
        const char16_t* platform;
        OsKind kind;
    };
    // The version alone does not decide: 5.1 counts as Windows XP on platform 2 but as another
    // system on platform 1. 4.0, 5.3 and 6.0 lie around the three known versions and must not be
    // taken for the nearest one.
    const std::vector<Case> cases = {
        {u"5.0", u"2", OSKIND_WIN2000}, {u"5.1", u"2", OSKIND_WINXP}, {u"5.2", u"2", OSKIND_WIN2003},
        {u"6.0", u"2", OSKIND_OTHER},   {u"4.0", u"2", OSKIND_OTHER}, {u"5.3", u"2", OSKIND_OTHER},
        {u"5.1", u"1", OSKIND_OTHER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.version) + " platform " + Utf8(c.platform));
        SetMachineConfig(u"machine", u"version", c.version);
        SetMachineConfig(u"machine", u"platform", c.platform);
        EXPECT_EQ(install_GetOsKind(), c.kind);
    }

    SetMachineConfig(u"machine", u"version", u"5.2");
    SetMachineConfig(u"machine", u"platform", u"2");
    // With the extended record refused, the installer has to ask again with the basic one and
    // still recognize 5.2.
    VersionSystem basicOnly(machine().platform().system, true);
    Wrap<plat::System>(&plat::Platform::system, &basicOnly);
    EXPECT_EQ(install_GetOsKind(), OSKIND_WIN2003);
    // When both queries fail there is no version to judge by, and the answer is the kind for other
    // systems, not an error.
    VersionSystem none(machine().platform().system, false);
    Wrap<plat::System>(&plat::Platform::system, &none);
    EXPECT_EQ(install_GetOsKind(), OSKIND_OTHER);
}

TEST_F(InstallFilesTest, PlacesALooseFileUnderItsTargetName) {
    struct Case {
        InstallFileEntry entry;
        std::u16string target;
    };
    // An entry without a target name keeps the file name part of its source. The last case shows
    // that a folder in the source counts neither for finding the loose file nor for the target.
    const std::vector<Case> cases = {
        {install_DriverFilesXp[0], DriverFolder() + u"unidrv.dll"},
        {install_DriverFiles2000[4], DriverFolder() + u"stdnames.gpd"},
        {install_ProgramFiles[2], std::u16string(kInstallFolder) + u"dorvocfg.exe"},
        {install_MonitorFiles[0], SystemFolder() + u"dorvomon.dll"},
        {{u"ignored\\folder\\dorvo.ini", nullptr, DEST_DRIVER_FOLDER, FILE_REQUIRED},
         DriverFolder() + u"dorvo.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.entry.source));
        // The content names its source, so a target filled from the wrong file would be noticed.
        const std::string content = "loose " + Utf8(util_FileNamePart(c.entry.source));
        PutLoose(util_FileNamePart(c.entry.source), content);
        EXPECT_TRUE(install_PlaceFile(c.entry));
        EXPECT_EQ(HostRead(c.target), content);
    }
    EXPECT_TRUE(boxes().empty());
    // A copy that succeeds at the first attempt must not wait.
    EXPECT_EQ(machine().sleptMilliseconds(), 0u);
}

TEST_F(InstallFilesTest, AReadOnlyTargetIsReplaced) {
    const std::u16string target = DriverFolder() + u"unidrv.dll";
    for (bool packed : {false, true}) {
        SCOPED_TRACE(packed ? "packed" : "loose");
        // The old content is longer than the new, so a target overwritten without being cut would
        // show its remains.
        ASSERT_TRUE(HostWrite(target, "old content that is longer"));
        ASSERT_TRUE(plat::files().SetFileAttributesW(target.c_str(), plat::FILE_ATTRIBUTE_READONLY));
        // In the second round this removes the loose file of the first, which would otherwise win
        // over the package. In the first round there is nothing to delete, and the result is
        // ignored.
        plat::files().DeleteFileW((std::u16string(kSetupFolder) + u"uxdrv.dll").c_str());
        if (packed) {
            PutPackage(Package({{u"uxdrv.dll", "new"}}));
        } else {
            PutLoose(u"uxdrv.dll", "new");
        }
        EXPECT_TRUE(install_PlaceFile(install_DriverFilesXp[0]));
        EXPECT_EQ(HostRead(target), "new");
    }
    EXPECT_TRUE(boxes().empty());
}

TEST_F(InstallFilesTest, ALooseFileWinsOverThePackedOneAndPackedNamesMatchInAnyCase) {
    // The package also holds the driver file under an upper-case name, with other content, so the
    // result tells which of the two sources was used.
    PutPackage(
        Package({{u"UXDRV.DLL", "packed driver"}, {u"DorvoUi.Dll", "packed plug-in"}, {u"u2h", "help"}}));
    PutLoose(u"uxdrv.dll", "loose driver");
    ASSERT_TRUE(install_PlaceFile(install_DriverFilesXp[0]));
    ASSERT_TRUE(install_PlaceFile(install_DriverFilesXp[6]));
    ASSERT_TRUE(install_PlaceFile(install_DriverFilesXp[1]));
    EXPECT_EQ(HostRead(DriverFolder() + u"unidrv.dll"), "loose driver");
    EXPECT_EQ(HostRead(DriverFolder() + u"dorvoui.dll"), "packed plug-in");
    EXPECT_EQ(HostRead(DriverFolder() + u"unidrv.hlp"), "help");
    EXPECT_TRUE(boxes().empty());
}

TEST_F(InstallFilesTest, AnExtractedMemberReplacesTheWholeOldTarget) {
    // The target shrinks from 5000 bytes to 8; anything left of the old text would make the
    // comparison fail.
    ASSERT_TRUE(HostWrite(DriverFolder() + u"dorvo.ini", std::string(5000, 'o')));
    PutPackage(Package({{u"dorvo.ini", "[short]\n"}}));
    ASSERT_TRUE(install_PlaceFile(install_DriverFilesXp[5]));
    EXPECT_EQ(HostRead(DriverFolder() + u"dorvo.ini"), "[short]\n");
}

TEST_F(InstallFilesTest, AFileNeitherLooseNorProperlyPackedIsMissing) {
    // The wanted member is in slot 1, behind another one, so that each damage below can hit the
    // wanted member or the header while slot 0 stays intact.
    const std::string good = Package({{u"other.dll", "x"}, {u"dorvohlp.chm", "help"}});
    // One byte less than the header and directory need, so the directory cannot be read whole.
    std::string shortImage = good.substr(0, INSTALL_PACKAGE_HEADER_SIZE - 1);
    std::string wrongMagic = good;
    SetField(&wrongMagic, 0, 0x56ABE4FB);
    std::string tooMany = good;
    // A count that is too high makes the whole package unusable, although slot 1 still describes
    // its member correctly.
    SetField(&tooMany, INSTALL_PACKAGE_COUNT_OFFSET, 21);
    std::string outside = good;
    SetField(&outside, SlotField(1, INSTALL_PACKAGE_SLOT_OFFSET_FIELD),
             static_cast<uint32_t>(good.size() + 1));
    std::string partlyOutside = good;
    // The member has 4 bytes, so a length of 5 reaches one byte beyond the end of the image.
    SetField(&partlyOutside, SlotField(1, INSTALL_PACKAGE_SLOT_LENGTH_FIELD), 5);
    std::string hugeLength = good;
    // Added to the data's offset in 32 bits, this length wraps around to 16 less than the offset,
    // which would seem to end inside the image. The range check must not be fooled by that sum.
    SetField(&hugeLength, SlotField(1, INSTALL_PACKAGE_SLOT_LENGTH_FIELD), 0xFFFFFFF0);
    std::string countHidesIt = good;
    // Slot 1 is still filled in, but with a count of 1 only slot 0 belongs to the package.
    SetField(&countHidesIt, INSTALL_PACKAGE_COUNT_OFFSET, 1);

    struct Case {
        const char* name;
        const std::string* image;  // null: no package
    };
    const std::vector<Case> cases = {
        {"no package", nullptr},
        {"10,631 bytes", &shortImage},
        {"wrong magic number", &wrongMagic},
        {"21 members", &tooMany},
        {"data after the end", &outside},
        {"data partly outside", &partlyOutside},
        {"huge length", &hugeLength},
        {"beyond the count", &countHidesIt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearRecords();
        // Removes the image of the case before, so that the case without a package really has
        // none.
        plat::files().DeleteFileW(kPackage);
        if (c.image != nullptr) {
            PutPackage(*c.image);
        }
        // Optional, yet a file that is nowhere stops the installation.
        EXPECT_FALSE(install_PlaceFile(install_ProgramFiles[4]));
        // The message names the path where the loose file was expected, whatever is wrong with the
        // package.
        EXPECT_EQ(BoxTexts(),
                  (std::vector<std::string>{"Setup cancelled: File C:\\setup\\dorvohlp.chm is missing"}));
        EXPECT_FALSE(HostExists(std::u16string(kInstallFolder) + u"dorvohlp.chm"));
    }
    // The untouched package has it, exactly 4 bytes long.
    PutPackage(good);
    EXPECT_TRUE(install_PlaceFile(install_ProgramFiles[4]));
    EXPECT_EQ(HostRead(std::u16string(kInstallFolder) + u"dorvohlp.chm"), "help");
}

TEST_F(InstallFilesTest, ExtractsByTheFileNamePartAndSurvivesAnUnterminatedSlotName) {
    std::string image =
        Package({{std::u16string(259, u'n'), "long name"}, {u"empty.dll", ""}, {u"a.dll", "a"}});
    // Fill the first slot's whole name field: no terminator within it.
    for (size_t i = 0; i < INSTALL_PACKAGE_NAME_BYTES; ++i) {
        // The field is filled with complemented n characters right to its end. A search that
        // relied on a terminator would run on into the fields behind the name.
        image[INSTALL_PACKAGE_DIRECTORY_OFFSET + i] = static_cast<char>(~'n');
    }
    PutPackage(image);
    const std::u16string target = std::u16string(kInstallFolder) + u"out";
    // Only the file name part counts and case does not: "C:\anywhere\A.DLL" finds "a.dll" in the
    // third slot, behind the unterminated name and the empty member.
    EXPECT_TRUE(install_ExtractMember(kPackage, u"C:\\anywhere\\A.DLL", target.c_str()));
    EXPECT_EQ(HostRead(target), "a");
    // A member of no bytes is a success, not a failure: the target, which held "a" until now,
    // remains as an empty file.
    EXPECT_TRUE(install_ExtractMember(kPackage, u"empty.dll", target.c_str()));
    EXPECT_TRUE(HostExists(target));
    EXPECT_EQ(HostRead(target), "");
    // A longer run of n must not match the first slot, whose name field holds nothing else.
    EXPECT_FALSE(install_ExtractMember(kPackage, std::u16string(260, u'n').c_str(), target.c_str()));
    EXPECT_FALSE(install_ExtractMember(kPackage, u"b.dll", target.c_str()));
    EXPECT_FALSE(install_ExtractMember(u"C:\\setup\\none.bin", u"a.dll", target.c_str()));
}

// A member whose writing fails part of the way leaves no target, neither a part of the member nor what
// the target held before, and placing it fails with the step's message.
TEST_F(InstallFilesTest, AMemberThatCannotBeWrittenWholeLeavesNoTarget) {
    PutPackage(Package({{u"dorvohlp.chm", "the whole help file"}}));
    const std::u16string target = std::u16string(kInstallFolder) + u"dorvohlp.chm";
    ASSERT_TRUE(HostWrite(target, "old"));
    // The failing file service goes in last, after the package and the old target are in place.
    installtest::FillingDiskFiles files(platform().files);
    Wrap<plat::Files>(&plat::Platform::files, &files);

    EXPECT_FALSE(install_ExtractMember(kPackage, u"dorvohlp.chm", target.c_str()));
    EXPECT_FALSE(HostExists(target));
    // The entry is optional, but that excuses only a target in use. A member that cannot be
    // extracted counts as missing and stops the installation.
    EXPECT_FALSE(install_PlaceFile(install_ProgramFiles[4]));
    EXPECT_EQ(BoxTexts(),
              (std::vector<std::string>{"Setup cancelled: File C:\\setup\\dorvohlp.chm is missing"}));
    EXPECT_FALSE(HostExists(target));
}

TEST_F(InstallFilesTest, ARequiredFileInUseFailsAfterSixAttempts) {
    const std::u16string target = DriverFolder() + u"unidrv.dll";
    ASSERT_TRUE(HostWrite(target, "in use"));
    PutLoose(u"uxdrv.dll", "new");
    PutLoose(u"dorvohlp.chm", "help");
    ASSERT_TRUE(HostWrite(std::u16string(kInstallFolder) + u"dorvohlp.chm", "old help"));
    // The share mode 0 keeps everyone else from opening, replacing or deleting the file until the
    // handle is closed.
    const plat::Handle held =
        plat::files().CreateFileW(target.c_str(), plat::GENERIC_READ | plat::GENERIC_WRITE, 0,
                                  plat::OPEN_EXISTING, plat::FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(held, plat::kInvalidHandle);
    const plat::Handle heldHelp =
        plat::files().CreateFileW((std::u16string(kInstallFolder) + u"dorvohlp.chm").c_str(),
                                  plat::GENERIC_READ, 0, plat::OPEN_EXISTING, plat::FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(heldHelp, plat::kInvalidHandle);

    EXPECT_FALSE(install_PlaceFile(install_DriverFilesXp[0]));
    // Six attempts and 6000 milliseconds come to one second for each attempt. The time is
    // simulated, so the test does not really wait.
    EXPECT_EQ(machine().sleptMilliseconds(), 6000u);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                              "Setup cancelled: Cannot copy file to " + Utf8(target) +
                              ",  it is being used by Windows, you may need to close all applications and/or "
                              "restart Windows, then try the setup again!"}));

    // An optional file in use is skipped.
    ClearRecords();
    EXPECT_TRUE(install_PlaceFile(install_ProgramFiles[4]));
    // The slept time is a running total that clearing the records does not reset: 6000 from the
    // required file and 6000 more here. An optional file is thus tried just as long before it is
    // skipped.
    EXPECT_EQ(machine().sleptMilliseconds(), 12000u);
    EXPECT_TRUE(boxes().empty());

    plat::files().CloseHandle(held);
    plat::files().CloseHandle(heldHelp);
    EXPECT_EQ(HostRead(target), "in use");
    // The same entry succeeds once the handle is closed, so the failure came from the open file
    // alone.
    EXPECT_TRUE(install_PlaceFile(install_DriverFilesXp[0]));
    EXPECT_EQ(HostRead(target), "new");
}

TEST_F(InstallFilesTest, AnUnknownDestinationIsRefused) {
    // 7 is not a destination code, and being optional does not excuse an entry without a known
    // destination.
    const InstallFileEntry entry{u"odd.dll", nullptr, 7, FILE_OPTIONAL};
    PutPackage(Package({{u"odd.dll", "odd"}}));
    EXPECT_FALSE(install_PlaceFile(entry));
    // With the file only in the package, two boxes appear: the refused destination, with the bare
    // name from the entry, and then the missing file, because nothing could be extracted.
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Setup cancelled: Don't know where to copy file odd.dll",
                                                    "Setup cancelled: File C:\\setup\\odd.dll is missing"}));
    ClearRecords();
    PutLoose(u"odd.dll", "odd");
    // A loose file is found, so only the destination is complained about, this time with the full
    // path of the source.
    EXPECT_FALSE(install_PlaceFile(entry));
    EXPECT_EQ(
        BoxTexts(),
        (std::vector<std::string>{"Setup cancelled: Don't know where to copy file C:\\setup\\odd.dll"}));
}

TEST_F(InstallFilesTest, CopiesAllFilesOfTheSystemsKind) {
    const std::vector<const char16_t*> sources = {
        u"uninstall.exe", u"dorvosrv.exe", u"dorvocfg.exe", u"dorvocfg_win32.exe",
        u"dorvohlp.chm",  u"dorvores.dll", u"uxdrv.dll",    u"u2drv.dll",
        u"u2h",           u"uxui.dll",     u"u2ui.dll",     u"uxres.dll",
        u"u2res.dll",     u"uxg",          u"u2g",          u"dorvo.ini",
        u"dorvoui.dll",   u"dorvouni.dll", u"dorvomon.dll", u"dorvomonui.dll"};
    for (const char16_t* source : sources) {
        // Each file contains its own name, so the content of a target tells which source it came
        // from.
        PutLoose(source, Utf8(source));
    }
    PutLoose(u"unidrv.dll", "a loose target name is never a source");
    // The whole template is one placeholder. The generated driver description therefore consists
    // of just the text put in its place.
    PutLoose(u"template.gpd", "[%gpdfile]");
    // An installed row with a name is what makes the generation produce a file; the other rows
    // stay empty.
    setup_Config.printers[0].install = 1;
    util_CopyString(setup_Config.printers[0].printerName, UTIL_TEXT_CAPACITY, u"Printer");

    struct Case {
        const char16_t* version;
        const char* prefix;  // of the driver list's sources
    };
    // Any version other than 5.1 and 5.2 gets the u2 files, even 6.0. The cases share the target
    // folders, so the change from ux to u2 also shows that files placed earlier are replaced.
    for (const Case& c : std::vector<Case>{{u"5.1", "ux"}, {u"5.2", "ux"}, {u"5.0", "u2"}, {u"6.0", "u2"}}) {
        SCOPED_TRACE(Utf8(c.version));
        SetMachineConfig(u"machine", u"version", c.version);
        UseFolders(kSetupFolder);
        ASSERT_TRUE(install_CopyAllFiles());
        const std::string prefix = c.prefix;
        EXPECT_EQ(HostRead(DriverFolder() + u"unidrv.dll"), prefix + "drv.dll");
        EXPECT_EQ(HostRead(DriverFolder() + u"unidrvui.dll"), prefix + "ui.dll");
        EXPECT_EQ(HostRead(DriverFolder() + u"unires.dll"), prefix + "res.dll");
        EXPECT_EQ(HostRead(DriverFolder() + u"stdnames.gpd"), prefix + "g");
        // The help file comes from the same source in either driver list.
        EXPECT_EQ(HostRead(DriverFolder() + u"unidrv.hlp"), "u2h");
        EXPECT_EQ(HostRead(DriverFolder() + u"dorvouni.dll"), "dorvouni.dll");
        // The placeholder has become the generated file's own name.
        EXPECT_EQ(HostRead(DriverFolder() + u"dorvo1.gpd"), "dorvo1.gpd");
        EXPECT_EQ(HostRead(std::u16string(kInstallFolder) + u"dorvocfg_win32.exe"), "dorvocfg_win32.exe");
        EXPECT_EQ(HostRead(std::u16string(kInstallFolder) + u"dorvores.dll"), "dorvores.dll");
        EXPECT_EQ(HostRead(SystemFolder() + u"dorvomonui.dll"), "dorvomonui.dll");
    }
    EXPECT_TRUE(boxes().empty());

    // The first file that is nowhere stops the copying.
    ASSERT_TRUE(plat::files().DeleteFileW(u"C:\\setup\\dorvores.dll"));
    // The copy from the last case is removed, so that its absence afterwards proves that the
    // copying ended before the monitor files.
    ASSERT_TRUE(plat::files().DeleteFileW((SystemFolder() + u"dorvomon.dll").c_str()));
    EXPECT_FALSE(install_CopyAllFiles());
    EXPECT_EQ(BoxTexts(),
              (std::vector<std::string>{"Setup cancelled: File C:\\setup\\dorvores.dll is missing"}));
    EXPECT_FALSE(HostExists(SystemFolder() + u"dorvomon.dll"));

    // A failed generation copies nothing.
    ClearRecords();
    ASSERT_TRUE(plat::files().DeleteFileW(u"C:\\setup\\template.gpd"));
    ASSERT_TRUE(plat::files().DeleteFileW((std::u16string(kInstallFolder) + u"uninstall.exe").c_str()));
    // dorvores.dll is still missing from the setup folder, yet only the template is complained
    // about: the generation runs before the first file is copied.
    EXPECT_FALSE(install_CopyAllFiles());
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"Setup cancelled: Unable to find template GPD file"}));
    EXPECT_FALSE(HostExists(std::u16string(kInstallFolder) + u"uninstall.exe"));
}

TEST_F(InstallFilesTest, RemovesTheTemporaryCopies) {
    struct Case {
        InstallFileEntry entry;
        std::u16string path;  // deleted
    };
    // The fourth entry has a target name that is passed over: in the install folder the file
    // deleted bears the source's file name, without its folder.
    const std::vector<Case> cases = {
        {install_DriverFiles2000[0], DriverFolder() + u"unidrv.dll"},
        {install_DriverFiles2000[5], DriverFolder() + u"dorvo.ini"},
        {{u"dorvo3.gpd", nullptr, DEST_DRIVER_FOLDER, FILE_REQUIRED}, DriverFolder() + u"dorvo3.gpd"},
        {{u"x\\dorvosrv.exe", u"ignored.exe", DEST_INSTALL_FOLDER, FILE_REQUIRED},
         std::u16string(kInstallFolder) + u"dorvosrv.exe"},
        {install_MonitorFiles[1], SystemFolder() + u"dorvomonui.dll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.path));
        ASSERT_TRUE(HostWrite(c.path, "x"));
        // A read-only file must go as well, so its attribute has to be cleared before the
        // deletion.
        ASSERT_TRUE(plat::files().SetFileAttributesW(c.path.c_str(), plat::FILE_ATTRIBUTE_READONLY));
        EXPECT_TRUE(install_RemoveTempFile(c.entry));
        EXPECT_FALSE(HostExists(c.path));
        // Again, with nothing left to delete.
        EXPECT_TRUE(install_RemoveTempFile(c.entry));
    }
    // Names of two characters or fewer are left alone.
    ASSERT_TRUE(HostWrite(DriverFolder() + u"ab", "x"));
    // A name of two characters is skipped but still reported as success.
    EXPECT_TRUE(install_RemoveTempFile({u"ab", nullptr, DEST_DRIVER_FOLDER, FILE_REQUIRED}));
    EXPECT_TRUE(HostExists(DriverFolder() + u"ab"));

    // An unknown destination code deletes nothing: not in any of the folders, nor in the current
    // folder, under the source name or the target name.
    const std::u16string current = u"C:\\work\\";
    ASSERT_TRUE(util_CreateFolderPath(current.c_str(), false));
    // If an unknown code left the folder empty, the bare file name would be looked up in the
    // current folder. Files are therefore put there too, to reveal such a deletion.
    ASSERT_TRUE(plat::files().SetCurrentDirectoryW(current.c_str()));
    std::vector<std::u16string> bystanders;
    // Four folders with two names each make eight files, one for every place and name that a wrong
    // deletion could hit.
    for (const std::u16string& folder :
         {DriverFolder(), std::u16string(kInstallFolder), SystemFolder(), current}) {
        for (const char16_t* name : {u"dorvo.ini", u"stdnames.gpd"}) {
            bystanders.push_back(folder + name);
        }
    }
    for (const std::u16string& path : bystanders) {
        ASSERT_TRUE(HostWrite(path, "x"));
    }
    for (int32_t code : {0, 4, 9, -1}) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(install_RemoveTempFile({u"dorvo.ini", nullptr, code, FILE_REQUIRED}));
        EXPECT_TRUE(install_RemoveTempFile({u"dorvo.ini", u"stdnames.gpd", code, FILE_REQUIRED}));
        for (const std::u16string& path : bystanders) {
            EXPECT_TRUE(HostExists(path)) << Utf8(path);
        }
    }
    EXPECT_TRUE(boxes().empty());
}

TEST_F(InstallFilesTest, DeletesPlacedFilesAndTellsWhenARequiredOneIsInUse) {
    struct Case {
        InstallFileEntry entry;
        std::u16string path;
    };
    // The driver file is expected in the version folder, not in the driver folder where placing
    // puts it.
    const std::vector<Case> cases = {
        {install_DriverFilesXp[6], VersionFolder() + u"dorvoui.dll"},
        {install_ProgramFiles[1], std::u16string(kInstallFolder) + u"dorvosrv.exe"},
        {install_MonitorFiles[0], SystemFolder() + u"dorvomon.dll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.path));
        ASSERT_TRUE(HostWrite(c.path, "x"));
        ASSERT_TRUE(plat::files().SetFileAttributesW(c.path.c_str(), plat::FILE_ATTRIBUTE_READONLY));
        EXPECT_TRUE(install_DeletePlacedFile(c.entry));
        EXPECT_FALSE(HostExists(c.path));
        // A file that is already gone counts as deleted.
        EXPECT_TRUE(install_DeletePlacedFile(c.entry));
    }
    // A driver file is deleted from the version-3 folder only.
    ASSERT_TRUE(HostWrite(DriverFolder() + u"dorvoui.dll", "x"));
    EXPECT_TRUE(install_DeletePlacedFile(install_DriverFilesXp[6]));
    EXPECT_TRUE(HostExists(DriverFolder() + u"dorvoui.dll"));
    EXPECT_TRUE(boxes().empty());

    const std::u16string required = std::u16string(kInstallFolder) + u"dorvores.dll";
    const std::u16string optional = std::u16string(kInstallFolder) + u"dorvohlp.chm";
    ASSERT_TRUE(HostWrite(required, "x"));
    ASSERT_TRUE(HostWrite(optional, "x"));
    // Opened without sharing, the file cannot be deleted while this handle is open.
    const plat::Handle heldRequired = plat::files().CreateFileW(
        required.c_str(), plat::GENERIC_READ, 0, plat::OPEN_EXISTING, plat::FILE_ATTRIBUTE_NORMAL);
    const plat::Handle heldOptional = plat::files().CreateFileW(
        optional.c_str(), plat::GENERIC_READ, 0, plat::OPEN_EXISTING, plat::FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(heldRequired, plat::kInvalidHandle);
    ASSERT_NE(heldOptional, plat::kInvalidHandle);
    EXPECT_FALSE(install_DeletePlacedFile(install_ProgramFiles[5]));
    // An optional file in use is left where it is and reported as success, without a box; the one
    // box below belongs to the required file.
    EXPECT_TRUE(install_DeletePlacedFile(install_ProgramFiles[4]));
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{
                              "Error: Cannot delete file " + Utf8(required) +
                              ",  it is being used by Windows, you may need to close all applications and/or "
                              "restart Windows, then try again!"}));
    EXPECT_TRUE(HostExists(required));
    plat::files().CloseHandle(heldRequired);
    plat::files().CloseHandle(heldOptional);
}

}  // namespace
