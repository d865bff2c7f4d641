/*
 * Checks how the installer numbers, generates and deletes the dorvo<n>.gpd printer descriptions,
 * on a simulated machine. The generation tests fill rows of setup_Config.printers and put a
 * template into the setup folder; install_GenerateGpdFiles then picks a number for a selected row,
 * fills in the placeholders and writes the result to the driver folder. Which numbers are taken is
 * decided by the files in the version folder, a subfolder of the driver folder, so the tests plant
 * files there to steer the search. The range searched and cleaned up is 1 to 799, and many cases
 * sit on its edges. A file layer that fails one chosen call covers the error paths.
 */
#include "install/install_gpd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/util_text.h"
#include "tests/install/install_fixture.h"

namespace {

using installtest::Utf8;

// Has each of the four placeholders once, on its own line. Expected() builds the same text with
// the values filled in, so the two must be changed together.
constexpr char kTemplate[] =
    "*GPDFileName: \"[%gpdfile]\"\n*ModelName: \"[%modelname]\"\n*DefaultOption: [%customdpi]\n"
    "*DefaultOption: [%customcolor]\n";

class InstallGpdTest : public installtest::InstallTest {
  protected:
    // The base set-up replaces setup_Config with an empty one, so the folders can only be filled
    // in after it; in the other order they would be wiped.
    void SetUp() override {
        installtest::InstallTest::SetUp();
        UseFolders();
    }

    // Marks a row as chosen in the setup. Color follows from the row number alone. The row's
    // gpdFile and driverName are left as they are, so a second generation in the same test still
    // sees the names from the first.
    void Select(int row, const char16_t* name, int32_t dpiX, int32_t dpiY) {
        PrinterEntry& entry = setup_Config.printers[row];
        entry.install = 1;
        entry.color = row >= SETUP_FIRST_COLOR_ROW ? 1 : 0;
        util_CopyString(entry.printerName, UTIL_TEXT_CAPACITY, name);
        entry.dpiX = dpiX;
        entry.dpiY = dpiY;
    }

    // The path is the default setup folder of UseFolders. A failed ASSERT in these helpers leaves
    // only the helper, not the calling test.
    void PutTemplate(const std::string& text) { ASSERT_TRUE(HostWrite(u"C:\\setup\\template.gpd", text)); }
    // Makes number n count as taken. The content is a single byte because the tests that use it
    // look at names only.
    void PutVersionFile(int n, const char* extension = ".gpd") {
        ASSERT_TRUE(HostWrite(VersionFolder() + u"dorvo" + installtest::Utf16(std::to_string(n)) +
                                  installtest::Utf16(extension),
                              "x"));
    }
    bool VersionFileExists(const std::string& name) {
        return HostExists(VersionFolder() + installtest::Utf16(name));
    }
    // Reads from the driver folder, where the generation writes, and not from the version folder,
    // where the taken numbers are looked up.
    std::string Generated(const std::string& name) {
        return HostRead(DriverFolder() + installtest::Utf16(name));
    }

