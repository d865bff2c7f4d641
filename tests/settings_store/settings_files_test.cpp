/*
 * Runs the settings store's load and save functions against a simulated machine and checks the
 * record, the bytes on disk and the list of files written. The fixture puts logging wrappers over
 * the platform's profile and file calls, and both report into one WriteLog, so a test can state
 * which files a save touched and in what order. Tests usually load a record, change it or its
 * files, clear the log, save, and compare. Tables of cases give each case a printer name of its
 * own where files left by one case could disturb the next. Further wrappers stand in for a
 * concurrent reader, a missing application-data folder and reads that fail.
 */
#include "settings/settings_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/util_multistring.h"
#include "common/util_path.h"
#include "common/util_text.h"
#include "platform/constants.h"
#include "platform/platform.h"
#include "settings/settings_ini.h"
#include "tests/settings_store/history_lists.h"
#include "tests/settings_store/ini_text.h"
#include "tests/settings_store/no_app_data_shell.h"
#include "tests/support/forwarding.h"
#include "tests/support/sim_machine_test.h"

namespace {

using settingstest::EntriesOf;
using settingstest::HistoryBytes;
using settingstest::IniText;
using settingstest::IsUtf16File;
using settingstest::NoAppDataShell;
using settingstest::Utf16FileBytes;
using testsupport::Utf8;

// The folder constants end in a backslash, so a printer or file name can be appended directly.
// Listing adds its own separators, so callers cut that last character off before passing one of
// these to it.
const std::u16string kUserProduct = u"C:\\Documents and Settings\\Owner\\Application Data\\dorvo40\\";
const std::u16string kCommonProduct = u"C:\\Documents and Settings\\All Users\\Application Data\\dorvo40\\";
const std::u16string kDocuments = u"C:\\Documents and Settings\\Owner\\My Documents\\";
constexpr char16_t kPrinter[] = u"Office Printer(bw)";

// The files that were written, by their names, in the order of their first write. A copy written aside
// ("hfolder.~1") counts as the file that it is renamed to.
class WriteLog {
  public:
    // The copy's own calls are dropped here and the rename is what counts: creating "hfolder.~1"
    // adds nothing, and MoveFileExW to "hfolder.bin" then adds "hfolder.bin". A null path is
    // logged as "(none)", so that it shows up as an unexpected name in the comparison instead of
    // being dereferenced.
    void Add(const char16_t* path) {
        const std::u16string name = path == nullptr ? u"(none)" : util_FileNamePart(path);
        if (name.find(u".~") != std::u16string::npos) {
            return;
        }
        // A name keeps the place of its first write. An INI file gets one profile call per key, so
        // without this check save.ini would appear several times and the lists could not be
        // compared with one name per file.
        if (std::find(names_.begin(), names_.end(), name) == names_.end()) {
            names_.push_back(name);
        }
    }
    std::vector<std::u16string> names() const { return names_; }
    // Tests call this after their preparations, because those can go through the logged calls too,
    // as the case that deletes paper.ini does.
    void Clear() { names_.clear(); }

  private:
    std::vector<std::u16string> names_;
};

// Logs the one profile call overridden here and leaves the reads to the forwarding base, so
// loading alone adds nothing through this class. The log is borrowed and must outlive the wrapper.
class LoggingProfile : public testsupport::ForwardingProfile {
  public:
    LoggingProfile(plat::Profile* inner, WriteLog* log) : ForwardingProfile(inner), log_(log) {}
    bool WritePrivateProfileStringW(const char16_t* section, const char16_t* key, const char16_t* value,
                                    const char16_t* file) override {
        // The name is logged before the call is passed on, so an attempt counts even when the
        // write fails. An empty log therefore means that no write was tried, which is stronger
        // than files that stayed the same.
        log_->Add(file);
        return inner_->WritePrivateProfileStringW(section, key, value, file);
    }

  private:
    WriteLog* log_;
};

// Covers the file calls that can change a file's content or name: delete, copy, move and opening
// for writing. Changes of attributes are not logged, so a load may unlock a file and still leave
// the log empty.
class LoggingFiles : public testsupport::ForwardingFiles {
  public:
    LoggingFiles(plat::Files* inner, WriteLog* log) : ForwardingFiles(inner), log_(log) {}
    bool DeleteFileW(const char16_t* path) override {
        log_->Add(path);
        return inner_->DeleteFileW(path);
    }
    bool CopyFileW(const char16_t* source, const char16_t* target, bool failIfExists) override {
        // The target is what changes, so the source is left out. A copy from C:\src\save_bw.ini to
        // save.ini counts as save.ini.
        log_->Add(target);
        return inner_->CopyFileW(source, target, failIfExists);
    }
    bool MoveFileExW(const char16_t* existing, const char16_t* newName, uint32_t flags) override {
        // The new name is logged, not the existing one. For a history file this is the step that
        // brings "hfolder.bin" into the log, as the writes before it went to the copy.
        log_->Add(newName);
        return inner_->MoveFileExW(existing, newName, flags);
    }
    plat::Handle CreateFileW(const char16_t* path, uint32_t access, uint32_t shareMode, uint32_t disposition,
                             uint32_t flags) override {
        // Opening counts as a write if write access is asked for, or if the disposition creates or
        // empties the file whatever the access. A plain read with OPEN_EXISTING passes unlogged,
        // so loads and the comparing reads of a save do not appear.
        if ((access & plat::GENERIC_WRITE) != 0 || disposition == plat::CREATE_ALWAYS ||
            disposition == plat::CREATE_NEW || disposition == plat::TRUNCATE_EXISTING) {
            log_->Add(path);
        }
        return inner_->CreateFileW(path, access, shareMode, disposition, flags);
    }

  private:
    WriteLog* log_;
};

// Taking an initializer list lets Names({}) stand for "nothing was written" and compare equal to
// an empty log.
std::vector<std::u16string> Names(std::initializer_list<const char16_t*> names) {
    return std::vector<std::u16string>(names.begin(), names.end());
}

// The order matters, since the log is compared as a sequence: the INI files come first and the two
// histories last. The same list also serves as the full set of files expected in a printer's
// folder.
const std::vector<std::u16string> kAllFilesInSaveOrder =
    Names({u"save.ini", u"image.ini", u"general.ini", u"app.ini", u"text.ini", u"docuname.ini",
           u"advimage.ini", u"paper.ini", u"hfolder.bin", u"hbase.bin"});

// While a history file's new content is being written, reads the file as another process would (sharing
// only reading), and keeps what it found by file name.
class ReaderDuringWrite : public testsupport::ForwardingFiles {
  public:
    explicit ReaderDuringWrite(plat::Files* inner) : ForwardingFiles(inner) {}
    plat::Handle CreateFileW(const char16_t* path, uint32_t access, uint32_t shareMode, uint32_t disposition,
                             uint32_t flags) override {
        // The open is passed on first, because the handle it returns is the key under which later
        // writes are recognised.
        const plat::Handle file = inner_->CreateFileW(path, access, shareMode, disposition, flags);
        const std::u16string name = util_FileNamePart(path);
        for (const char16_t* history : {u"hfolder", u"hbase"}) {
            // Three conditions must hold before a handle is followed: the open succeeded, it asked
            // for write access, and the file name begins with the history's name. rfind with
            // position 0 can match at the start only, so it acts as a prefix test.
            if (file != plat::kInvalidHandle && (access & plat::GENERIC_WRITE) != 0 &&
                name.rfind(history, 0) == 0) {
                std::u16string real = path;
                // Turns the name of the copy into that of the file it will replace. For
                // "...\hbase.~1" the last 8 characters are cut, which leaves the folder, and
                // "hbase.bin" is appended. Opening hbase.bin itself for writing gives the same
                // path, so writing in place would be observed as well.
                writing_[file] = real.substr(0, real.size() - name.size()) + history + u".bin";
            }
        }
        return file;
    }
    bool WriteFile(plat::Handle file, const void* buffer, uint32_t toWrite, uint32_t* written) override {
        const auto it = writing_.find(file);
        if (it != writing_.end()) {
            // The read happens before the write is passed on, at a moment when the writer's handle
            // is still open. If the file were written in place, this open would fail on sharing
            // and an error text would be kept instead of the old content. With several writes to
            // one file, the last finding stays.
            found_[util_FileNamePart(it->second.c_str())] = ReadWhole(it->second);
        }
        return inner_->WriteFile(file, buffer, toWrite, written);
    }
    bool CloseHandle(plat::Handle file) override {
        // The entry goes before the handle is closed, because the system may give the same value
        // to a later file, whose writes would then be taken for this history's.
        writing_.erase(file);
        return inner_->CloseHandle(file);
    }
    // What the reader found in each file, or the error of its open.
    std::map<std::u16string, std::string> found() const { return found_; }

  private:
    std::string ReadWhole(const std::u16string& path) {
        // The open goes through inner_, past this class's own CreateFileW. The reader shares
        // reading only, so it gets a handle just when nobody has the file open for writing.
        const plat::Handle reader =
            inner_->CreateFileW(path.c_str(), plat::GENERIC_READ, plat::FILE_SHARE_READ, plat::OPEN_EXISTING,
                                plat::FILE_ATTRIBUTE_NORMAL);
        if (reader == plat::kInvalidHandle) {
            return "error " + std::to_string(plat::GetLastError());
        }
        // The buffer is larger than the 800 bytes of a history file, so one read is enough and a
        // file that had grown a little would still show as different.
        char bytes[1024];
        uint32_t read = 0;
        inner_->ReadFile(reader, bytes, sizeof bytes, &read);
        inner_->CloseHandle(reader);
        return std::string(bytes, read);
    }

