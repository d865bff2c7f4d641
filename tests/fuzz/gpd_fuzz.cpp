// GPD generation from any template: an input is "template.gpd" of the setup folder, and the printer
// descriptions of a black-and-white and a color instance are made from it.
//
// What must hold: both files are written without a message, under the first free numbers, and each is the
// template with the first occurrence of each placeholder replaced (in the order the generator replaces
// them) and every other byte kept, whatever bytes the template holds.
#include <cstdint>
#include <string>

#include "common/util_text.h"
#include "install/install_gpd.h"
#include "setup/setup_config.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr char16_t kSetupFolder[] = u"C:\\setup\\";

struct Row {
    int index;
    const char16_t* name;
    int32_t color;
    int32_t dpiX;
    int32_t dpiY;
};

// The resolutions that the rows take in turn: the choices, the pairs that share an option, and one that
// has none.
constexpr int32_t kResolutions[][2] = {{300, 300}, {200, 200}, {150, 150}, {120, 120},
                                       {100, 100}, {600, 600}, {200, 100}, {0, 0}};
constexpr size_t kResolutionCount = sizeof kResolutions / sizeof kResolutions[0];

void ReplaceFirst(std::string& text, const std::string& placeholder, const std::string& value) {
    const size_t at = text.find(placeholder);
    if (at != std::string::npos) {
        text.replace(at, placeholder.size(), value);
    }
}

std::string Expected(const std::string& templateBytes, int number, const Row& row) {
    std::string text = templateBytes;
    ReplaceFirst(text, "[%gpdfile]", "dorvo" + std::to_string(number) + ".gpd");
    ReplaceFirst(text, "[%modelname]", "dorvo" + std::to_string(number));
    ReplaceFirst(text, "[%customdpi]", "Option" + std::to_string(install_DpiOption(row.dpiX, row.dpiY) + 1));
    ReplaceFirst(text, "[%customcolor]", row.color != 0 ? "24bpp" : "Mono");
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Machine();
    const std::string templateBytes(reinterpret_cast<const char*>(data), size);
    const std::u16string driverFolder = fuzz::Machine().DriverFolder() + u"\\";
    fuzz::HostWrite(std::u16string(kSetupFolder) + u"template.gpd", templateBytes);
    for (const char16_t* name : {u"dorvo1.gpd", u"dorvo2.gpd"}) {
        fuzz::HostRemove(driverFolder + name);
    }

    const Row rows[] = {
        {0, u"Fuzz BW", 0, kResolutions[size % kResolutionCount][0], kResolutions[size % kResolutionCount][1]},
        {SETUP_FIRST_COLOR_ROW, u"Fuzz Color", 1, kResolutions[(size / kResolutionCount) % kResolutionCount][0],
         kResolutions[(size / kResolutionCount) % kResolutionCount][1]},
    };
    setup_Config = SetupConfig{};
    util_CopyString(setup_Config.setupFolder, UTIL_TEXT_CAPACITY, kSetupFolder);
    util_CopyString(setup_Config.driverFolder, UTIL_TEXT_CAPACITY, driverFolder.c_str());
    for (const Row& row : rows) {
        PrinterEntry& entry = setup_Config.printers[row.index];
        entry.install = 1;
        entry.color = row.color;
        entry.dpiX = row.dpiX;
        entry.dpiY = row.dpiY;
        util_CopyString(entry.printerName, UTIL_TEXT_CAPACITY, row.name);
    }

    fuzz::ResetSeen();
    FUZZ_CHECK(install_GenerateGpdFiles(), "generation failed: " + fuzz::ToUtf8(fuzz::seen().lastMessage));
    FUZZ_CHECK(fuzz::seen().messageBoxes == 0, "generation showed a message");
    int number = 1;
    for (const Row& row : rows) {
        const PrinterEntry& entry = setup_Config.printers[row.index];
        const std::u16string gpdFile = u"dorvo" + fuzz::FromUtf8(std::to_string(number)) + u".gpd";
        FUZZ_CHECK(entry.gpdFile == gpdFile, "row " + std::to_string(row.index) + " got " + fuzz::ToUtf8(entry.gpdFile));
        std::string written;
        FUZZ_CHECK(fuzz::HostRead(driverFolder + gpdFile, &written), fuzz::ToUtf8(gpdFile) + " was not written");
        FUZZ_CHECK(written == Expected(templateBytes, number, row),
                   fuzz::ToUtf8(gpdFile) + " is not the template with its placeholders replaced (" +
                       std::to_string(written.size()) + " bytes written of a template of " +
                       std::to_string(size) + ")");
        ++number;
    }
    return 0;
}