    static std::string Expected(const std::string& gpd, const std::string& model, const std::string& option,
                                const std::string& color) {
        return "*GPDFileName: \"" + gpd + "\"\n*ModelName: \"" + model + "\"\n*DefaultOption: " + option +
               "\n*DefaultOption: " + color + "\n";
    }
};

// The template receives this value plus one: 300 x 300 gives 1 and is written as Option2, 100 x
// 100 gives 6 and Option7. An unknown pair gives -1 and so Option0. Both axes count: 100 x 200 is
// unknown although 100 x 100 is not.
TEST_F(InstallGpdTest, ResolutionOptions) {
    struct Case {
        int32_t x;
        int32_t y;
        int option;
    };
    const std::vector<Case> cases = {{600, 600, 1}, {300, 300, 1}, {200, 200, 2}, {150, 150, 3},
                                     {120, 120, 4}, {200, 100, 1}, {100, 100, 6}, {100, 200, -1},
                                     {0, 0, -1},    {400, 400, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + " x " + std::to_string(c.y));
        EXPECT_EQ(install_DpiOption(c.x, c.y), c.option);
    }
}

// Numbers follow the order of the rows that are really installed, not the row index: row 0 gets 1
// and row 24 gets 2. The second number comes from searching on after the first, since the new
// files go to the driver folder and do not make a number taken.
TEST_F(InstallGpdTest, FreshSystemNumbersTheSelectedRowsFromOne) {
    PutTemplate(kTemplate);
    Select(0, u"Black and white", 300, 300);
    Select(3, u"Not selected", 150, 150);
    setup_Config.printers[3].install = 0;
    Select(5, u"", 150, 150);  // selected without a name: skipped
    Select(24, u"Color", 100, 100);

    ASSERT_TRUE(install_GenerateGpdFiles());
    EXPECT_EQ(Utf8(setup_Config.printers[0].gpdFile), "dorvo1.gpd");
    EXPECT_EQ(Utf8(setup_Config.printers[0].driverName), "dorvo1");
    EXPECT_EQ(Utf8(setup_Config.printers[24].gpdFile), "dorvo2.gpd");
    EXPECT_EQ(Utf8(setup_Config.printers[24].driverName), "dorvo2");
    EXPECT_EQ(Utf8(setup_Config.printers[3].gpdFile), "");
    EXPECT_EQ(Utf8(setup_Config.printers[5].gpdFile), "");

    EXPECT_EQ(Generated("dorvo1.gpd"), Expected("dorvo1.gpd", "dorvo1", "Option2", "Mono"));
    EXPECT_EQ(Generated("dorvo2.gpd"), Expected("dorvo2.gpd", "dorvo2", "Option7", "24bpp"));
    // The unselected row and the nameless row used up no number.
    EXPECT_FALSE(HostExists(DriverFolder() + u"dorvo3.gpd"));
    EXPECT_TRUE(boxes().empty());
}

TEST_F(InstallGpdTest, ReplacesOnlyTheFirstOccurrenceAndToleratesAMissingPlaceholder) {
    struct Case {
        std::string name;
        std::string text;
        int32_t dpiX;
        int32_t dpiY;
        std::string expected;
    };
    // Larger than the small-template limit, with the placeholders at its very end.
    const std::string padding(3000, '*');
    // In the first case the second [%gpdfile] stays in the output as plain text. In the last one
    // the placeholders stand in a different order from the one in kTemplate, so a replacement must
    // not depend on their order.
    const std::vector<Case> cases = {
        {"twice", "[%gpdfile] [%gpdfile] [%modelname]", 300, 300, "dorvo1.gpd [%gpdfile] dorvo1"},
        {"without color", "[%modelname];[%customdpi];", 200, 200, "dorvo1;Option3;"},
        {"unknown resolution", "[%customdpi]", 0, 0, "Option0"},
        {"no placeholder", "plain", 300, 300, "plain"},
        {"large", padding + "[%customcolor][%customdpi][%modelname][%gpdfile]", 120, 120,
         padding + "MonoOption5dorvo1dorvo1.gpd"},
    };
    // Each pass gets dorvo1 again: the file left in the driver folder by the pass before does not
    // count as taken, and no printer of this name is registered.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PutTemplate(c.text);
        Select(0, u"Printer", c.dpiX, c.dpiY);
        ASSERT_TRUE(install_GenerateGpdFiles());
        EXPECT_EQ(Generated("dorvo1.gpd"), c.expected);
    }
    EXPECT_TRUE(boxes().empty());
}