    // Keyed by open handle; the value is the path of the .bin file that the handle's content is
    // meant for.
    std::map<plat::Handle, std::u16string> writing_;
    std::map<std::u16string, std::string> found_;
};

// The logging wrappers stay in place for the whole of a test. Tests that add wrappers of their own
// build them on platform().files or platform().profile as it stands, so the calls run through a
// chain.
class SettingsFilesTest : public testsupport::SimMachineTest {
  protected:
    void SetUp() override {
        // The base sets up first, because the wrappers take the profile and files that platform()
        // holds at that moment. Each wrapper is built on the inner object before it is put in its
        // place; the other way round it would forward to itself.
        SimMachineTest::SetUp();
        profile_ = std::make_unique<LoggingProfile>(platform().profile, &log_);
        files_ = std::make_unique<LoggingFiles>(platform().files, &log_);
        Wrap(&plat::Platform::profile, static_cast<plat::Profile*>(profile_.get()));
        Wrap(&plat::Platform::files, static_cast<plat::Files*>(files_.get()));
    }

  public:  // the helpers are reached from the tables' lambdas
    // Only puts the path together; it neither creates the folder nor asks whether the printer's
    // files are in the user's folder or in the one of all users.
    std::u16string UserFile(std::u16string_view printer, std::u16string_view name) const {
        return kUserProduct + std::u16string(printer) + u"\\" + std::u16string(name);
    }

    // Loads the instance and saves it unchanged, so that all ten files hold the defaults.
    PrinterSettings SaveDefaults(const char16_t* printer) {
        PrinterSettings record;
        // The load of a printer without files fills the record with the defaults and creates the
        // folder. Since no file is there to compare with, the save then writes them all. If an
        // all-users folder exists for the printer, the files go there instead.
        settings_LoadAll(printer, record);
        settings_SaveAll(printer, record);
        return record;
    }

    // The text of an INI file (UTF-8), whatever its encoding.
    std::string Text(const std::u16string& path) const { return IniText(HostRead(path)); }

    // Replaces a part of an INI file's text, keeping the file's encoding.
    void Replace(const std::u16string& path, const std::string& from, const std::string& to) {
        // The raw bytes are kept beside the decoded text, as their mark decides the encoding
        // written back. Only the first match is replaced. A missing match is a fatal failure, so a
        // changed default cannot turn a test's preparation into a silent no-op; it ends this
        // helper, not the test that called it.
        const std::string bytes = HostRead(path);
        std::string text = IniText(bytes);
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
        ASSERT_TRUE(HostWrite(path, IsUtf16File(bytes) ? Utf16FileBytes(text) : text));
    }

    bool ReadOnly(const std::u16string& path) {
        const uint32_t attributes = plat::files().GetFileAttributesW(path.c_str());
        // A missing file gives INVALID_FILE_ATTRIBUTES, which has all bits set, so the mask alone
        // would report it as read-only. With this check a file that does not exist counts as not
        // read-only.
        return attributes != plat::INVALID_FILE_ATTRIBUTES &&
               (attributes & plat::FILE_ATTRIBUTE_READONLY) != 0;
    }

