#include "install/install_housekeeping.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sim/host_fs.h"
#include "settings/settings_files.h"
#include "tests/install/install_fixture.h"
#include "tests/support/run_program.h"

namespace {

using installtest::InstallTest;
using installtest::Utf8;
using installtest::Wide;

constexpr char16_t kEntry[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\dorvo40";
constexpr char16_t kInstallFolder[] = u"C:\\Program Files\\dorvo40\\";

class HousekeepingTest : public InstallTest {
  protected:
    void SetUp() override {
        InstallTest::SetUp();
        util_CopyString(setup_Config.installFolder, UTIL_TEXT_CAPACITY, kInstallFolder);
        util_CopyString(setup_Config.product, UTIL_TEXT_CAPACITY, u"Ombra Image Printer");
    }
    // Files of these sizes in the install folder.
    void InstallFiles(const std::vector<std::pair<std::u16string, size_t>>& files) {
        for (const auto& [name, size] : files) {
            ASSERT_TRUE(HostWrite(kInstallFolder + name, std::string(size, 'x')));
        }
    }
    // A value of the entry; none when the entry or the value is missing.
    std::optional<std::vector<uint8_t>> Value(const char16_t* name, uint32_t* type = nullptr) {
        return testsupport::LocalMachineValue(kEntry, name, type);
    }
    // A REG_SZ value as it is stored, in UTF-16 with its terminating null. "Other" becomes (5 + 1)
    // * 2 = 12 bytes, of which the last two stay zero from the initialisation.
    static std::vector<uint8_t> Text(const std::u16string& text) {
        std::vector<uint8_t> bytes((text.size() + 1) * 2, 0);
        std::memcpy(bytes.data(), text.data(), text.size() * 2);
        return bytes;
    }
    // The four bytes of a REG_DWORD in the byte order of this computer: 1464, or 0x5b8, is b8 05
    // 00 00 on a little-endian one.
    static std::vector<uint8_t> Number(uint32_t value) {
        std::vector<uint8_t> bytes(4);
        std::memcpy(bytes.data(), &value, 4);
        return bytes;
    }
};

TEST_F(HousekeepingTest, TheRemovalEntryNamesTheProductTheQuotedUninstallerAndTheSize) {
    // 1,500,000 bytes in files with names of more than 4 characters; shorter names and folders count not.
    InstallFiles(
        {{u"uninstall.exe", 1000000}, {u"dorvosrv.exe", 499999}, {u"x.txt", 1}, {u"a.b", 700}, {u"abcd", 9}});
    ASSERT_TRUE(plat::files().CreateDirectoryW(u"C:\\Program Files\\dorvo40\\subfolder"));
    // 1,000,000 + 499,999 + 1 = 1,500,000: x.txt has five characters and counts, while a.b and
    // abcd do not.
    EXPECT_EQ(install_InstallFolderSize(), 1500000u);

    EXPECT_TRUE(install_RegisterUninstall());
    uint32_t type = 0;
    EXPECT_EQ(Value(u"DisplayName", &type), Text(u"Ombra Image Printer"));
    EXPECT_EQ(type, plat::REG_SZ);
    EXPECT_EQ(Value(u"UninstallString", &type), Text(u"\"C:\\Program Files\\dorvo40\\uninstall.exe\""));
    EXPECT_EQ(type, plat::REG_SZ);
    // The entry holds the size in units of 1024 bytes, rounded down: 1,500,000 / 1024 is 1464.8.
    EXPECT_EQ(Value(u"EstimatedSize", &type), Number(1464));
    EXPECT_EQ(type, plat::REG_DWORD);

    // What a person sees with the machine's tool.
    const testsupport::RunResult shown =
        testsupport::RunProgram(DORVO_MACHINE_TOOL, machineFolder(), {"registry", "HKLM\\" + Utf8(kEntry)},
                                testsupport::RunOptions());
    EXPECT_EQ(shown.exitCode, 0);
    // The tool is a program of its own that is given the machine folder, so this also shows that
    // the values were written there. The text is searched for and not compared whole, so other
    // output around it does not matter.
    EXPECT_NE(shown.output.find(
                  "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\dorvo40\n"
                  "  DisplayName       REG_SZ        Ombra Image Printer\n"
                  "  UninstallString   REG_SZ        \"C:\\Program Files\\dorvo40\\uninstall.exe\"\n"
                  "  EstimatedSize     REG_DWORD     1464 (0x000005b8)\n"),
              std::string::npos)
        << shown.output;

    // Installing again overwrites the values.
    util_CopyString(setup_Config.product, UTIL_TEXT_CAPACITY, u"Other");
    EXPECT_TRUE(install_RegisterUninstall());
    EXPECT_EQ(Value(u"DisplayName"), Text(u"Other"));

    EXPECT_TRUE(install_UnregisterUninstall());
    EXPECT_EQ(Value(u"DisplayName"), std::nullopt);
    EXPECT_TRUE(install_UnregisterUninstall());  // nothing left to delete
}

// Without the entry the program could not be removed through the system's list: the registration says
// so, and so does a removal of an entry that stays.
TEST_F(HousekeepingTest, WithoutAdministratorRightsNoEntryIsWrittenAndThatIsAFailure) {
    SetMachineConfig(u"process", u"administrator", u"0");
    EXPECT_FALSE(install_RegisterUninstall());
    EXPECT_EQ(plat::GetLastError(), plat::ERROR_ACCESS_DENIED);
    SetMachineConfig(u"process", u"administrator", u"1");
    EXPECT_EQ(Value(u"DisplayName"), std::nullopt);

    ASSERT_TRUE(install_RegisterUninstall());
    SetMachineConfig(u"process", u"administrator", u"0");
    EXPECT_FALSE(install_UnregisterUninstall());
    SetMachineConfig(u"process", u"administrator", u"1");
    EXPECT_NE(Value(u"DisplayName"), std::nullopt);
}

TEST_F(HousekeepingTest, TheInstallFolderSizeOfWhatCanBeOpened) {
    EXPECT_EQ(install_InstallFolderSize(), 0u);  // no folder yet
    InstallFiles({{u"first.dll", 10}, {u"second.dll", 20}});
    // A file that another program holds without sharing reading adds nothing.
    const plat::Handle held =
        plat::files().CreateFileW(u"C:\\Program Files\\dorvo40\\second.dll", plat::GENERIC_READ, 0,
                                  plat::OPEN_EXISTING, plat::FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(held, plat::kInvalidHandle);
    // A file that cannot be opened is left out and does not spoil the sum: of 10 + 20 bytes, 10
    // remain until the handle is closed.
    EXPECT_EQ(install_InstallFolderSize(), 10u);
    plat::files().CloseHandle(held);
    EXPECT_EQ(install_InstallFolderSize(), 30u);
}

// The name is shortened in place even when the answer is no, as the column after shows. The
// extension is cut only once, so dorvosrv.exe.bak becomes dorvosrv.exe and is not ours. The whole
// remaining name is compared, so extra characters before or behind it are enough to fail.
TEST_F(HousekeepingTest, OurProgramsAreKnownByNameWithoutExtensionOrLetterCase) {
    const struct {
        const char16_t* name;
        bool ours;
        const char16_t* after;
    } cases[] = {
        {u"DORVOSRV.EXE", true, u"DORVOSRV"},
        {u"vovirovi.exe", true, u"vovirovi"},
        {u"DorvoCfg.exe", true, u"DorvoCfg"},
        {u"dorvosrv", true, u"dorvosrv"},
        {u"dorvocfg.com", true, u"dorvocfg"},  // any three-letter extension
        {u"dorvosrv2.exe", false, u"dorvosrv2"},
        {u"mydorvosrv.exe", false, u"mydorvosrv"},
        {u"dorvosrv.exe.bak", false, u"dorvosrv.exe"},
        {u"setup.exe", false, u"setup"},
        {u".exe", false, u".exe"},  // too short to lose its extension
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.name));
        char16_t name[UTIL_TEXT_CAPACITY];
        util_CopyString(name, UTIL_TEXT_CAPACITY, c.name);
        EXPECT_EQ(install_IsOurProcess(name), c.ours);
        EXPECT_EQ(std::u16string(name), c.after);
    }
}

// Looks for the copies where the settings code looks, by asking settings_PrinterFilePath. The
// printer name used there and the one passed to install_CopyIniFiles have to agree.
class CopyIniFilesTest : public HousekeepingTest {
  protected:
    // Where the settings file of the printer lies.
    std::u16string SettingsFile(const char16_t* name) {
        char16_t path[UTIL_TEXT_CAPACITY] = {};
        settings_PrinterFilePath(u"Ombra Printer", name, path);
        return path;
    }
    bool IsReadOnly(const std::u16string& path) {
        const uint32_t attributes = plat::files().GetFileAttributesW(path.c_str());
        // For a missing file Windows returns a value with all bits set, read-only among them, so
        // it has to be ruled out first.
        return attributes != plat::INVALID_FILE_ATTRIBUTES &&
               (attributes & plat::FILE_ATTRIBUTE_READONLY) != 0;
    }
};

TEST_F(CopyIniFilesTest, TheListedFilesOfTheSetupFolderAreCopied) {
    // The file x exists in the setup folder, so when it is not copied the reason is its length of
    // one character and not a missing file.
    for (const char16_t* name : {u"save_bw.ini", u"image_bw.ini", u"readonly.ini", u"x", u"general_bw.ini"}) {
        ASSERT_TRUE(HostWrite(std::u16string(u"C:\\setup\\") + name, "[s]\r\nk=" + Utf8(name) + "\r\n"));
    }
    // The flag readOnly holds for all copied files of a case. In the first list readonly.ini comes
    // last, yet save.ini and image.ini before it are locked too. Names lose their _bw on the way,
    // so save_bw.ini arrives as save.ini.
    struct Case {
        const char* what;
        std::u16string list;
        std::vector<std::u16string> copied;
        std::vector<std::u16string> notCopied;
        bool readOnly;
    } cases[] = {
        {"a semicolon and a comma, with readonly.ini",
         u"  save_bw.ini; image_bw.ini,readonly.ini  ",
         {u"save.ini", u"image.ini", u"readonly.ini"},
         {u"general.ini"},
         true},
        {"colons and blanks, a missing file and a one-character piece",
         u"general_bw.ini:missing.ini x\tsave_bw.ini",
         {u"general.ini", u"save.ini"},
         {u"x", u"missing.ini", u"readonly.ini"},
         false},
        {"readonly.ini in capitals is no lock",
         u"save_bw.ini;READONLY.INI",
         {u"save.ini", u"readonly.ini"},
         {},
         false},
        {"only blanks", u"   ", {}, {u"save.ini", u"readonly.ini"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before may have left files, read-only ones too, and they would make a missing
        // copy look like a good one.
        install_DeleteAllSettings();
        char16_t list[UTIL_TEXT_CAPACITY];
        util_CopyString(list, UTIL_TEXT_CAPACITY, c.list.c_str());
        install_CopyIniFiles(u"C:\\setup\\", u"Ombra Printer", list);
        for (const std::u16string& name : c.copied) {
            SCOPED_TRACE(Utf8(name));
            const std::u16string path = SettingsFile(name.c_str());
            EXPECT_TRUE(HostExists(path));
            EXPECT_EQ(IsReadOnly(path), c.readOnly);
        }
        for (const std::u16string& name : c.notCopied) {
            SCOPED_TRACE(Utf8(name));
            EXPECT_FALSE(HostExists(SettingsFile(name.c_str())));
        }
    }
}

TEST_F(CopyIniFilesTest, TheListIsTrimmedAndCutInPlaceAndNeedsAPrinter) {
    ASSERT_TRUE(HostWrite(u"C:\\setup\\save_bw.ini", "[s]\r\n"));
    char16_t list[UTIL_TEXT_CAPACITY];
    util_CopyString(list, UTIL_TEXT_CAPACITY, u"  save_bw.ini;image_bw.ini");
    // Trimming comes before the empty printer name ends the call, so the list changes even though
    // nothing is copied.
    install_CopyIniFiles(u"C:\\setup\\", u"", list);
    EXPECT_EQ(std::u16string(list), u"save_bw.ini;image_bw.ini");  // trimmed, nothing else done
    install_CopyIniFiles(u"C:\\setup\\", u"Ombra Printer", list);
    // The separator behind the first name is overwritten with a null. save_bw.ini takes positions
    // 0 to 10 and the semicolon was at 11, so the next name starts at 12.
    EXPECT_EQ(std::u16string(list), u"save_bw.ini");
    EXPECT_EQ(std::u16string(list + 12), u"image_bw.ini");
    EXPECT_TRUE(HostExists(SettingsFile(u"save.ini")));
}

TEST_F(HousekeepingTest, DeletingATreeTakesReadOnlyFilesAndSubfoldersButNeverFollowsALink) {
    const std::u16string tree = u"C:\\Documents and Settings\\Owner\\Application Data\\dorvo40";
    ASSERT_TRUE(HostWrite(tree + u"\\Printer\\save.ini", "x"));
    ASSERT_TRUE(HostWrite(tree + u"\\Printer\\deeper\\image.ini", "x"));
    ASSERT_TRUE(HostWrite(tree + u"\\locked.ini", "x"));
    ASSERT_TRUE(
        plat::files().SetFileAttributesW((tree + u"\\locked.ini").c_str(), plat::FILE_ATTRIBUTE_READONLY));
    // Links placed in the tree: to a folder and to a file that must survive.
    ASSERT_TRUE(HostWrite(u"C:\\Keep\\keep.txt", "keep"));
    ASSERT_TRUE(plat::files().SetFileAttributesW(u"C:\\Keep\\keep.txt", plat::FILE_ATTRIBUTE_READONLY));
    ASSERT_EQ(symlink(HostPath(u"C:\\Keep").c_str(), HostPath(tree + u"\\Printer\\link").c_str()), 0);
    ASSERT_EQ(symlink(HostPath(u"C:\\Keep\\keep.txt").c_str(), HostPath(tree + u"\\keep-link.txt").c_str()),
              0);
    // Confirms that the machine shows the link as a folder and a reparse point at once. Without
    // the second bit it would look like a real subfolder, and the checks below would prove nothing
    // about links.
    const uint32_t linkAttributes = plat::files().GetFileAttributesW((tree + u"\\Printer\\link").c_str());
    EXPECT_EQ(linkAttributes & (plat::FILE_ATTRIBUTE_DIRECTORY | plat::FILE_ATTRIBUTE_REPARSE_POINT),
              plat::FILE_ATTRIBUTE_DIRECTORY | plat::FILE_ATTRIBUTE_REPARSE_POINT);

    EXPECT_TRUE(install_DeleteTree(tree.c_str()));
    EXPECT_FALSE(HostExists(tree));
    EXPECT_EQ(HostRead(u"C:\\Keep\\keep.txt"), "keep");
    // A read-only file can be deleted only after its attribute is cleared. Had that been done
    // through keep-link.txt, the attribute of the target would be gone.
    EXPECT_NE(plat::files().GetFileAttributesW(u"C:\\Keep\\keep.txt") & plat::FILE_ATTRIBUTE_READONLY, 0u);

    EXPECT_FALSE(install_DeleteTree(tree.c_str()));  // gone: it cannot be listed
}

TEST_F(HousekeepingTest, DeletingATreeStopsAtWhatCannotBeDeleted) {
    const std::u16string tree = u"C:\\tree";
    ASSERT_TRUE(HostWrite(tree + u"\\a.ini", "x"));
    ASSERT_TRUE(HostWrite(tree + u"\\b.ini", "x"));
    ASSERT_TRUE(HostWrite(tree + u"\\c.ini", "x"));
    const plat::Handle held =
        plat::files().CreateFileW((tree + u"\\b.ini").c_str(), plat::GENERIC_READ, plat::FILE_SHARE_READ,
                                  plat::OPEN_EXISTING, plat::FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(held, plat::kInvalidHandle);
    // The open handle does not share deletion, so b.ini cannot go. By then a.ini is gone and c.ini
    // not yet reached, which relies on the files being listed by name. After a false result the
    // tree may thus be half deleted, and the call can be repeated once the file is released, as
    // the end of the test does.
    EXPECT_FALSE(install_DeleteTree(tree.c_str()));
    EXPECT_FALSE(HostExists(tree + u"\\a.ini"));
    EXPECT_TRUE(HostExists(tree + u"\\b.ini"));
    EXPECT_TRUE(HostExists(tree + u"\\c.ini"));  // the rest stays
    plat::files().CloseHandle(held);
    EXPECT_TRUE(install_DeleteTree(tree.c_str()));
}

TEST_F(HousekeepingTest, TheSettingsFoldersAreDeleted) {
    const std::u16string common = u"C:\\Documents and Settings\\All Users\\Application Data\\dorvo40";
    const std::u16string user = u"C:\\Documents and Settings\\Owner\\Application Data\\dorvo40";
    auto prepare = [&] {
        ASSERT_TRUE(HostWrite(common + u"\\Printer\\save.ini", "x"));
        ASSERT_TRUE(HostWrite(user + u"\\Printer\\save.ini", "x"));
    };
    prepare();
    install_DeleteCommonSettings();
    EXPECT_FALSE(HostExists(common));
    EXPECT_TRUE(HostExists(user));
    // Only the folder under All Users was deleted; both have to exist again before the complete
    // deletion is tried.
    prepare();
    EXPECT_TRUE(install_DeleteAllSettings());
    EXPECT_FALSE(HostExists(common));
    EXPECT_FALSE(HostExists(user));
    // Folders that do not exist count as success here, whereas install_DeleteTree returns false
    // for one.
    EXPECT_TRUE(install_DeleteAllSettings());  // nothing to delete
}

TEST_F(HousekeepingTest, FramedynIsCopiedOnlyWhenItCannotBeLoadedAndIsMissing) {
    const std::u16string system = machine().SystemFolder();
    const std::u16string target = system + u"\\framedyn.dll";
    const std::u16string source = system + u"\\wbem\\framedyn.dll";
    // Text that the machine accepts as a loadable library. The text "not a library" does not load,
    // which makes the last case a file that is present and still not replaced.
    const std::string library = "stand-in: library\nfile=framedyn.dll\n";
    struct Case {
        const char* what;
        const char16_t* path;  // [libraries] path
        bool inWbem;
        const char* inSystem;  // the system folder's file, or none
        bool copied;
    } cases[] = {
        {"loadable from wbem: nothing is copied though the system folder lacks it",
         u"%windir%\\system32\\wbem", true, nullptr, false},
        {"not loadable, in wbem: copied", u"", true, nullptr, true},
        {"not loadable, not in wbem: nothing", u"", false, nullptr, false},
        {"there but no library: not replaced", u"", true, "not a library", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The path decides whether loading succeeds: with wbem on it the library is found there,
        // and the system folder is left alone.
        SetMachineConfig(u"libraries", u"path", c.path);
        // The results are ignored because either file may be missing; what matters is that nothing
        // of the case before is left.
        plat::files().DeleteFileW(target.c_str());
        plat::files().DeleteFileW(source.c_str());
        if (c.inWbem) {
            ASSERT_TRUE(HostWrite(source, library));
        }
        if (c.inSystem != nullptr) {
            ASSERT_TRUE(HostWrite(target, c.inSystem));
        }
        // Done after the preparation, so that the trace holds only what the call itself records:
        // the source and then the target when it copies, nothing otherwise.
        ClearRecords();
        install_EnsureFramedyn();
        if (c.copied) {
            EXPECT_EQ(HostRead(target), library);
            EXPECT_EQ(traceRecords(), (std::vector<installtest::Trace>{Wide("src: " + Utf8(source)),
                                                                       Wide("dst: " + Utf8(target))}));
        } else {
            EXPECT_EQ(HostRead(target), c.inSystem != nullptr ? c.inSystem : "");
            EXPECT_TRUE(traceRecords().empty());
        }
    }
}

}  // namespace
