// The installer's reader of setup.ini and its resolution parser: an input is the setup.ini of the setup
// folder (read in silent mode when its length is odd), and its first 259 bytes, taken as Latin-1 text,
// are also given to the resolution parser directly.
//
// What must hold: every text of the installer's state ends within its 260 characters and has no spaces at
// its ends; a row is installed only with a name of two characters or more, and every named row has one of
// the offered resolutions and the color of its half of the table; silent mode clears the dialog switches.
// The parser turns every non-digit into a blank and gives the first two numbers when they are one of the
// offered pairs, else 200 x 200.
#include <cstdint>
#include <string>
#include <vector>

#include "setup/setup_config.h"
#include "setup/setup_ini.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr char16_t kSetupFolder[] = u"C:\\setup\\";

std::u16string CheckedText(const char16_t (&text)[UTIL_TEXT_CAPACITY], const std::string& field) {
    size_t length = 0;
    while (length < UTIL_TEXT_CAPACITY && text[length] != 0) {
        ++length;
    }
    FUZZ_CHECK(length < UTIL_TEXT_CAPACITY, field + " does not end within its buffer");
    return std::u16string(text, length);
}

void CheckTrimmed(const char16_t (&text)[UTIL_TEXT_CAPACITY], const std::string& field) {
    const std::u16string value = CheckedText(text, field);
    FUZZ_CHECK(value.empty() || (value.front() != u' ' && value.back() != u' '),
               field + " keeps spaces at its ends: \"" + fuzz::ToUtf8(value) + "\"");
}

void CheckConfig(const SetupConfig& config) {
    CheckTrimmed(config.homepage, "homepage");
    CheckTrimmed(config.product, "product");
    CheckTrimmed(config.defaultprinter, "defaultprinter");
    if (setup_Silent) {
        FUZZ_CHECK(config.showstatusdialog == 0 && config.showaskdialog == 0 && config.showfinishdialog == 0 &&
                       config.showconfigdialog == 0,
                   "silent mode left a dialog switch on");
    }
    for (int i = 0; i < SETUP_PRINTER_ROWS; ++i) {
        const PrinterEntry& row = config.printers[i];
        const std::string name = "row " + std::to_string(i);
        CheckTrimmed(row.printerName, name + " printername");
        CheckTrimmed(row.copyinifiles, name + " copyinifiles");
        const size_t length = CheckedText(row.printerName, name).size();
        FUZZ_CHECK(row.install == 0 || length >= 2, name + " is installed with a name of " + std::to_string(length));
        FUZZ_CHECK(length == 0 || length >= 2, name + " keeps a name of one character");
        FUZZ_CHECK(row.color == (i >= SETUP_FIRST_COLOR_ROW ? 1 : 0), name + " has the other half's color");
        FUZZ_CHECK(length == 0 || setup_FindDpi(row.dpiX, row.dpiY) >= 0,
                   name + " has the resolution " + std::to_string(row.dpiX) + " x " + std::to_string(row.dpiY));
    }
}

// The first two runs of digits, each as a number (saturated far beyond any resolution); -1 for a missing one.
void FirstNumbers(const std::u16string& text, int64_t numbers[2]) {
    numbers[0] = numbers[1] = -1;
    size_t at = 0;
    for (int n = 0; n < 2; ++n) {
        while (at < text.size() && !(text[at] >= u'0' && text[at] <= u'9')) {
            ++at;
        }
        if (at == text.size()) {
            return;
        }
        int64_t value = 0;
        for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
            value = value > 100000000 ? value : value * 10 + (text[at] - u'0');
        }
        numbers[n] = value;
    }
}

void CheckParseDpi(const uint8_t* data, size_t size) {
    std::u16string text;
    for (size_t i = 0; i < size && i < UTIL_TEXT_CAPACITY - 1 && data[i] != 0; ++i) {
        text.push_back(data[i]);
    }
    std::vector<char16_t> buffer(text.begin(), text.end());
    buffer.push_back(0);
    int32_t x = -1;
    int32_t y = -1;
    setup_ParseDpi(buffer.data(), &x, &y);
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= u'0' && text[i] <= u'9';
        FUZZ_CHECK(buffer[i] == (digit ? text[i] : u' '), "the parser did not blank exactly the non-digits");
    }
    FUZZ_CHECK(buffer[text.size()] == 0, "the parser moved the terminator");
    int64_t numbers[2];
    FirstNumbers(text, numbers);
    const bool offered = numbers[0] >= 0 && numbers[1] >= 0 && numbers[0] < 1000000 && numbers[1] < 1000000 &&
                         setup_FindDpi(static_cast<int32_t>(numbers[0]), static_cast<int32_t>(numbers[1])) >= 0;
    const int64_t wantX = offered ? numbers[0] : 200;
    const int64_t wantY = offered ? numbers[1] : 200;
    FUZZ_CHECK(x == wantX && y == wantY, "\"" + fuzz::ToUtf8(text) + "\" gave " + std::to_string(x) + " x " +
                                             std::to_string(y) + ", not " + std::to_string(wantX) + " x " +
                                             std::to_string(wantY));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Machine();
    fuzz::HostWrite(std::u16string(kSetupFolder) + u"setup.ini",
                    std::string_view(reinterpret_cast<const char*>(data), size));
    // The state a run starts from: earlier rows must not shine through.
    static SetupConfig config;
    config = SetupConfig{};
    for (PrinterEntry& row : config.printers) {
        row.install = 7;
        row.color = 5;
        row.printerName[0] = u'x';
    }
    util_CopyString(config.setupFolder, UTIL_TEXT_CAPACITY, kSetupFolder);
    setup_Silent = size % 2 == 1;
    setup_ReadSetupIni(config);
    CheckConfig(config);
    CheckParseDpi(data, size);
    return 0;
}