    // Declared before the two wrappers that hold its address, so it is destroyed after them.
    WriteLog log_;
    std::unique_ptr<LoggingProfile> profile_;
    std::unique_ptr<LoggingFiles> files_;
};

TEST_F(SettingsFilesTest, LoadingANewPrinterGivesTheDefaultsInTheUsersFolder) {
    PrinterSettings loaded;
    // The record is filled with a pattern first, so that a byte which the load leaves untouched
    // differs from the expected record. The comparison covers the whole struct, so padding and the
    // unused tails of the text fields have to match too.
    std::memset(&loaded, 0x5A, sizeof(loaded));
    settings_LoadAll(kPrinter, loaded);
    PrinterSettings expected;
    ASSERT_TRUE(settings_SetDefaults(expected));
    EXPECT_EQ(std::memcmp(&loaded, &expected, sizeof(loaded)), 0);
    EXPECT_EQ(std::u16string(loaded.save.folder), kDocuments);
    EXPECT_EQ(loaded.size, sizeof(PrinterSettings));
    EXPECT_EQ(loaded.signature, SETTINGS_SIGNATURE);
    // The load creates the printer's folder but no file in it, and it does not touch the folder of
    // all users.
    EXPECT_TRUE(HostExists(kUserProduct + kPrinter));
    EXPECT_FALSE(HostExists(kCommonProduct + kPrinter));
    EXPECT_EQ(log_.names(), Names({}));
}

TEST_F(SettingsFilesTest, LoadingCreatesTheOutputFolder) {
    PrinterSettings record = SaveDefaults(kPrinter);
    // The file is plain bytes without a mark and names a folder that does not exist, two levels
    // deep and without a closing backslash. The load has to add the backslash and create both
    // levels.
    ASSERT_TRUE(HostWrite(UserFile(kPrinter, u"save.ini"), "[save]\r\nfolder=C:\\out\\deep\r\n"));
    settings_LoadAll(kPrinter, record);
    EXPECT_EQ(std::u16string(record.save.folder), u"C:\\out\\deep\\");
    EXPECT_TRUE(util_FolderExists(u"C:\\out\\deep"));
}

TEST_F(SettingsFilesTest, TheAllUsersFolderWinsAndOnlyTheSystemAccountCreatesIt) {
    const std::u16string systemProduct =
        u"C:\\WINDOWS\\system32\\config\\systemprofile\\Application Data\\dorvo40\\";
    struct Case {
        const char* what;
        bool system;
        bool commonExists;
        std::u16string folder;  // of the settings files
        bool common;            // settings_CommonPrinterFilePath's result
    };
    // The choice has two inputs: whether the all-users folder exists for this printer, and which
    // account runs the process. An existing folder wins for both accounts; if there is none, the
    // system account creates it and a user falls back to the own folder.
    const std::vector<Case> cases = {
        {"user without an all-users folder", false, false, kUserProduct, false},
        {"user with an all-users folder", false, true, kCommonProduct, true},
        {"system account without one", true, false, kCommonProduct, true},
        {"system account with one", true, true, kCommonProduct, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetMachineConfig(u"process", u"account", c.system ? u"system" : u"user");
        // Gives the names P0, P1 and so on. The folder made for one case would otherwise already
        // exist in the next and change its outcome.
        const std::u16string printer = u"P" + std::u16string(1, static_cast<char16_t>(u'0' + n++));
        if (c.commonExists) {
            ASSERT_TRUE(settings_CreateCommonPrinterFolder(printer.c_str()));
        }
        char16_t path[260];
        // Asking for a path is enough to settle and create the folder: the existence checks below
        // run before anything has been loaded or saved for this printer.
        settings_PrinterFilePath(printer.c_str(), u"save.ini", path);
        EXPECT_EQ(std::u16string(path), c.folder + printer + u"\\save.ini");
        EXPECT_EQ(settings_CommonPrinterFilePath(printer.c_str(), u"C:\\elsewhere\\image.ini", path),
                  c.common);
        EXPECT_EQ(std::u16string(path), c.common ? kCommonProduct + printer + u"\\image.ini" : u"");
        EXPECT_EQ(HostExists(kCommonProduct + printer), c.common);
        EXPECT_EQ(HostExists(kUserProduct + printer), !c.common);
        // The system account has an application-data folder of its own, and the settings must not
        // end up there.
        EXPECT_FALSE(HostExists(systemProduct + printer));

        // Loads and saves follow the same folder.
        PrinterSettings record;
        settings_LoadAll(printer.c_str(), record);
        settings_SaveAll(printer.c_str(), record);
        // hbase.bin is the last file in save order, so finding it here shows that the save ran to
        // its end in this folder.
        EXPECT_TRUE(HostExists(c.folder + printer + u"\\hbase.bin"));
    }
}

TEST_F(SettingsFilesTest, SavesAndReloadsEveryFileWithItsExactText) {
    // Almost every field gets a value other than its default, so that a key which is dropped or
    // mixed up with another shows either in the text of a file or in the reloaded record.
    PrinterSettings record;
    settings_LoadAll(kPrinter, record);
    char16_t folder[] = u"C:\\Scans\\";
    util_MultiStringPushFront(record.save.folder, SETTINGS_HISTORY_CAPACITY, folder);
    char16_t base[] = u"Invoice";
    util_MultiStringPushFront(record.save.basefilename, SETTINGS_HISTORY_CAPACITY, base);
    // The value is 2^32 - 16, so it is stored as the signed number -16. Reading -16 back into the
    // unsigned field gives 4294967280 again, which the comparison of the records relies on.
    record.save.filenameindex = 4294967280u;
    record.save.filexistact = 2;
    record.save.popupdialog = 0;
    // The values follow the struct, not the file: the struct has pagetype before compression,
    // while image.ini lists compression=5 before pagetype=1. The rest are rowsperstrip 2, qfactor
    // 90 and color2bwthreshold 255.
    record.image = {2, 3, 1, 5, 2, 90, 255, {}};  // JPEG, true color, pagetype 1, compression 5, ...
    record.tiff_fax.pagenumber = 1;
    record.tiff_fax.datetime = 0;
    record.tiff_fax.forcefaxdpi = 1;
    record.tiff_fax.faxdpi = 1;
    record.tiff_fax.fillorder = 1;
    record.tiff_fax.adjustwidth = 1;
    record.tiff_fax.t4options = 5;
    util_CopyString(record.tiff_fax.software, 260, u"Scanner 2.0");
    record.general.hidestsdialog = 1;
    record.general.opacity = 75;
    record.general.startdlgindex = 2;
    record.general.startsubdlgindex = 3;
    record.general.tipdlg = 0;
    record.general.sentinel = -1;
    record.general.startdocfilename = 1;
    record.general.dorvosrvresident = 0;
    util_CopyString(record.application.name, 256, u"C:\\Tools\\post.exe");
    util_CopyString(record.application.parameters, 256, u"/q \"%1\"");
    record.application.enableapp = 1;
    record.application.rundefaultapp = 0;
    record.application.waitappcompletion = 1;
    record.application.apptimeoutinterval = 3600;
    util_CopyString(record.docuname.unwantedstrings, 260, u"Editor - ;.doc");
    record.docuname.removepath = 1;
    record.docuname.removestrings = 1;
    // The braces replace the whole struct, including the file name, so the name is copied in
    // afterwards. The order again differs from that of text.ini: the fifth value, 2, is
    // linebreaks, which the file lists next to last.
    record.text = {1, 1, 0, 1, 2, 0, 1, {}};
    util_CopyString(record.text.file, 256, u"C:\\out\\doc.txt");
    record.trim = {1, 10, -20, 30, 40};
    // The file keeps two decimals. 1.5 and 2.25 fit into them and are exact in binary, so they
    // come back bit for bit as the comparison of the records needs; 1.333 would not.
    record.scale = {1, 1, 1.5f, 2.25f};
    record.crop = {1, 5, 6, 700, 800, 1, {}};
    record.invert.enable = 1;
    record.paper.unit = 0;

    settings_SaveAll(kPrinter, record);
    EXPECT_EQ(log_.names(), kAllFilesInSaveOrder);
    struct Expected {
        const char16_t* file;
        std::string text;
    };
    // Looked up by file name, so the order of the entries has no meaning here. Whole files are
    // compared, which fixes the order of sections and keys as well. save.ini carries just the
    // newest folder and base name, while the .bin files carry the full lists with the newest entry
    // first.
    const std::vector<Expected> files = {
        {u"save.ini",
         "[save]\r\nfolder=C:\\Scans\\\r\nbasefilename=Invoice\r\nfilenameindex=-16\r\nfilexistact=2\r\n"
         "popupdialog=0\r\n"},
        {u"image.ini",
         "[image]\r\nfileformat=2\r\nimagecolor=3\r\ncompression=5\r\npagetype=1\r\nrowsperstrip=2\r\n"
         "qfactor=90\r\ncolor2bwthreshold=255\r\n"
         "[tiff-fax]\r\npagenumber=1\r\ndatetime=0\r\nforcefaxdpi=1\r\nfaxdpi=1\r\nfillorder=1\r\n"
         "adjustwidth=1\r\nt4options=5\r\nsoftware=Scanner 2.0\r\n"},
        {u"general.ini",
         "[general]\r\nhidestsdialog=1\r\nopacity=75\r\nstartdlgindex=2\r\nstartsubdlgindex=3\r\ntipdlg=0\r\n"
         "sentinel=-1\r\nstartdocfilename=1\r\ndorvosrvresident=0\r\n"},
        {u"app.ini",
         "[application]\r\nname=C:\\Tools\\post.exe\r\nparameters=/q "
         "\"%1\"\r\nenableapp=1\r\nrundefaultapp=0\r\n"
         "waitappcompletion=1\r\napptimeoutinterval=3600\r\n"},
        {u"docuname.ini",
         "[docuname]\r\nunwantedstrings=Editor - ;.doc\r\nremovepath=1\r\nremovestrings=1\r\n"},
        {u"text.ini",
         "[text]\r\nfile=C:\\out\\doc.txt\r\nsuppressimage=1\r\nenabletextout=1\r\nappending=1\r\nprefixbom="
         "0\r\n"
         "encoding=1\r\nlinebreaks=2\r\nformfeed=0\r\n"},
        {u"advimage.ini",
         "[trim]\r\nenable=1\r\nleft=10\r\nright=-20\r\ntop=30\r\nbottom=40\r\n"
         "[scale]\r\nenable=1\r\ntype=1\r\nhorizontal=1.50\r\nvertical=2.25\r\n"
         "[crop]\r\nenable=1\r\noriginx=5\r\noriginy=6\r\ndimx=700\r\ndimy=800\r\nunit=1\r\n"
         "[invert]\r\nenable=1\r\n"},
        {u"paper.ini", "[paper]\r\nunit=0\r\n"},
        {u"hfolder.bin", HistoryBytes({u"C:\\Scans\\", kDocuments})},
        {u"hbase.bin", HistoryBytes({u"Invoice", u"[%DocName]"})},
    };
    for (const Expected& e : files) {
        SCOPED_TRACE(Utf8(e.file));
        // New INI files are UTF-16LE with the byte order mark; the history files are binary.
        const bool ini = std::u16string_view(e.file).find(u".ini") != std::u16string_view::npos;
        EXPECT_EQ(HostRead(UserFile(kPrinter, e.file)), ini ? Utf16FileBytes(e.text) : e.text);
    }

    PrinterSettings reloaded;
    settings_LoadAll(kPrinter, reloaded);
    // Saving and loading must be exact inverses for a valid record. The load also created
    // C:\Scans, the folder that the new newest entry names.
    EXPECT_EQ(std::memcmp(&reloaded, &record, sizeof(record)), 0);
    EXPECT_TRUE(HostExists(u"C:\\Scans"));

    log_.Clear();
    // Saving what was just loaded writes nothing, because the stored values already equal the
    // record's.
    settings_SaveAll(kPrinter, reloaded);
    EXPECT_EQ(log_.names(), Names({}));

    // One changed value causes a write to its own file alone; the log stays free of the other
    // nine.
    reloaded.image.qfactor = 40;
    settings_SaveAll(kPrinter, reloaded);
    EXPECT_EQ(log_.names(), Names({u"image.ini"}));
    EXPECT_NE(Text(UserFile(kPrinter, u"image.ini")).find("\r\nqfactor=40\r\n"), std::string::npos);
}

TEST_F(SettingsFilesTest, ASaveAfterALoadRewritesOnlyMissingFilesAndValuesThatValidationChanged) {
    struct Case {
        const char* what;
        std::function<void(SettingsFilesTest&, const std::u16string& printer)> prepare;
        std::vector<std::u16string> written;
        const char16_t* file;  // holds line afterwards
        std::string line;
    };
    // Each case changes the stored files after a full save of the defaults. The list of written
    // names then tells whether the save took the difference for a change of value or ignored it.
    const std::vector<Case> cases = {
        {"nothing changed",
         [](SettingsFilesTest&, const std::u16string&) {},
         {},
         u"general.ini",
         "opacity=30"},
        {"opacity below its range",
         [](SettingsFilesTest& t, const std::u16string& p) {
             // Validation turns 10 into 30, so the record no longer agrees with the file and
             // general.ini is written. 30 is the default too, so the line looks the same as before
             // the preparation.
             t.Replace(t.UserFile(p, u"general.ini"), "opacity=30", "opacity=10");
         },
         Names({u"general.ini"}), u"general.ini", "\r\nopacity=30\r\n"},
        {"qfactor above its range",
         [](SettingsFilesTest& t, const std::u16string& p) {
             // Here the corrected value is the upper limit, not the default: 150 becomes 100,
             // while the default is 75.
             t.Replace(t.UserFile(p, u"image.ini"), "qfactor=75", "qfactor=150");
         },
         Names({u"image.ini"}), u"image.ini", "\r\nqfactor=100\r\n"},
        {"a missing file",
         [](SettingsFilesTest& t, const std::u16string& p) {
             plat::files().DeleteFileW(t.UserFile(p, u"paper.ini").c_str());
         },
         Names({u"paper.ini"}), u"paper.ini", "unit=2"},
        {"a missing key whose field keeps its default",
         [](SettingsFilesTest& t, const std::u16string& p) {
             // The comparison is by value, not by text: the missing key reads as its default,
             // which is what the record holds, so there is nothing to write and the key stays
             // absent.
             t.Replace(t.UserFile(p, u"text.ini"), "formfeed=1\r\n", "");
         },
         Names({}), u"text.ini", "encoding=3"},
        {"save.ini without folder and basefilename",
         [](SettingsFilesTest& t, const std::u16string& p) {
             // Both keys are removed, yet the load gives the record values that the save does not
             // take for changes, so the file stays without them.
             t.Replace(t.UserFile(p, u"save.ini"), "folder=" + Utf8(kDocuments) + "\r\n", "");
             t.Replace(t.UserFile(p, u"save.ini"), "basefilename=[%DocName]\r\n", "");
         },
         Names({}), u"save.ini", "popupdialog=1"},
        {"an unknown key",
         [](SettingsFilesTest& t, const std::u16string& p) {
             // The save does not compare or rewrite keys that it does not know, so a line added by
             // hand survives.
             t.Replace(t.UserFile(p, u"general.ini"), "[general]\r\n", "[general]\r\ncustom=1\r\n");
         },
         Names({}), u"general.ini", "custom=1"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string printer = u"P" + std::u16string(1, static_cast<char16_t>(u'0' + n++));
        SaveDefaults(printer.c_str());
        c.prepare(*this, printer);
        // The preparation may have gone through the logged calls, as the deleted paper.ini did,
        // and SaveDefaults wrote every file. The log has to start empty here to show this save
        // alone.
        log_.Clear();
        PrinterSettings record;
        settings_LoadAll(printer.c_str(), record);
        settings_SaveAll(printer.c_str(), record);
        EXPECT_EQ(log_.names(), c.written);
        EXPECT_NE(Text(UserFile(printer, c.file)).find(c.line), std::string::npos);
    }
}

TEST_F(SettingsFilesTest, ReadOnlyFilesStayLockedOnlyBesideReadonlyIni) {
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "with readonly.ini" : "without readonly.ini");
        const char16_t* printer = locked ? u"Locked" : u"Open";
        SaveDefaults(printer);
        const std::u16string save = UserFile(printer, u"save.ini");
        // The content of readonly.ini does not matter; an empty file is enough to keep the others
        // locked.
        if (locked) {
            ASSERT_TRUE(HostWrite(UserFile(printer, u"readonly.ini"), ""));
        }
        ASSERT_TRUE(plat::files().SetFileAttributesW(save.c_str(), plat::FILE_ATTRIBUTE_READONLY));
        const std::string before = HostRead(save);

        PrinterSettings record;
        settings_LoadAll(printer, record);
        // Without readonly.ini the load itself takes the read-only attribute off save.ini, which
        // is what lets the save below write it. With readonly.ini the attribute stays.
        EXPECT_EQ(ReadOnly(save), locked);
        record.save.popupdialog = 2;
        settings_SaveAll(printer, record);
        // Each expectation is written as an equality with locked, so one body covers both runs:
        // the file is unchanged exactly when it is locked. The record keeps the value 2 even when
        // it could not be stored.
        EXPECT_EQ(HostRead(save) == before, locked);
        EXPECT_EQ(Text(save).find("popupdialog=2") != std::string::npos, !locked);
        EXPECT_EQ(record.save.popupdialog, 2);
    }
}

TEST_F(SettingsFilesTest, ALoadValidatesWhatItReads) {
    struct Case {
        const char* what;
        const char16_t* file;
        std::string text;
        uint32_t (*field)(const PrinterSettings&);
        uint32_t expected;
    };
    // Values are checked against each other as well as against a range. JPEG, format 2, cannot be
    // monochrome, so color 0 becomes 3; a monochrome TIFF cannot use compression 5, so it gets 2.
    // Keys missing from the short texts take their defaults.
    const std::vector<Case> cases = {
        {"opacity below its range", u"general.ini", "[general]\r\nopacity=10\r\n",
         [](const PrinterSettings& r) -> uint32_t { return r.general.opacity; }, 30},
        {"JPEG in monochrome", u"image.ini", "[image]\r\nfileformat=2\r\nimagecolor=0\r\n",
         [](const PrinterSettings& r) -> uint32_t { return r.image.imagecolor; }, 3},
        {"monochrome TIFF with JPEG compression", u"image.ini",
         "[image]\r\nfileformat=1\r\nimagecolor=0\r\ncompression=5\r\n",
         [](const PrinterSettings& r) -> uint32_t { return r.image.compression; }, 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string printer = u"P" + std::u16string(1, static_cast<char16_t>(u'0' + n++));
        // Written as plain bytes without a mark, so these cases also cover reading INI files that
        // are not UTF-16.
        ASSERT_TRUE(HostWrite(UserFile(printer, c.file), c.text));
        PrinterSettings record;
        settings_LoadAll(printer.c_str(), record);
        EXPECT_EQ(c.field(record), c.expected);
        EXPECT_EQ(HostRead(UserFile(printer, c.file)), c.text);  // the load wrote nothing back
    }
}

TEST_F(SettingsFilesTest, ALoadValidatesTheCompanionItIsGiven) {
    // In struct order: format 2, color 3, pagetype 1, compression 5, rowsperstrip 1, qfactor 90
    // and threshold 200.
    const PrinterSettings::Image jpeg = {2, 3, 1, 5, 1, 90, 200, {}};
    struct Case {
        uint32_t flag;
        PrinterSettings::Image expected;
    };
    // With flag 0 the image is forced to monochrome TIFF: format 2 becomes 1, color 3 becomes 0,
    // pagetype 1 becomes 0 and compression 5 becomes 2. The last three numbers, 1, 90 and 200,
    // pass unchanged. With flag 1 the JPEG image comes back as it was given.
    const std::vector<Case> cases = {
        {0, {1, 0, 0, 2, 1, 90, 200, {}}},  // monochrome TIFF with CCITT G4
        {1, jpeg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flag " << c.flag);
        CompanionSettings companion{c.flag, jpeg};
        PrinterSettings record;
        settings_LoadAll(kPrinter, record, &companion);
        EXPECT_EQ(companion.flag, c.flag);
        EXPECT_EQ(companion.image.fileformat, c.expected.fileformat);
        EXPECT_EQ(companion.image.imagecolor, c.expected.imagecolor);
        EXPECT_EQ(companion.image.pagetype, c.expected.pagetype);
        EXPECT_EQ(companion.image.compression, c.expected.compression);
        // The checks of single fields above give readable messages; this one covers the remaining
        // fields.
        EXPECT_EQ(std::memcmp(&companion.image, &c.expected, sizeof(c.expected)), 0);
        // The record keeps its own defaults.
        EXPECT_EQ(record.image.fileformat, 1);
        EXPECT_EQ(record.image.compression, 2);
    }
}

TEST_F(SettingsFilesTest, ALoadLeavesTheHistoryFilesLocked) {
    SaveDefaults(kPrinter);
    struct Case {
        const char16_t* file;
        bool readOnlyAfterLoad;
    };
    const std::vector<Case> cases = {
        {u"save.ini", false},  // an INI file is unlocked without readonly.ini
        {u"hfolder.bin", true},
        {u"hbase.bin", true},
    };
    // All three files are locked before the one load, so the difference in the outcome can only
    // come from the kind of file.
    for (const Case& c : cases) {
        ASSERT_TRUE(plat::files().SetFileAttributesW(UserFile(kPrinter, c.file).c_str(),
                                                     plat::FILE_ATTRIBUTE_READONLY));
    }
    PrinterSettings record;
    settings_LoadAll(kPrinter, record);
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.file));
        EXPECT_EQ(ReadOnly(UserFile(kPrinter, c.file)), c.readOnlyAfterLoad);
    }
}