TEST_F(InstallGpdTest, TheFailuresStopAtTheirRow) {
    // No template.
    Select(0, u"First", 300, 300);
    // The second row is there to show that it is never reached: a single box appears and its
    // gpdFile stays empty.
    Select(1, u"Second", 300, 300);
    EXPECT_FALSE(install_GenerateGpdFiles());
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "Unable to find template GPD file");
    EXPECT_EQ(boxes()[0].caption, "Setup cancelled");
    EXPECT_EQ(Utf8(setup_Config.printers[1].gpdFile), "");

    // The written file is not there afterwards: the driver folder does not exist.
    ClearRecords();
    PutTemplate(kTemplate);
    // Only the target folder is moved. The template is still found in the setup folder, so this
    // failure comes from the written file.
    util_CopyString(setup_Config.driverFolder, UTIL_TEXT_CAPACITY, u"C:\\nowhere\\");
    EXPECT_FALSE(install_GenerateGpdFiles());
    ASSERT_EQ(boxes().size(), 1u);
    EXPECT_EQ(boxes()[0].text, "Unable to copy GPD file");
    EXPECT_EQ(boxes()[0].caption, "Setup cancelled");
    // The name is stored in the row before the file is known to exist, so it remains after the
    // failure. A filled gpdFile is therefore no proof that the description was written.
    EXPECT_EQ(Utf8(setup_Config.printers[0].gpdFile), "dorvo1.gpd");
    EXPECT_EQ(Utf8(setup_Config.printers[1].gpdFile), "");
}

// Fails one file call of the generation: opening the template, telling its size, reading it (after its
// first bytes), or writing a description (part of the way, as a disk that fills).
class TemplateFaults : public installtest::FillingDiskFiles {
  public:
    // One fault for the life of the object; kNone still cuts the reads into small parts.
    enum Fault { kNone, kOpen, kSize, kRead, kWrite };
    TemplateFaults(plat::Files* inner, Fault fault) : FillingDiskFiles(inner), fault_(fault) {}

    plat::Handle CreateFileW(const char16_t* path, uint32_t access, uint32_t shareMode, uint32_t disposition,
                             uint32_t flagsAndAttributes) override {
        const bool isTemplate = std::u16string(path).find(u"template.gpd") != std::u16string::npos;
        if (isTemplate && fault_ == kOpen) {
            plat::SetLastError(plat::ERROR_SHARING_VIOLATION);
            return plat::kInvalidHandle;
        }
        // GetFileSize and ReadFile receive a handle and no path, so the template's handle is kept
        // here to recognise it later.
        const plat::Handle file =
            inner_->CreateFileW(path, access, shareMode, disposition, flagsAndAttributes);
        if (isTemplate) {
            template_ = file;
        }
        return file;
    }
    uint32_t GetFileSize(plat::Handle file, uint32_t* sizeHigh) override {
        if (file == template_ && fault_ == kSize) {
            // INVALID_FILE_SIZE can also be the low half of a real size; on Windows the last error
            // is what tells a failure apart, so it has to be set.
            plat::SetLastError(plat::ERROR_ACCESS_DENIED);
            return plat::INVALID_FILE_SIZE;
        }
        return inner_->GetFileSize(file, sizeHigh);
    }
    // Hands out at most 16 bytes a call, which forces the caller to loop until it has the whole
    // file. With kRead the first part arrives and the next call fails, so the caller holds a
    // beginning of the template that it must not use.
    bool ReadFile(plat::Handle file, void* buffer, uint32_t toRead, uint32_t* read) override {
        if (file == template_ && fault_ == kRead && readOnce_) {
            plat::SetLastError(33);  // a region another process locked
            return false;
        }
        readOnce_ = true;
        return inner_->ReadFile(file, buffer, std::min<uint32_t>(toRead, 16), read);
    }
    bool WriteFile(plat::Handle file, const void* buffer, uint32_t toWrite, uint32_t* written) override {
        // Applies to every file written, not just to a recognised handle. Half of the bytes do
        // reach the disk, so a partial description exists that the generation has to remove.
        if (fault_ == kWrite) {
            return FillingDiskFiles::WriteFile(file, buffer, toWrite, written);
        }
        return inner_->WriteFile(file, buffer, toWrite, written);
    }

