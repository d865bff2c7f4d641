/*
 * Turns raw values into the text the machine tool prints: error codes, device mode bytes and file
 * contents. The small helpers at the top do the shared work, such as hexadecimal numbers, byte
 * dumps and fixed-length wide texts. DevModeLines copies the bytes into a DEVMODEW and writes a
 * line or two-part line for its main members, with FieldNames naming the bits of dmFields.
 * ContentLines first decides between text and dump, then builds its lines from one of them. No
 * state is kept between calls, and bad input gives a descriptive line or a plain number instead of
 * a failure.
 */
#include "tools/machine/tool_text.h"

#include <cstdio>
#include <cstring>

#include "platform/constants.h"
#include "platform/sim/encoding.h"
#include "platform/types.h"

namespace machinetool {

namespace {

// The digits argument is a minimum width, filled with zeros: 0x401 with 4 digits gives 0x0401. A
// larger value is not cut, and the longest 32-bit one, 0x and eight digits, still fits the buffer.
std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// Two digits a byte with single spaces between them: the bytes 10 and 255 give "0A FF". A count of
// 0 gives an empty text.
std::string HexBytes(const uint8_t* bytes, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        // Room for exactly a space, two digits and the terminator.
        char byte[4];
        std::snprintf(byte, sizeof byte, "%s%02X", i == 0 ? "" : " ", bytes[i]);
        text += byte;
    }
    return text;
}

// A fixed wide text of a record, up to its terminator or its end.
std::string FixedText(const char16_t* text, size_t capacity) {
    size_t length = 0;
    // The length is tested before the character is read, so a text that fills its array without a
    // terminator is not read past the end.
    while (length < capacity && text[length] != 0) {
        ++length;
    }
    return plat::sim::ToUtf8(std::u16string_view(text, length));
}

// An empty result means that the number has no name here; DevModeLines then shows the number
// without parentheses.
std::string PaperName(int16_t paper) {
    switch (paper) {
        case 1:
            return "Letter";
        case 5:
            return "Legal";
        case 8:
            return "A3";
        case 9:
            return "A4";
        case 11:
            return "A5";
        default:
            return "";
    }
}

// The suffix for the number that DevModeLines has just written, with its leading space. The DMRES
// values are negative codes for a quality level, while another value is taken as a resolution, so
// 600 reads "600 dpi".
std::string QualityText(int16_t quality) {
    switch (quality) {
        case plat::DMRES_DRAFT:
            return " (draft)";
        case plat::DMRES_LOW:
            return " (low)";
        case plat::DMRES_MEDIUM:
            return " (medium)";
        case plat::DMRES_HIGH:
            return " (high)";
        default:
            return " dpi";
    }
}

}  // namespace

// The number comes first in the result whether or not it has a meaning here, so an unlisted code
// still reads as, say, "error 1234". A listed one gets its meaning in parentheses, as in "error 5
// (access denied)".
std::string ErrorText(uint32_t error) {
    const char* meaning = nullptr;
    switch (error) {
        case plat::ERROR_FILE_NOT_FOUND:
            meaning = "not found";
            break;
        case plat::ERROR_PATH_NOT_FOUND:
            meaning = "the path does not exist";
            break;
        case plat::ERROR_ACCESS_DENIED:
            meaning = "access denied";
            break;
        case plat::ERROR_INVALID_HANDLE:
            meaning = "invalid handle";
            break;
        case 13:
            meaning = "the spooler's state files do not make sense, see debug.log";
            break;
        case plat::ERROR_WRITE_FAULT:
            meaning = "cannot write";
            break;
        case plat::ERROR_FILE_EXISTS:
            meaning = "it exists already";
            break;
        case plat::ERROR_INVALID_PARAMETER:
            meaning = "invalid parameter";
            break;
        case plat::ERROR_INVALID_NAME:
            meaning = "invalid name";
            break;
        case plat::ERROR_MOD_NOT_FOUND:
            meaning = "the library is not in the system folder";
            break;
        case plat::ERROR_BAD_EXE_FORMAT:
            meaning = "not a program the machine can run";
            break;
        case plat::ERROR_SERVICE_ALREADY_RUNNING:
            meaning = "the service runs already";
            break;
        case plat::ERROR_SERVICE_DISABLED:
            meaning = "the service is disabled";
            break;
        case plat::ERROR_SERVICE_NOT_ACTIVE:
            meaning = "the service is not running";
            break;
        // Spooler calls travel to the spooler service by remote procedure call, so an unavailable
        // server means here that the service is down.
        case plat::RPC_S_SERVER_UNAVAILABLE:
            meaning = "the spooler service is not running";
            break;
        case plat::ERROR_UNKNOWN_PORT:
            meaning = "no port monitor provides the port";
            break;
        case plat::ERROR_UNKNOWN_PRINTER_DRIVER:
            meaning = "the printer driver is unknown";
            break;
        case plat::ERROR_UNKNOWN_PRINTPROCESSOR:
            meaning = "the print processor is unknown";
            break;
        case plat::ERROR_INVALID_PRINTER_NAME:
            meaning = "no such printer, or an invalid printer name";
            break;
        case plat::ERROR_PRINTER_ALREADY_EXISTS:
            meaning = "a printer of that name exists";
            break;
        case plat::ERROR_PRINTER_DRIVER_IN_USE:
            meaning = "a printer still uses the driver";
            break;
        default:
            break;
    }
    std::string text = "error " + std::to_string(error);
    if (meaning != nullptr) {
        text += std::string(" (") + meaning + ")";
    }
    return text;
}