TEST_F(SettingsFilesTest, ASaveUnlocksNothingAndStillWritesTheOtherFiles) {
    // The files must exist before two of them are locked; otherwise there would be no attribute to
    // set and no old content to compare with.
    SaveDefaults(kPrinter);
    PrinterSettings record;
    settings_LoadAll(kPrinter, record);
    // Locked after the load, without readonly.ini.
    for (const char16_t* file : {u"save.ini", u"hfolder.bin"}) {
        ASSERT_TRUE(plat::files().SetFileAttributesW(UserFile(kPrinter, file).c_str(),
                                                     plat::FILE_ATTRIBUTE_READONLY));
    }
    struct Case {
        const char16_t* file;
        bool written;
    };
    // One locked and one writable file of each kind. A save that stopped at the first refused file
    // would leave image.ini and hbase.bin unchanged, as they come after save.ini and hfolder.bin
    // in save order.
    const std::vector<Case> cases = {
        {u"save.ini", false},
        {u"image.ini", true},
        {u"hfolder.bin", false},
        {u"hbase.bin", true},
    };
    // Runs parallel to cases: before[i] holds the content of the file in cases[i].
    std::vector<std::string> before;
    for (const Case& c : cases) {
        before.push_back(HostRead(UserFile(kPrinter, c.file)));
    }
    record.save.popupdialog = 2;
    record.image.qfactor = 40;
    // Two new entries in each list, so that the history files differ from what is stored.
    char16_t mid[] = u"C:\\Mid\\", latest[] = u"C:\\New\\", draft[] = u"Draft", invoice[] = u"Invoice";
    for (char16_t* entry : {mid, latest}) {
        util_MultiStringPushFront(record.save.folder, SETTINGS_HISTORY_CAPACITY, entry);
    }
    for (char16_t* entry : {draft, invoice}) {
        util_MultiStringPushFront(record.save.basefilename, SETTINGS_HISTORY_CAPACITY, entry);
    }
    settings_SaveAll(kPrinter, record);

    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(Utf8(c.file));
        // A written file has changed and is writable; a refused one has its old bytes and its
        // read-only attribute. Both follow from the single flag of the case.
        EXPECT_EQ(HostRead(UserFile(kPrinter, c.file)) != before[i], c.written);
        EXPECT_EQ(ReadOnly(UserFile(kPrinter, c.file)), !c.written);
    }
    EXPECT_NE(Text(UserFile(kPrinter, u"image.ini")).find("\r\nqfactor=40\r\n"), std::string::npos);
    EXPECT_EQ(HostRead(UserFile(kPrinter, u"hbase.bin")),
              HistoryBytes({u"Invoice", u"Draft", u"[%DocName]"}));
    EXPECT_EQ(record.save.popupdialog, 2);
}

// A history file is replaced whole: a reader finds the old file, or the new one, never a part of either. A
// reader that holds the file open keeps it from being replaced; the save says so.
TEST_F(SettingsFilesTest, HistoryFilesAreReplacedWholeWhileOthersReadThem) {
    SaveDefaults(kPrinter);
    // What is stored before the save, and so what a reader has to find while the new content is
    // still being written.
    const std::string folders = HistoryBytes({kDocuments});
    const std::string bases = HistoryBytes({u"[%DocName]"});
    // Sits on top of the logging files, which are the platform's files at this point, and sees
    // each open and write before they do.
    ReaderDuringWrite reader(platform().files);
    Wrap(&plat::Platform::files, static_cast<plat::Files*>(&reader));
    PrinterSettings record;
    settings_LoadAll(kPrinter, record);
    // Two new entries in each list, so that the history files differ from what is stored.
    char16_t mid[] = u"C:\\Mid\\", latest[] = u"C:\\New\\", draft[] = u"Draft", invoice[] = u"Invoice";
    for (char16_t* entry : {mid, latest}) {
        util_MultiStringPushFront(record.save.folder, SETTINGS_HISTORY_CAPACITY, entry);
    }
    for (char16_t* entry : {draft, invoice}) {
        util_MultiStringPushFront(record.save.basefilename, SETTINGS_HISTORY_CAPACITY, entry);
    }
    EXPECT_TRUE(settings_SaveAll(kPrinter, record));
    const std::map<std::u16string, std::string> expected = {{u"hfolder.bin", folders}, {u"hbase.bin", bases}};
    // The whole map is compared, so both histories must have been seen during a write, each with
    // its complete old content and not with an error text.
    EXPECT_EQ(reader.found(), expected);
    EXPECT_EQ(HostRead(UserFile(kPrinter, u"hfolder.bin")),
              HistoryBytes({u"C:\\New\\", u"C:\\Mid\\", kDocuments}));

    // This handle shares reading only. Replacing a file needs the right to delete it, which the
    // handle does not share, so the rename onto hbase.bin is refused while it is open.
    const plat::Handle held =
        plat::files().CreateFileW(UserFile(kPrinter, u"hbase.bin").c_str(), plat::GENERIC_READ,
                                  plat::FILE_SHARE_READ, plat::OPEN_EXISTING, plat::FILE_ATTRIBUTE_NORMAL);
    ASSERT_NE(held, plat::kInvalidHandle);
    char16_t earlier[] = u"Earlier", later[] = u"Later";
    for (char16_t* entry : {earlier, later}) {
        util_MultiStringPushFront(record.save.basefilename, SETTINGS_HISTORY_CAPACITY, entry);
    }
    // Filled in by the failing save: file tells which settings file was refused and error keeps
    // the system's code.
    SettingsSaveFailure failure;
    EXPECT_FALSE(settings_SaveAll(kPrinter, record, &failure));
    plat::files().CloseHandle(held);
    EXPECT_EQ(failure.file, SettingsFile::kBaseHistory);
    EXPECT_EQ(failure.error, plat::ERROR_ACCESS_DENIED);
    // The held file keeps the list from the save before, without Earlier and Later.
    EXPECT_EQ(HostRead(UserFile(kPrinter, u"hbase.bin")),
              HistoryBytes({u"Invoice", u"Draft", u"[%DocName]"}));
    EXPECT_FALSE(HostExists(UserFile(kPrinter, u"hbase.~1"))) << "the copy is left behind";
}