  private:
    Fault fault_;
    plat::Handle template_ = nullptr;
    // Set by the first read of whatever file and never reset, so a new object is needed for each
    // run.
    bool readOnce_ = false;
};

// A description made from a part of the template, or written only in part, would be installed as a whole
// one: the generation stops with a message and leaves no description.
TEST_F(InstallGpdTest, ATemplateThatCannotBeReadOrADescriptionThatCannotBeWrittenStopsTheGeneration) {
    PutTemplate(kTemplate);
    Select(0, u"First", 300, 300);
    const struct {
        TemplateFaults::Fault fault;
        const char* message;
    } cases[] = {
        {TemplateFaults::kOpen, "Unable to read template GPD file"},
        {TemplateFaults::kSize, "Unable to read template GPD file"},
        {TemplateFaults::kRead, "Unable to read template GPD file"},
        {TemplateFaults::kWrite, "Unable to copy GPD file"},
    };
    for (const auto& c : cases) {
        // Three of the cases share one message, so the fault's number is added to tell them apart.
        SCOPED_TRACE(c.message + std::string(" ") + std::to_string(c.fault));
        ClearRecords();
        TemplateFaults files(machine().platform().files, c.fault);
        Wrap<plat::Files>(&plat::Platform::files, &files);
        EXPECT_FALSE(install_GenerateGpdFiles());
        // Points the file calls back at the machine's own before this pass's local object is
        // destroyed; otherwise the platform would be left with a dangling pointer.
        Wrap<plat::Files>(&plat::Platform::files, machine().platform().files);
        ASSERT_EQ(boxes().size(), 1u);
        EXPECT_EQ(boxes()[0].text, c.message);
        EXPECT_EQ(boxes()[0].caption, "Setup cancelled");
        EXPECT_FALSE(HostExists(DriverFolder() + u"dorvo1.gpd"));
    }
    // Without a fault the template read in the same small parts gives the whole description.
    ClearRecords();
    TemplateFaults files(machine().platform().files, TemplateFaults::kNone);
    Wrap<plat::Files>(&plat::Platform::files, &files);
    EXPECT_TRUE(install_GenerateGpdFiles());
    EXPECT_EQ(Generated("dorvo1.gpd"), Expected("dorvo1.gpd", "dorvo1", "Option2", "Mono"));
    EXPECT_TRUE(boxes().empty());
}

// Row 0 keeps 7 from its registered data file. Row 1 starts at 8, which is taken, and gets 9. Row
// 2 has a data file of ours without digits and gets 100, and row 3 goes on to 101; the 3 in
// other3.gpd is not used.
TEST_F(InstallGpdTest, AReinstalledPrinterKeepsItsNumberAndTheNextRowSearchesOnFromIt) {
    AddPrinterWithDataFile(u"Kept", u"dorvo7.gpd");
    AddPrinterWithDataFile(u"No digit", u"dorvoX.gpd");
    AddPrinterWithDataFile(u"Foreign", u"other3.gpd");
    PutVersionFile(8);
    PutTemplate(kTemplate);
    Select(0, u"Kept", 300, 300);
    Select(1, u"New", 300, 300);
    Select(2, u"No digit", 300, 300);
    Select(3, u"Foreign", 300, 300);

    ASSERT_TRUE(install_GenerateGpdFiles());
    EXPECT_EQ(Utf8(setup_Config.printers[0].driverName), "dorvo7");
    EXPECT_EQ(Utf8(setup_Config.printers[1].driverName), "dorvo9");  // 8 is taken
    EXPECT_EQ(Utf8(setup_Config.printers[2].driverName), "dorvo100");
    // A foreign printer of the same name keeps nothing: the first free number after 100.
    EXPECT_EQ(Utf8(setup_Config.printers[3].driverName), "dorvo101");
}