// Names follow the order of the table, not the order of the bits. Bits without a name are gathered
// into one hexadecimal number at the end, so 0x80000001 gives "DM_ORIENTATION | 0x80000000". The
// result is empty only when fields is 0.
std::string FieldNames(uint32_t fields) {
    static const struct {
        uint32_t bit;
        const char* name;
    } kNames[] = {
        {plat::DM_ORIENTATION, "DM_ORIENTATION"},
        {plat::DM_PAPERSIZE, "DM_PAPERSIZE"},
        {plat::DM_PAPERLENGTH, "DM_PAPERLENGTH"},
        {plat::DM_PAPERWIDTH, "DM_PAPERWIDTH"},
        {plat::DM_SCALE, "DM_SCALE"},
        {plat::DM_COPIES, "DM_COPIES"},
        {plat::DM_DEFAULTSOURCE, "DM_DEFAULTSOURCE"},
        {plat::DM_PRINTQUALITY, "DM_PRINTQUALITY"},
        {plat::DM_COLOR, "DM_COLOR"},
        {plat::DM_DUPLEX, "DM_DUPLEX"},
        {plat::DM_YRESOLUTION, "DM_YRESOLUTION"},
        {plat::DM_TTOPTION, "DM_TTOPTION"},
        {plat::DM_COLLATE, "DM_COLLATE"},
        {plat::DM_FORMNAME, "DM_FORMNAME"},
    };
    std::string text;
    // Collects the bits already named; what is left of fields after removing them has no name in
    // the table.
    uint32_t known = 0;
    for (const auto& entry : kNames) {
        if ((fields & entry.bit) != 0) {
            text += (text.empty() ? "" : " | ") + std::string(entry.name);
            known |= entry.bit;
        }
    }
    if ((fields & ~known) != 0) {
        text += (text.empty() ? "" : " | ") + Hex(fields & ~known, 8);
    }
    return text;
}