TEST_F(SettingsFilesTest, HistoryFilesAreReadBesideAnotherReader) {
    SaveDefaults(kPrinter);
    // Each list gets a second entry that the defaults do not have. A load that could not open the
    // files would fall back and lose it, so the entries at the end prove that the files were read.
    ASSERT_TRUE(HostWrite(UserFile(kPrinter, u"hfolder.bin"), HistoryBytes({kDocuments, u"C:\\Older\\"})));
    ASSERT_TRUE(HostWrite(UserFile(kPrinter, u"hbase.bin"), HistoryBytes({u"[%DocName]", u"Older"})));
    std::vector<plat::Handle> held;
    for (const char16_t* file : {u"hfolder.bin", u"hbase.bin"}) {
        // A second open succeeds beside these handles only if it asks for nothing but reading and
        // shares reading itself. The load has to do both.
        held.push_back(plat::files().CreateFileW(UserFile(kPrinter, file).c_str(), plat::GENERIC_READ,
                                                 plat::FILE_SHARE_READ, plat::OPEN_EXISTING,
                                                 plat::FILE_ATTRIBUTE_NORMAL));
        ASSERT_NE(held.back(), plat::kInvalidHandle);
    }
    PrinterSettings record;
    settings_LoadAll(kPrinter, record);
    for (const plat::Handle file : held) {
        plat::files().CloseHandle(file);
    }
    EXPECT_EQ(EntriesOf(record.save.folder), (std::vector<std::u16string>{kDocuments, u"C:\\Older\\"}));
    EXPECT_EQ(EntriesOf(record.save.basefilename), (std::vector<std::u16string>{u"[%DocName]", u"Older"}));
}

TEST_F(SettingsFilesTest, CopiesPreparedFilesUnderTheirSettingsNames) {
    struct Case {
        std::u16string source;
        std::u16string target;
        bool readOnly;
    };
    // The part from the first underscore on is cut when the rest is the name of a settings file,
    // in any letter case: DocuName_a_b.ini becomes DocuName.ini. SAVE_x also gets the missing
    // extension. foo is no settings name, so foo_bar.ini stays whole, and imagefile.ini has no
    // underscore to cut at.
    const std::vector<Case> cases = {
        {u"C:\\src\\image_color.ini", u"image.ini", false},
        {u"C:\\src\\readonly.ini", u"readonly.ini", true},
        {u"C:\\src\\imagefile.ini", u"imagefile.ini", false},
        {u"C:\\src\\save_bw.ini", u"save.ini", true},
        {u"C:\\src\\SAVE_x", u"SAVE.ini", false},
        {u"C:\\src\\DocuName_a_b.ini", u"DocuName.ini", false},
        {u"C:\\src\\foo_bar.ini", u"foo_bar.ini", false},
        {u"C:\\src\\app_.ini", u"app.ini", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.source));
        const std::u16string printer = u"P" + std::u16string(1, static_cast<char16_t>(u'0' + n++));
        // The text names its source, so a target filled from another case's file would not match.
        const std::string content = "[x]\r\nsource=" + Utf8(c.source) + "\r\n";
        ASSERT_TRUE(HostWrite(c.source, content));
        settings_CopyIniFile(printer.c_str(), c.source.c_str(), c.readOnly);
        const std::u16string target = UserFile(printer, c.target);
        EXPECT_EQ(HostRead(target), content);
        EXPECT_EQ(ReadOnly(target), c.readOnly);
        plat::WIN32_FIND_DATAW data{};
        // Windows paths ignore letter case, so reading the target would succeed for save.ini as
        // well as SAVE.ini. The search returns the name as it is stored, which is the way to check
        // that the letter case of the source was kept.
        const plat::Handle search = plat::files().FindFirstFileW(target.c_str(), &data);
        ASSERT_NE(search, plat::kInvalidHandle);
        plat::files().FindClose(search);
        EXPECT_EQ(std::u16string(data.cFileName), c.target);
    }
    // A new copy replaces a read-only one.
    settings_CopyIniFile(kPrinter, u"C:\\src\\save_bw.ini", true);
    ASSERT_TRUE(ReadOnly(UserFile(kPrinter, u"save.ini")));
    ASSERT_TRUE(HostWrite(u"C:\\src\\save_bw.ini", "[save]\r\npopupdialog=0\r\n"));
    // The second copy has to get past the attribute left by the first, and it takes its own flag:
    // the target ends up writable, not as locked as before.
    settings_CopyIniFile(kPrinter, u"C:\\src\\save_bw.ini", false);
    EXPECT_EQ(HostRead(UserFile(kPrinter, u"save.ini")), "[save]\r\npopupdialog=0\r\n");
    EXPECT_FALSE(ReadOnly(UserFile(kPrinter, u"save.ini")));
}

TEST_F(SettingsFilesTest, CopiesIntoAnExistingAllUsersFolder) {
    ASSERT_TRUE(settings_CreateCommonPrinterFolder(kPrinter));
    ASSERT_TRUE(HostWrite(u"C:\\src\\save_bw.ini", "[save]\r\npopupdialog=0\r\n"));
    ASSERT_TRUE(HostWrite(u"C:\\src\\readonly.ini", ""));
    // The folder created above decides the target, so the copies go there and no folder of the
    // user's appears.
    settings_CopyIniFile(kPrinter, u"C:\\src\\save_bw.ini", true);
    settings_CopyIniFile(kPrinter, u"C:\\src\\readonly.ini", true);
    const std::u16string folder = kCommonProduct + kPrinter + u"\\";
    EXPECT_EQ(HostRead(folder + u"save.ini"), "[save]\r\npopupdialog=0\r\n");
    EXPECT_TRUE(ReadOnly(folder + u"save.ini"));
    EXPECT_TRUE(HostExists(folder + u"readonly.ini"));
    EXPECT_FALSE(HostExists(kUserProduct + kPrinter));

    // Every load now reads the shared, locked file.
    PrinterSettings record;
    settings_LoadAll(kPrinter, record);
    // 0 comes from the copied file, since the default is 1. The attribute survives the load
    // because readonly.ini was copied next to save.ini.
    EXPECT_EQ(record.save.popupdialog, 0);
    EXPECT_TRUE(ReadOnly(folder + u"save.ini"));
}

TEST_F(SettingsFilesTest, FindsAndCreatesTheProductFolders) {
    char16_t path[260];
    // The functions differ in what they do about a missing folder. settings_UserProductFolder
    // reports it and empties the buffer; settings_UserProductFolderPath gives the path with result
    // 0 and creates nothing; settings_UserProductFilePath creates the folder. The calls have to
    // stay in this order, as the third changes what the first returns.
    EXPECT_FALSE(settings_UserProductFolder(path));
    EXPECT_EQ(std::u16string(path), u"");
    EXPECT_EQ(settings_UserProductFolderPath(path), 0u);
    EXPECT_EQ(std::u16string(path), kUserProduct);
    EXPECT_FALSE(HostExists(kUserProduct));

    EXPECT_TRUE(settings_UserProductFilePath(u"dorvocfg.ini", path));
    EXPECT_EQ(std::u16string(path), kUserProduct + u"dorvocfg.ini");
    EXPECT_TRUE(HostExists(kUserProduct));
    EXPECT_TRUE(settings_UserProductFolder(path));
    EXPECT_EQ(std::u16string(path), kUserProduct);

    EXPECT_FALSE(settings_CommonProductFolder(path));
    // On the all-users side the file itself must exist. This call fails for want of the folder,
    // the next one although the folder is there, and the last succeeds once setup.log has been
    // written. The directory of the given path is ignored.
    EXPECT_FALSE(settings_CommonProductFilePath(u"C:\\x\\setup.log", path));
    EXPECT_TRUE(settings_CreateCommonPrinterFolder(kPrinter));
    EXPECT_TRUE(settings_CommonProductFolder(path));
    EXPECT_EQ(std::u16string(path), kCommonProduct);
    EXPECT_FALSE(settings_CommonProductFilePath(u"C:\\x\\setup.log", path));
    EXPECT_EQ(std::u16string(path), u"");
    ASSERT_TRUE(HostWrite(kCommonProduct + u"setup.log", "x"));
    EXPECT_TRUE(settings_CommonProductFilePath(u"C:\\x\\setup.log", path));
    EXPECT_EQ(std::u16string(path), kCommonProduct + u"setup.log");
}