TEST_F(InstallGpdTest, APrinterNumberedBeyondTheRangeKeepsItAndTheNextRowSearchesFromOne) {
    AddPrinterWithDataFile(u"Big", u"dorvo900.gpd");
    PutVersionFile(1);
    // The number kept from the registered printer wins over the start value of 1.
    EXPECT_EQ(install_ChooseGpdNumber(1, u"Big"), 900);

    PutTemplate(kTemplate);
    Select(0, u"Big", 300, 300);
    Select(1, u"New", 300, 300);
    ASSERT_TRUE(install_GenerateGpdFiles());
    EXPECT_EQ(Utf8(setup_Config.printers[0].driverName), "dorvo900");
    EXPECT_EQ(Generated("dorvo900.gpd"), Expected("dorvo900.gpd", "dorvo900", "Option2", "Mono"));
    // The next row starts at 901, which is 800 or more: the search begins again at 1, which is taken.
    EXPECT_EQ(Utf8(setup_Config.printers[1].driverName), "dorvo2");
    EXPECT_EQ(Generated("dorvo2.gpd"), Expected("dorvo2.gpd", "dorvo2", "Option2", "Mono"));
    EXPECT_TRUE(boxes().empty());
}

TEST_F(InstallGpdTest, ANumberBeyondTheRangeKeepsNoGpdFileOfTheRange) {
    // No PutVersionFile is needed for 900: adding the driver puts its data file into the version
    // folder, which the last check relies on.
    AddPrinterWithDataFile(u"Big", u"dorvo900.gpd");
    // Numbers a misread 900 could stand for: its first digits, 900 - 800, the last of the range.
    for (int n : {1, 9, 90, 100, 799}) {
        PutVersionFile(n);
    }
    install_DeleteUnusedGpdFiles();
    for (const char* gone : {"dorvo1.gpd", "dorvo9.gpd", "dorvo90.gpd", "dorvo100.gpd", "dorvo799.gpd"}) {
        EXPECT_FALSE(VersionFileExists(gone)) << gone;
    }
    // Outside the range it is never deleted.
    EXPECT_TRUE(VersionFileExists("dorvo900.gpd"));
}

