// What the settings store relies on from the platform: the longest path Windows accepts, and INI files
// created in UTF-16 keeping a printer name and a folder outside the ANSI code page. The same source runs
// natively against the simulated machine and under Wine against the Windows build.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "common/util_multistring.h"
#include "common/util_path.h"
#include "platform/constants.h"
#include "platform/platform.h"
#include "settings/settings_files.h"
#include "settings/settings_ini.h"
#include "tests/contract/env.h"

namespace {

using contract::ReadBytes;
using contract::WriteBytes;

std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// The UTF-16LE bytes of a text.
std::string Utf16Bytes(const std::u16string& text) {
    std::string bytes;
    for (const char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// True for the native build, whose platform is the simulated machine (set by the build files).
constexpr bool kSimulatedMachine = DORVO_CONTRACT_SIMULATED != 0;

class SettingsContract : public contract::PlatformTest {
  protected:
    // A file path of 259 characters: a folder of 200 characters (created) and a file name.
    std::u16string LongestPath() {
        const std::u16string scratch = Scratch();
        EXPECT_LT(scratch.size(), 150u);
        const std::u16string folder = scratch + std::u16string(200 - scratch.size(), u'd');
        EXPECT_TRUE(plat::files().CreateDirectoryW(folder.c_str()));
        return folder + u"\\" + std::u16string(258 - folder.size(), u'f');
    }
};

TEST_F(SettingsContract, APathOf259CharactersIsUsed) {
    const std::u16string longest = LongestPath();
    ASSERT_EQ(longest.size(), 259u);
    EXPECT_TRUE(WriteBytes(longest, "x"));
    std::string bytes;
    EXPECT_TRUE(ReadBytes(longest, &bytes));
    EXPECT_EQ(bytes, "x");
    EXPECT_TRUE(plat::profile().WritePrivateProfileStringW(u"s", u"k", u"v", longest.c_str()));
    char16_t value[8] = {};
    EXPECT_EQ(plat::profile().GetPrivateProfileStringW(u"s", u"k", u"", value, 8, longest.c_str()), 1u);
    EXPECT_EQ(std::u16string(value), u"v");
}

TEST_F(SettingsContract, APathOf260CharactersIsRefused) {
    const std::u16string tooLong = LongestPath() + u"g";
    const bool refused = !WriteBytes(tooLong, "x");
    // Windows refuses a path beyond MAX_PATH; Wine does not, so under Wine there is nothing to compare.
    // The simulated machine must refuse it as Windows does.
    if (!refused && !kSimulatedMachine) {
        GTEST_SKIP() << "this system accepts paths of 260 characters (Wine)";
    }
    EXPECT_TRUE(refused);
    EXPECT_FALSE(plat::profile().WritePrivateProfileStringW(u"s", u"k", u"v", tooLong.c_str()));
    EXPECT_EQ(plat::files().GetFileAttributesW(tooLong.c_str()), plat::INVALID_FILE_ATTRIBUTES);
}

// Removes the settings folder of a printer (the ten files and the folder) and a folder of the test.
class SettingsCleanUp {
  public:
    SettingsCleanUp(const char16_t* printer, std::u16string folder)
        : printer_(printer), folder_(std::move(folder)) {}
    ~SettingsCleanUp() {
        char16_t path[260] = {};
        for (const char16_t* file :
             {u"save.ini", u"image.ini", u"general.ini", u"app.ini", u"docuname.ini", u"text.ini",
              u"advimage.ini", u"paper.ini", u"hfolder.bin", u"hbase.bin"}) {
            settings_PrinterFilePath(printer_, file, path);
            if (path[0] != 0) {
                plat::files().DeleteFileW(path);
            }
        }
        char16_t folder[260] = {};
        util_FolderOfPath(path, folder);
        if (folder[0] != 0) {
            plat::files().RemoveDirectoryW(folder);
        }
        plat::files().RemoveDirectoryW(folder_.c_str());
    }

  private:
    const char16_t* printer_;
    std::u16string folder_;
};

TEST_F(SettingsContract, AChinesePrinterNameAndFolderSurviveASaveAndALaterLoad) {
    const char16_t printer[] = u"\u6253\u5370\u673a \u96ea";  // "打印机 雪"
    const std::u16string folder = u"C:\\\u96ea";              // "C:\雪"
    const std::u16string baseName = u"\u62a5\u544a";          // "报告"
    SettingsCleanUp cleanUp(printer, folder);

    PrinterSettings record;
    settings_LoadAll(printer, record);
    std::u16string entry = folder;
    util_MultiStringPushFront(record.save.folder, SETTINGS_HISTORY_CAPACITY, entry.data());
    entry = baseName;
    util_MultiStringPushFront(record.save.basefilename, SETTINGS_HISTORY_CAPACITY, entry.data());
    settings_SaveAll(printer, record);

    char16_t path[260] = {};
    settings_PrinterFilePath(printer, u"save.ini", path);
    ASSERT_NE(path[0], 0);
    EXPECT_NE(std::u16string(path).find(std::u16string(u"\\dorvo40\\") + printer + u"\\save.ini"),
              std::u16string::npos)
        << Narrow(path);
    std::string bytes;
    ASSERT_TRUE(ReadBytes(path, &bytes));
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    EXPECT_NE(bytes.find(Utf16Bytes(u"folder=" + folder + u"\r\n")), std::string::npos);

    // A later load reads both back exactly (the folder with its final backslash) and creates the folder.
    PrinterSettings loaded;
    settings_LoadAll(printer, loaded);
    EXPECT_EQ(std::u16string(loaded.save.folder), folder + u"\\");
    EXPECT_EQ(std::u16string(loaded.save.basefilename), baseName);
    EXPECT_TRUE(util_FolderExists(folder.c_str()));

    // The profile functions rewrite an existing file of theirs in UTF-16 as well.
    loaded.save.popupdialog = 2;
    settings_SaveAll(printer, loaded);
    ASSERT_TRUE(ReadBytes(path, &bytes));
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    EXPECT_NE(bytes.find(Utf16Bytes(u"basefilename=" + baseName + u"\r\n")), std::string::npos);
    EXPECT_NE(bytes.find(Utf16Bytes(u"popupdialog=2\r\n")), std::string::npos);
    PrinterSettings again;
    settings_LoadAll(printer, again);
    EXPECT_EQ(again.save.popupdialog, 2);
    EXPECT_EQ(std::u16string(again.save.basefilename), baseName);
}

}  // namespace