TEST_F(SettingsFilesTest, WithoutASettingsFolderNothingIsWrittenAnywhere) {
    NoAppDataShell shell(platform().shell);
    Wrap(&plat::Platform::shell, static_cast<plat::Shell*>(&shell));
    // The buffer starts with text in it, so an empty result shows that the function cleared it and
    // did not just leave it alone.
    char16_t path[260] = u"junk";
    settings_PrinterFilePath(kPrinter, u"save.ini", path);
    EXPECT_EQ(std::u16string(path), u"");
    EXPECT_FALSE(settings_UserProductFilePath(u"dorvocfg.ini", path));
    EXPECT_EQ(settings_UserProductFolderPath(path), static_cast<uint32_t>(plat::E_FAIL));
    EXPECT_FALSE(settings_CreateCommonPrinterFolder(kPrinter));

    // Without a folder the load still gives a complete record of defaults, and the savers have to
    // return without trying a write, even for a changed value.
    PrinterSettings record;
    settings_LoadAll(kPrinter, record);
    PrinterSettings expected;
    settings_SetDefaults(expected);
    EXPECT_EQ(std::memcmp(&record, &expected, sizeof(record)), 0);
    record.image.qfactor = 10;
    settings_SaveAll(kPrinter, record);
    settings_SaveSaveFiles(kPrinter, record);
    settings_SaveImageFile(kPrinter, record);
    settings_SetFileExistsAction(kPrinter, 1);
    EXPECT_FALSE(settings_SetColor2BwThreshold(kPrinter, 9));
    EXPECT_EQ(settings_GetColor2BwThreshold(kPrinter), 200);
    EXPECT_EQ(log_.names(), Names({}));
    // The profile functions place a bare file name in the Windows folder. An empty folder joined
    // with "save.ini" would end up there, so this looks for the stray file.
    EXPECT_FALSE(HostExists(u"C:\\WINDOWS\\save.ini"));
}

// The files under a folder of the machine (Windows paths of files and folders, without the folder).
std::vector<std::u16string> Listing(const std::u16string& folder) {
    std::vector<std::u16string> found;
    std::vector<std::u16string> pending = {folder};
    // Walks the tree with a list of folders still to visit instead of recursion. A folder that
    // cannot be searched is skipped and adds nothing.
    while (!pending.empty()) {
        const std::u16string current = pending.back();
        pending.pop_back();
        plat::WIN32_FIND_DATAW data{};
        const plat::Handle search = plat::files().FindFirstFileW((current + u"\\*").c_str(), &data);
        if (search == plat::kInvalidHandle) {
            continue;
        }
        do {
            const std::u16string name(data.cFileName);
            // The entries for the folder itself and its parent must be left out; following them
            // would keep the walk from ending.
            if (name != u"." && name != u"..") {
                // Cuts the starting folder off but keeps the separator, so for a start without a
                // closing backslash the results look like "\P1" and "\P1\save.ini".
                found.push_back((current + u"\\" + name).substr(folder.size()));
                if ((data.dwFileAttributes & plat::FILE_ATTRIBUTE_DIRECTORY) != 0) {
                    pending.push_back(current + u"\\" + name);
                }
            }
        } while (plat::files().FindNextFileW(search, &data));
        plat::files().FindClose(search);
    }
    // The order of the walk depends on how folders are stacked, so the result is sorted, and
    // callers sort what they expect too.
    std::sort(found.begin(), found.end());
    return found;
}