std::vector<std::string> DevModeLines(const std::vector<uint8_t>& devMode, const std::string& indent) {
    std::vector<std::string> lines;
    // A buffer shorter than the structure would be read past its end by the copy below, so it gets
    // a single line with its size.
    if (devMode.size() < sizeof(plat::DEVMODEW)) {
        lines.push_back(indent + "(not a device mode: " + std::to_string(devMode.size()) + " bytes)");
        return lines;
    }
    plat::DEVMODEW dm;
    // Copied into a real structure, so the members are read from an object of the right type and
    // alignment and not through a cast pointer.
    std::memcpy(&dm, devMode.data(), sizeof(dm));
    const std::string paper = PaperName(dm.dmPaperSize);
    // 32 is the length of the device name array in DEVMODEW, as it is of the form name array
    // further down.
    lines.push_back(indent + "dmDeviceName    " + FixedText(dm.dmDeviceName, 32));
    lines.push_back(indent + "dmSpecVersion   " + Hex(dm.dmSpecVersion, 4) + "  dmDriverVersion " +
                    Hex(dm.dmDriverVersion, 4) + "  dmSize " + std::to_string(dm.dmSize) +
                    "  dmDriverExtra " + std::to_string(dm.dmDriverExtra));
    const std::string names = FieldNames(dm.dmFields);
    lines.push_back(indent + "dmFields        " + Hex(dm.dmFields, 8) +
                    (names.empty() ? "" : " (" + names + ")"));
    lines.push_back(indent + "dmOrientation   " + std::to_string(dm.dmOrientation) +
                    (dm.dmOrientation == plat::DMORIENT_PORTRAIT    ? " (portrait)"
                     : dm.dmOrientation == plat::DMORIENT_LANDSCAPE ? " (landscape)"
                                                                    : ""));
    lines.push_back(indent + "dmPaperSize     " + std::to_string(dm.dmPaperSize) +
                    (paper.empty() ? "" : " (" + paper + ")"));
    lines.push_back(indent + "dmPrintQuality  " + std::to_string(dm.dmPrintQuality) +
                    QualityText(dm.dmPrintQuality));
    lines.push_back(indent + "dmYResolution   " + std::to_string(dm.dmYResolution));
    lines.push_back(indent + "dmColor         " + std::to_string(dm.dmColor) +
                    (dm.dmColor == plat::DMCOLOR_MONOCHROME ? " (monochrome)"
                     : dm.dmColor == plat::DMCOLOR_COLOR    ? " (color)"
                                                            : ""));
    lines.push_back(indent + "dmFormName      " + FixedText(dm.dmFormName, 32));
    // The private bytes start at dmSize, as the record itself states it, and run to the end of the
    // buffer; dmDriverExtra is shown but not used here. With 300 bytes and a dmSize of 220 there
    // are 80. The minimum keeps the subtraction from wrapping when dmSize exceeds the buffer: 300
    // - 300 gives 0, shown as "none", and the pointer below is then not formed.
    const size_t privateBytes = devMode.size() - std::min<size_t>(devMode.size(), dm.dmSize);
    lines.push_back(
        indent + "private bytes   " +
        (privateBytes == 0 ? std::string("none") : HexBytes(devMode.data() + dm.dmSize, privateBytes)));
    return lines;
}

// A byte-order mark settles the matter as UTF-16 text; without one, a single control character is
// enough to make the content a dump. An empty file counts as text and gives no lines.
std::vector<std::string> ContentLines(const std::string& bytes, const std::string& indent) {
    std::vector<std::string> lines;
    std::u16string text;
    bool isText = true;
    // The casts matter where char is signed: there the byte 0xFF would be -1 and would not equal
    // 0xFF.
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        // Starts behind the mark and joins two bytes, the low one first: 41 00 becomes U+0041. An
        // odd byte at the end has no partner and is left out.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8));
        }
    } else {
        for (char c : bytes) {
            const auto byte = static_cast<unsigned char>(c);
            // Tab, carriage return and line feed are the control characters that text may hold.
            // Bytes from 0x80 up pass, since they are letters in ANSI code pages.
            if (byte < 32 && c != '\r' && c != '\n' && c != '\t') {
                isText = false;
            }
        }
        text = plat::sim::FromAnsi(bytes);
    }
    if (!isText) {
        constexpr size_t kShown = 256;
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
        // At most 16 rows of 16 bytes, each led by its offset; the last may be shorter, so 20
        // bytes give a row of 16 at 0000 and one of 4 at 0010.
        for (size_t offset = 0; offset < bytes.size() && offset < kShown; offset += 16) {
            char at[16];
            std::snprintf(at, sizeof at, "%04zX  ", offset);
            lines.push_back(indent + at +
                            HexBytes(data + offset, std::min<size_t>(16, bytes.size() - offset)));
        }
        // A file of exactly 256 bytes has been shown whole and gets no such line.
        if (bytes.size() > kShown) {
            lines.push_back(indent + "... (" + std::to_string(bytes.size()) + " bytes in all)");
        }
        return lines;
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of(u"\r\n", start);
        if (end == std::u16string::npos) {
            end = text.size();
        }
        lines.push_back(indent + plat::sim::ToUtf8(std::u16string_view(text).substr(start, end - start)));
        // A carriage return followed by a line feed is one line break; either of them alone is one
        // too. Without this step each Windows line end would add an empty line.
        if (end < text.size() && text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n') {
            ++end;
        }
        // Goes on behind the break. "a", two CR LF pairs and "b" give three lines, the middle one
        // empty, while a break at the very end of the text adds no empty line after it.
        start = end + 1;
    }
    return lines;
}

}  // namespace machinetool