// From 1, the numbers 1 and 2 are taken, which gives 3; from 5, the numbers 5 and 6 are taken,
// which gives 7. A start outside 1 to 799, such as 800, 0 or -4, is treated as 1 and so also gives
// 3.
TEST_F(InstallGpdTest, FirstFreeNumber) {
    for (int n : {1, 2, 5, 6}) {
        PutVersionFile(n);
    }
    PutVersionFile(3, ".bud");  // only GPD files take a number
    struct Case {
        int start;
        int number;
    };
    const std::vector<Case> cases = {{1, 3},   {5, 7},    {700, 700}, {799, 799},
                                     {800, 3}, {5000, 3}, {0, 3},     {-4, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        EXPECT_EQ(install_FirstFreeGpdNumber(c.start), c.number);
    }
}

// 800 is the answer when nothing is free, and it is not an error: the generation goes on and
// writes dorvo800.gpd.
TEST_F(InstallGpdTest, AllNumbersTakenGives800) {
    for (int n = 1; n < 800; ++n) {
        PutVersionFile(n);
    }
    EXPECT_EQ(install_FirstFreeGpdNumber(1), 800);
    PutTemplate(kTemplate);
    Select(0, u"Printer", 300, 300);
    ASSERT_TRUE(install_GenerateGpdFiles());
    EXPECT_EQ(Utf8(setup_Config.printers[0].gpdFile), "dorvo800.gpd");
    EXPECT_EQ(Generated("dorvo800.gpd"), Expected("dorvo800.gpd", "dorvo800", "Option2", "Mono"));
}

// Only a data file of ours protects its number. The foreign printer uses other5.gpd, yet
// dorvo5.gpd is deleted, while other5.gpd itself stays. The .bud file of an unused number is left
// alone here, unlike in install_DeleteAllGpdFiles.
TEST_F(InstallGpdTest, DeletesTheGpdFilesNoPrinterOfOursUses) {
    AddPrinterWithDataFile(u"Ours", u"dorvo12.gpd");
    AddPrinterWithDataFile(u"Foreign", u"other5.gpd");
    for (int n : {2, 5, 12, 799}) {
        PutVersionFile(n);
    }
    PutVersionFile(2, ".bud");
    install_DeleteUnusedGpdFiles();
    EXPECT_TRUE(VersionFileExists("dorvo12.gpd"));
    EXPECT_FALSE(VersionFileExists("dorvo2.gpd"));
    EXPECT_FALSE(VersionFileExists("dorvo5.gpd"));
    EXPECT_FALSE(VersionFileExists("dorvo799.gpd"));
    EXPECT_TRUE(VersionFileExists("dorvo2.bud"));
    EXPECT_TRUE(VersionFileExists("other5.gpd"));

    // Without a printer list nothing is deleted.
    PutVersionFile(3);
    // With the spooler stopped the printers cannot be listed, so no file can be shown to be
    // unused. dorvo3.gpd belongs to no printer and would be deleted if the list were merely taken
    // as empty.
    SetMachineConfig(u"spooler", u"state", u"stopped");
    install_DeleteUnusedGpdFiles();
    EXPECT_TRUE(VersionFileExists("dorvo3.gpd"));
}

// Here no printer list is consulted. 799 and 800 mark the upper edge: the first is deleted, the
// second kept.
TEST_F(InstallGpdTest, DeletesEveryGpdAndBudFileOfTheNumberRange) {
    for (int n : {1, 40, 799, 800}) {
        PutVersionFile(n);
        PutVersionFile(n, ".bud");
    }
    ASSERT_TRUE(HostWrite(VersionFolder() + u"unidrv.dll", "x"));
    // Windows refuses to delete a read-only file, so the deletion has to clear the attribute
    // first.
    ASSERT_TRUE(plat::files().SetFileAttributesW((VersionFolder() + u"dorvo40.gpd").c_str(),
                                                 plat::FILE_ATTRIBUTE_READONLY));
    // Most numbers of the range have no file, and that does not count as a failure.
    EXPECT_TRUE(install_DeleteAllGpdFiles());
    for (const char* gone :
         {"dorvo1.gpd", "dorvo1.bud", "dorvo40.gpd", "dorvo40.bud", "dorvo799.gpd", "dorvo799.bud"}) {
        EXPECT_FALSE(VersionFileExists(gone)) << gone;
    }
    for (const char* kept : {"dorvo800.gpd", "dorvo800.bud", "unidrv.dll"}) {
        EXPECT_TRUE(VersionFileExists(kept)) << kept;
    }
}

// The number is the first run of digits in the bare file name: ab3c4.gpd gives 3, and the folder
// named 3 in the first case is ignored. A run too long for an int is cut to 999999999 instead of
// overflowing.
TEST_F(InstallGpdTest, NumberOfADataFile) {
    struct Case {
        const char16_t* dataFile;
        bool found;
        int number;
    };
    const std::vector<Case> cases = {
        {u"C:\\x\\3\\dorvo7.gpd", true, 7},
        {u"dorvo12.gpd", true, 12},
        {u"C:\\x9\\dorvo.gpd", false, 0},  // only the file name counts
        {u"dorvo.gp1", false, 0},          // nor its extension
        {u"ab3c4.gpd", true, 3},
        {u"dorvo99999999999999.gpd", true, 999999999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.dataFile));
        int number = -1;
        EXPECT_EQ(install_GpdNumberOfDataFile(c.dataFile, &number), c.found);
        // When no number is found, only the return value is checked; the 0 in those rows is a
        // filler and promises nothing about the output.
        if (c.found) {
            EXPECT_EQ(number, c.number);
        }
    }
}

}  // namespace