TEST_F(SettingsFilesTest, EveryFileOfAPrinterFitsOrItHasNoFolder) {
    // The per-user printer folder is kUserProduct (57 characters), the name and a backslash; its longest
    // file names have 12 characters ("advimage.ini"), so names of up to 189 characters fit.
    struct Case {
        size_t length;
        bool stored;
    };
    // The limit comes from a path buffer of 260 characters with its terminator: 57 + 189 + 1 + 12
    // = 259 still fits, while a name of 190 gives 260 and does not. The cases lie on both sides of
    // that step and go on to names that exceed the buffer by themselves.
    const std::vector<Case> cases = {
        {185, true},  {188, true},  {189, true},  {190, false}, {195, false}, {199, false},
        {200, false}, {220, false}, {246, false}, {259, false}, {260, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // Names that differ only in their last character, so that a cut name would share a folder.
        const std::u16string name = std::u16string(c.length - 1, u'n') + u"x";
        log_.Clear();
        PrinterSettings record;
        settings_LoadAll(name.c_str(), record);
        // 66 is neither the default nor a corrected value, so the reload shows whether it was
        // stored: 66 for a name that fits, and the default 30 for one that does not.
        record.general.opacity = 66;
        settings_SaveAll(name.c_str(), record);

        char16_t folder[260] = u"junk";
        EXPECT_EQ(settings_SettingsFolder(name.c_str(), folder),
                  c.stored ? SettingsFolderStatus::kUsable : SettingsFolderStatus::kTooLong);
        // Loading a name that is too long still gives a usable record; it reads nothing and keeps
        // the defaults.
        PrinterSettings reloaded;
        settings_LoadAll(name.c_str(), reloaded);
        if (c.stored) {
            EXPECT_EQ(std::u16string(folder), kUserProduct + name + u"\\");
            EXPECT_EQ(log_.names(), kAllFilesInSaveOrder);
            EXPECT_EQ(reloaded.general.opacity, 66);
        } else {
            EXPECT_EQ(std::u16string(folder), u"");
            EXPECT_EQ(log_.names(), Names({}));
            EXPECT_EQ(reloaded.general.opacity, 30);
        }
    }
    EXPECT_EQ(UserFile(std::u16string(188, u'n') + u"x", u"advimage.ini").size(), 259u);
    std::vector<std::u16string> expected;
    // One folder entry and ten files for each of the three names that fit. The comparison is with
    // everything below the product folder, so a folder left behind for a longer name, or for a
    // shortened form of one, would show.
    for (const size_t length : {185, 188, 189}) {
        const std::u16string name = std::u16string(length - 1, u'n') + u"x";
        expected.push_back(u"\\" + name);
        for (const std::u16string& file : kAllFilesInSaveOrder) {
            expected.push_back(u"\\" + name + u"\\" + file);
        }
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Listing(kUserProduct.substr(0, kUserProduct.size() - 1)), expected);
}

TEST_F(SettingsFilesTest, TheAllUsersFolderTooLongForItsFilesIsNeverCreated) {
    // The all-users printer folder is kCommonProduct (61 characters), the name and a backslash.
    const std::u16string fits(185, u'c');
    // 61 + 186 + 1 + 12 = 260, one more than a path may have, while 185 gives 259. The limit lies
    // four characters lower than for the user's folder, because the product path is four
    // characters longer.
    const std::u16string tooLong(186, u'c');
    EXPECT_FALSE(settings_CreateCommonPrinterFolder(tooLong.c_str()));
    EXPECT_TRUE(settings_CreateCommonPrinterFolder(fits.c_str()));
    EXPECT_EQ(Listing(kCommonProduct.substr(0, kCommonProduct.size() - 1)),
              std::vector<std::u16string>{u"\\" + fits});

    // The system account creates no all-users folder for the longer name, and its own folder is longer.
    SetMachineConfig(u"process", u"account", u"system");
    char16_t folder[260] = u"junk";
    EXPECT_EQ(settings_SettingsFolder(fits.c_str(), folder), SettingsFolderStatus::kUsable);
    EXPECT_EQ(std::u16string(folder), kCommonProduct + fits + u"\\");
    // For the system account a name that is too long is an error of its own. It does not fall back
    // to another folder, and asking for a file path in the next lines creates nothing either.
    EXPECT_EQ(settings_SettingsFolder(tooLong.c_str(), folder), SettingsFolderStatus::kTooLong);
    EXPECT_EQ(std::u16string(folder), u"");
    EXPECT_FALSE(settings_CommonPrinterFilePath(tooLong.c_str(), u"save.ini", folder));
    EXPECT_EQ(Listing(kCommonProduct.substr(0, kCommonProduct.size() - 1)),
              std::vector<std::u16string>{u"\\" + fits});

    // A user without an all-users folder for the name has it in the own, shorter folder.
    SetMachineConfig(u"process", u"account", u"user");
    // In the user's folder the same name fits, as 57 + 186 + 1 + 12 = 256. The all-users product
    // folder exists by now, which shows that the choice depends on the printer's own folder in it.
    EXPECT_EQ(settings_SettingsFolder(tooLong.c_str(), folder), SettingsFolderStatus::kUsable);
    EXPECT_EQ(std::u16string(folder), kUserProduct + tooLong + u"\\");
}

TEST_F(SettingsFilesTest, ANameThatIsNotOneFolderNameGetsNoFolderAnywhere) {
    // Names that Windows maps to another folder ("P1." to "P1"), to more folders than one, or to none.
    const std::u16string refused[] = {
        u".",       u"..",    u"P1.",
        u"P1 ",     u" ",     u"a/b",
        u"../../x", u"a\\b",  u"\\\\server\\P1",
        u"a:b",     u"C:x",   u"a*",
        u"a?",      u"a\"b",  u"a<b",
        u"a>b",     u"a|b",   u"a\tb",
        u"a\nb",    u"a\x1f", u"x/../../../../WINDOWS/system32",
    };
    SetMachineConfig(u"process", u"account", u"system");  // the account that may create all-users folders
    ASSERT_TRUE(HostWrite(u"C:\\src\\save_bw.ini", "[save]\r\npopupdialog=0\r\n"));
    for (const std::u16string& name : refused) {
        SCOPED_TRACE(Utf8(name));
        // The check is the same for loading, saving, copying and single values, so each of these
        // is tried with each name. A function that built its path without the check would show in
        // the log or in the folders.
        EXPECT_FALSE(settings_IsPrinterFolderName(name.c_str()));
        char16_t folder[260] = u"junk";
        EXPECT_EQ(settings_SettingsFolder(name.c_str(), folder), SettingsFolderStatus::kInvalidName);
        EXPECT_EQ(std::u16string(folder), u"");
        EXPECT_FALSE(settings_CreateCommonPrinterFolder(name.c_str()));
        PrinterSettings record;
        settings_LoadAll(name.c_str(), record);
        record.image.qfactor = 10;
        settings_SaveAll(name.c_str(), record);
        settings_CopyIniFile(name.c_str(), u"C:\\src\\save_bw.ini", true);
        settings_SetFileExistsAction(name.c_str(), 1);
    }
    EXPECT_EQ(log_.names(), Names({}));
    // Not even the product folder may have been created, although this account is allowed to
    // create it.
    EXPECT_FALSE(HostExists(kCommonProduct));

    // Names that are one folder each, also beside the refused ones that Windows would have mapped to them.
    SetMachineConfig(u"process", u"account", u"user");
    // Dots and blanks are refused at the end of a name but allowed elsewhere, and characters
    // outside ASCII are allowed as well.
    for (const std::u16string name : {u"P1", u" P1", u"P.1", u"\u6253\u5370\u673a", u"VIV (bw) #2"}) {
        SCOPED_TRACE(Utf8(name));
        EXPECT_TRUE(settings_IsPrinterFolderName(name.c_str()));
        char16_t folder[260] = {};
        EXPECT_EQ(settings_SettingsFolder(name.c_str(), folder), SettingsFolderStatus::kUsable);
        EXPECT_EQ(std::u16string(folder), kUserProduct + name + u"\\");
    }
}

TEST_F(SettingsFilesTest, SingleFileSaversWriteTheirOwnFiles) {
    // The files exist already, so what the log shows below comes from the changed values and not
    // from missing files.
    PrinterSettings record = SaveDefaults(kPrinter);
    record.save.popupdialog = 2;
    record.image.qfactor = 150;  // validated by the savers that validate
    record.general.opacity = 80;
    record.general.startdlgindex = 1;
    record.application.enableapp = 1;
    record.text.encoding = 1;
    record.docuname.removepath = 1;
    record.crop.enable = 1;
    record.paper.unit = 1;
    struct Case {
        void (*save)(const char16_t*, PrinterSettings&);
        std::vector<std::u16string> written;
    };
    // The first two savers also write general.ini, and they do so before their own file. Their own
    // file stands last in each list, which is what the trace message uses.
    const std::vector<Case> cases = {
        {settings_SaveSaveFiles, Names({u"general.ini", u"save.ini"})},
        {settings_SaveImageFile, Names({u"general.ini", u"image.ini"})},
        {settings_SaveGeneralFile, Names({u"general.ini"})},
        {settings_SaveAppFile, Names({u"app.ini"})},
        {settings_SaveTextFile, Names({u"text.ini"})},
        {settings_SaveDocunameFile, Names({u"docuname.ini"})},
        {settings_SaveAdvImageFile, Names({u"advimage.ini"})},
        {settings_SavePaperFile, Names({u"paper.ini"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.written.back()));
        log_.Clear();
        c.save(kPrinter, record);
        EXPECT_EQ(log_.names(), c.written);
    }
    // The savers take the record by reference and correct it in place, so the caller sees 100
    // afterwards and not the 150 it passed.
    EXPECT_EQ(record.image.qfactor, 100);
    PrinterSettings reloaded;
    // The savers together must have stored all of the changes made above; one value left out would
    // make the reloaded record differ.
    settings_LoadAll(kPrinter, reloaded);
    EXPECT_EQ(std::memcmp(&reloaded, &record, sizeof(record)), 0);
}

TEST_F(SettingsFilesTest, SingleKeysAreWrittenAndReadWithoutComparing) {
    PrinterSettings record;
    // This is a load without a save, so no file exists yet. The files created below therefore hold
    // just the keys that were stored one by one.
    settings_LoadAll(kPrinter, record);
    record.save.filenameindex = 4294967295u;
    // The stored 7 shows that these functions do not validate, just as 4294967295 goes out as -1
    // without a check.
    record.image.fileformat = 7;
    record.general.startdlgindex = 200;
    char16_t folder[] = u"C:\\New\\";
    util_MultiStringPushFront(record.save.folder, SETTINGS_HISTORY_CAPACITY, folder);
    struct Case {
        std::function<bool()> store;
        const char16_t* file;
        std::string text;
    };
    // The cases build on each other and have to run in this order: the second expects the key of
    // the first in save.ini, and the last expects fileformat=7 from the third in image.ini.
    const std::vector<Case> cases = {
        {[&] { return settings_StoreFileNameIndex(kPrinter, record); }, u"save.ini",
         "[save]\r\nfilenameindex=-1\r\n"},
        {[&] { return settings_StoreFolder(kPrinter, record); }, u"save.ini",
         "[save]\r\nfilenameindex=-1\r\nfolder=C:\\New\\\r\n"},
        {[&] { return settings_StoreFileFormat(kPrinter, record); }, u"image.ini",
         "[image]\r\nfileformat=7\r\n"},
        {[&] { return settings_StoreStartDlgIndex(kPrinter, record); }, u"general.ini",
         "[general]\r\nstartdlgindex=200\r\n"},
        {[&] { return settings_SetColor2BwThreshold(kPrinter, 300); }, u"image.ini",
         "[image]\r\nfileformat=7\r\ncolor2bwthreshold=300\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(c.store());
        EXPECT_EQ(HostRead(UserFile(kPrinter, c.file)), Utf16FileBytes(c.text));
    }
    // The file holds 300, but the result has room for the low 8 bits only: 300 - 256 = 44. For a
    // printer without files the getters give the defaults, 200 and 1.
    EXPECT_EQ(settings_GetColor2BwThreshold(kPrinter), 44);
    EXPECT_EQ(settings_GetColor2BwThreshold(u"Other"), 200);
    EXPECT_EQ(settings_GetPopupDialog(u"Other"), 1);
    ASSERT_TRUE(HostWrite(UserFile(u"Other", u"save.ini"), "[save]\r\npopupdialog=2\r\n"));
    const std::u16string otherSave = UserFile(u"Other", u"save.ini");
    ASSERT_TRUE(plat::files().SetFileAttributesW(otherSave.c_str(), plat::FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(settings_GetPopupDialog(u"Other"), 2);
    EXPECT_FALSE(ReadOnly(otherSave));  // reading unlocked the file
}

TEST_F(SettingsFilesTest, FileExistsActionCodesAreStoredSwapped) {
    struct Case {
        uint32_t code;
        std::string text;  // of save.ini afterwards; empty for no file
    };
    // Codes 1 and 2 change places on their way into the file. Other codes are ignored, and no file
    // is created for them.
    const std::vector<Case> cases = {
        {1, "[save]\r\nfilexistact=2\r\n"},
        {2, "[save]\r\nfilexistact=1\r\n"},
        {3, ""},
        {0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        const std::u16string printer = u"P" + std::u16string(1, static_cast<char16_t>(u'0' + c.code));
        settings_SetFileExistsAction(printer.c_str(), c.code);
        EXPECT_EQ(Text(UserFile(printer, u"save.ini")), c.text);
    }
}

TEST_F(SettingsFilesTest, ReadOnlyKeysAreReadButNeverWritten) {
    PrinterSettings record = SaveDefaults(kPrinter);
    // Both fields are changed from what the load gave, so a save that knew their keys would have a
    // reason to write them. The files must stay without them.
    record.tiff_fax.faxmode = 0;
    record.docuname.regexglobal = 1;
    settings_SaveAll(kPrinter, record);
    EXPECT_EQ(Text(UserFile(kPrinter, u"image.ini")).find("faxmode"), std::string::npos);
    EXPECT_EQ(Text(UserFile(kPrinter, u"docuname.ini")).find("regex"), std::string::npos);
    settings_LoadAll(kPrinter, record);
    // The load does not keep the 0 that the caller had set: with no key in the file, the default 1
    // comes back.
    EXPECT_EQ(record.tiff_fax.faxmode, 1);

    Replace(UserFile(kPrinter, u"image.ini"), "[tiff-fax]\r\n", "[tiff-fax]\r\nfaxmode=0\r\n");
    settings_LoadAll(kPrinter, record);
    EXPECT_EQ(record.tiff_fax.faxmode, 0);
}

}  // namespace

namespace {

// Reads of the settings store that fail as a file in use or out of reach fails them: the profile
// functions give their defaults (sections and their names as empty lists), opening fails, a look at a
// file or folder is refused. Each fault is of one kind, for the paths that end in a given text, and only
// while it is on.
class UnreadableStore {
  public:
    // One value for each call that can be made to fail: listing a file's sections, reading a
    // section, opening, and asking for attributes.
    enum Fault { kSectionNames, kSection, kOpen, kLook };

    // Put in place of the platform's profile functions and files until it ends.
    UnreadableStore(plat::Platform& platform, Fault fault, std::u16string end)
        : platform_(platform),
          profile_(platform.profile, this),
          files_(platform.files, this),
          fault_(fault),
          end_(std::move(end)) {
        // Done once both wrappers have taken the earlier objects from the platform. Several stores
        // can be stacked this way, as long as they end in reverse order, which blocks of local
        // variables ensure.
        platform.profile = &profile_;
        platform.files = &files_;
    }
    ~UnreadableStore() {
        // Puts back what the wrappers were built on, so the end of the block also ends the fault.
        platform_.profile = profile_.inner();
        platform_.files = files_.inner();
    }
    // The wrappers hold the address of this object and the platform holds theirs, so a copy would
    // point into the original.
    UnreadableStore(const UnreadableStore&) = delete;
    UnreadableStore& operator=(const UnreadableStore&) = delete;
    bool on = true;

  private:
    // Tests whether the path ends in end_, which keeps the fault to one file or folder.
    // "image.ini" matches that file in a printer's folder, and "hfolder.bin" does not match the
    // copy "hfolder.~1". A null path counts as empty text.
    bool Hits(Fault fault, const char16_t* path) const {
        const std::u16string text = path != nullptr ? path : u"";
        return on && fault == fault_ && text.size() >= end_.size() &&
               text.compare(text.size() - end_.size(), end_.size(), end_) == 0;
    }

    class Profile : public testsupport::ForwardingProfile {
      public:
        Profile(plat::Profile* inner, const UnreadableStore* store)
            : ForwardingProfile(inner), store_(store) {}
        plat::Profile* inner() const { return inner_; }
        uint32_t GetPrivateProfileSectionNamesW(char16_t* buffer, uint32_t size,
                                                const char16_t* file) override {
            return store_->Hits(kSectionNames, file)
                       ? Empty(buffer, size)
                       : inner_->GetPrivateProfileSectionNamesW(buffer, size, file);
        }
        uint32_t GetPrivateProfileSectionW(const char16_t* section, char16_t* buffer, uint32_t size,
                                           const char16_t* file) override {
            return store_->Hits(kSection, file)
                       ? Empty(buffer, size)
                       : inner_->GetPrivateProfileSectionW(section, buffer, size, file);
        }

      private:
        // An empty list is two terminators, and no more is written than the buffer holds. A file
        // without sections gives 0 as well, so the last error is what tells the failure apart.
        static uint32_t Empty(char16_t* buffer, uint32_t size) {
            for (uint32_t i = 0; i < size && i < 2; ++i) {
                buffer[i] = 0;
            }
            plat::SetLastError(plat::ERROR_SHARING_VIOLATION);
            return 0;
        }
        const UnreadableStore* store_;
    };

    class Files : public testsupport::ForwardingFiles {
      public:
        Files(plat::Files* inner, const UnreadableStore* store) : ForwardingFiles(inner), store_(store) {}
        plat::Files* inner() const { return inner_; }
        plat::Handle CreateFileW(const char16_t* path, uint32_t access, uint32_t shareMode,
                                 uint32_t disposition, uint32_t flags) override {
            // The open is refused before it reaches the inner files, for reading and writing
            // alike.
            if (store_->Hits(kOpen, path)) {
                plat::SetLastError(plat::ERROR_SHARING_VIOLATION);
                return plat::kInvalidHandle;
            }
            return inner_->CreateFileW(path, access, shareMode, disposition, flags);
        }
        uint32_t GetFileAttributesW(const char16_t* path) override {
            // Fails with another code than the other faults, 5 instead of 32, so a test can see
            // that the error of this very call is passed on.
            if (store_->Hits(kLook, path)) {
                plat::SetLastError(plat::ERROR_ACCESS_DENIED);
                return plat::INVALID_FILE_ATTRIBUTES;
            }
            return inner_->GetFileAttributesW(path);
        }

      private:
        const UnreadableStore* store_;
    };

    plat::Platform& platform_;
    Profile profile_;
    Files files_;
    Fault fault_;
    std::u16string end_;
};

// A load that cannot read a file keeps the defaults for it in the record; a save of that record must not
// put them in the place of the file's own values. It fails with the read's error, and writes the rest.
TEST_F(SettingsFilesTest, AFileThatALoadCouldNotReadIsNotWrittenOver) {
    struct Case {
        const char* what;
        UnreadableStore::Fault fault;
        const char16_t* file;
        SettingsFile kind;
        uint32_t error;
    };
    // The expected numbers are the codes that the faults set: 32 for a sharing violation and 5 for
    // access denied.
    const Case cases[] = {
        {"its sections cannot be listed", UnreadableStore::kSectionNames, u"image.ini", SettingsFile::kImage,
         32},
        {"its sections cannot be read", UnreadableStore::kSection, u"image.ini", SettingsFile::kImage, 32},
        {"it cannot be looked at", UnreadableStore::kLook, u"image.ini", SettingsFile::kImage, 5},
        {"a history that cannot be opened", UnreadableStore::kOpen, u"hfolder.bin",
         SettingsFile::kFolderHistory, 32},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string printer = u"P" + std::u16string(1, static_cast<char16_t>(u'0' + n++));
        PrinterSettings record = SaveDefaults(printer.c_str());
        // Gives hfolder.bin an entry that the defaults lack. Without it, writing the defaults over
        // the file could go unnoticed.
        char16_t earlier[] = u"C:\\earlier\\";
        util_MultiStringPushFront(record.save.folder, SETTINGS_HISTORY_CAPACITY, earlier);
        ASSERT_TRUE(settings_SaveAll(printer.c_str(), record));
        // Changes the file behind the record's back: 42 is on disk while the record still has 75.
        // The bytes to keep are read after this, so they include it.
        Replace(UserFile(printer, u"image.ini"), "qfactor=75", "qfactor=42");
        const std::string kept = HostRead(UserFile(printer, c.file));

        UnreadableStore store(platform(), c.fault, c.file);
        settings_LoadAll(printer.c_str(), record);
        // The fault covers the load alone. By the time of the save the file could be read and
        // written again, and it must still be left alone, because the record holds defaults in
        // place of its values.
        store.on = false;
        record.general.opacity = 55;
        // Changes the folder list in each case. For the history case this makes hfolder.bin a file
        // that the save would otherwise have to write.
        util_CopyString(record.save.folder, SETTINGS_HISTORY_CAPACITY, u"C:\\new\\");
        SettingsSaveFailure failure;
        EXPECT_FALSE(settings_SaveAll(printer.c_str(), record, &failure));
        EXPECT_EQ(failure.file, c.kind);
        EXPECT_EQ(failure.error, c.error);
        EXPECT_EQ(HostRead(UserFile(printer, c.file)), kept);
        EXPECT_NE(Text(UserFile(printer, u"general.ini")).find("opacity=55"), std::string::npos);
    }
}

// A file that a save cannot read again is compared with what the load read of it: changed, it is written
// (taken as unchanged, the change would be lost while the save said it was done); unchanged, it is not
// (a write of the whole record would put the load's view of it in the place of its own text).
TEST_F(SettingsFilesTest, AFileThatASaveCannotReadAgainIsComparedWithTheLoad) {
    PrinterSettings record = SaveDefaults(kPrinter);
    // The stored folder has no closing backslash, but the load adds one to the record. The text
    // and the record differ in form from here on, so a needless write would change the file's
    // bytes.
    Replace(UserFile(kPrinter, u"save.ini"), "folder=" + Utf8(kDocuments), "folder=C:\\out");
    settings_LoadAll(kPrinter, record);
    const std::string kept = HostRead(UserFile(kPrinter, u"save.ini"));
    const std::string history = HostRead(UserFile(kPrinter, u"hfolder.bin"));
    {
        // Both faults are on during the same save: save.ini cannot be listed and hfolder.bin
        // cannot be opened. The save must succeed without a write, as the record is still what the
        // load gave.
        UnreadableStore sections(platform(), UnreadableStore::kSectionNames, u"save.ini");
        UnreadableStore opening(platform(), UnreadableStore::kOpen, u"hfolder.bin");
        log_.Clear();
        EXPECT_TRUE(settings_SaveAll(kPrinter, record));
    }
    EXPECT_EQ(log_.names(), Names({}));
    EXPECT_EQ(HostRead(UserFile(kPrinter, u"save.ini")), kept);
    EXPECT_EQ(HostRead(UserFile(kPrinter, u"hfolder.bin")), history);

    char16_t added[] = u"C:\\new\\";
    util_MultiStringPushFront(record.save.folder, SETTINGS_HISTORY_CAPACITY, added);
    const std::vector<std::u16string> entries = EntriesOf(record.save.folder);
    {
        // The list has changed now, so the history has to be written although its old content
        // cannot be read. The fault hits opens of hfolder.bin itself; the copy has another name,
        // and the rename does not open the file through CreateFileW.
        UnreadableStore opening(platform(), UnreadableStore::kOpen, u"hfolder.bin");
        EXPECT_TRUE(settings_SaveAll(kPrinter, record));
    }
    // Compares as many bytes as a history file has, with a list taken from the record after the
    // new entry was pushed.
    EXPECT_EQ(HostRead(UserFile(kPrinter, u"hfolder.bin")).substr(0, HistoryBytes(entries).size()),
              HistoryBytes(entries));
}

// A settings folder of all users that cannot be looked at may hold the printer's settings: they are not
// taken from a new folder of the user's, and a load that found no folder writes nothing on its save.
TEST_F(SettingsFilesTest, AnAllUsersFolderThatCannotBeLookedAtIsNotPassedOver) {
    ASSERT_TRUE(settings_CreateCommonPrinterFolder(kPrinter));
    // The all-users folder exists, so the defaults are stored there and not under the user.
    PrinterSettings record = SaveDefaults(kPrinter);
    ASSERT_TRUE(HostExists(kCommonProduct + kPrinter + u"\\image.ini"));
    const std::string kept = HostRead(kCommonProduct + kPrinter + u"\\image.ini");
    {
        // The text ends in a backslash, so the fault hits a look at the printer's folder and
        // leaves its files alone.
        UnreadableStore store(platform(), UnreadableStore::kLook, std::u16string(kPrinter) + u"\\");
        char16_t folder[260] = u"x";
        // The status is neither usable nor a wrong name: it is not known whether the folder is
        // there. Falling back to the user's folder would hide shared settings that may exist, so
        // none is created.
        EXPECT_EQ(settings_SettingsFolder(kPrinter, folder), SettingsFolderStatus::kUnavailable);
        EXPECT_EQ(std::u16string(folder), u"");
        settings_LoadAll(kPrinter, record);
    }
    EXPECT_FALSE(HostExists(kUserProduct + kPrinter));
    record.image.qfactor = 42;
    SettingsSaveFailure failure;
    // The folder can be looked at again here, but the record came from a load that had none, so it
    // holds defaults. The save fails with a path error and leaves the shared image.ini as it was.
    EXPECT_FALSE(settings_SaveAll(kPrinter, record, &failure));
    EXPECT_EQ(failure.error, plat::ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(HostRead(kCommonProduct + kPrinter + u"\\image.ini"), kept);
}

}  // namespace
