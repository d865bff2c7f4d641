/*
 * Writes and parses the short text files that the simulated machine reads where Windows would load
 * a library. The writers turn their data into key and value pairs and hand them to one formatter,
 * which puts the kind on the first line. The readers check that first line, then pick their facts
 * from the lines below it and pass over lines they do not recognise. No state is kept between
 * calls.
 */
#include "platform/sim/stand_in.h"

#include "platform/sim/encoding.h"
#include "platform/sim/host_fs.h"

namespace plat::sim {

namespace {

// The lines of a text without their line ends (LF or CR LF), blanks at both ends removed.
std::vector<std::string_view> Lines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    // The test is <= so that an empty text still gives one empty line, and a text that ends in a
    // line feed gives an empty last line: "a\n" becomes "a" and "". The result therefore has at
    // least one entry.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
            line.remove_suffix(1);
        }
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
            line.remove_prefix(1);
        }
        lines.push_back(line);
        if (end == text.size()) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

}  // namespace

std::string StandInText(std::string_view kind,
                        const std::vector<std::pair<std::string, std::string>>& facts) {
    std::string text(kStandInPrefix);
    text += kind;
    text += '\n';
    for (const auto& [key, value] : facts) {
        // Nothing is escaped, so a key must hold no "=" and neither part a line feed; the readers
        // split at both.
        text += key + "=" + value + "\n";
    }
    return text;
}

std::string MonitorStandInText(const std::vector<std::u16string>& ports) {
    std::vector<std::pair<std::string, std::string>> facts;
    for (const std::u16string& port : ports) {
        facts.emplace_back("port", ToUtf8(port));
    }
    return StandInText(kMonitorStandIn, facts);
}

bool WriteMonitorStandIn(const std::string& hostPath, const std::vector<std::u16string>& ports) {
    return WriteHostFileAtomic(hostPath, MonitorStandInText(ports));
}

std::string StandInKind(std::string_view text) {
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    const std::vector<std::string_view> lines = Lines(text);
    if (lines.empty() || lines[0].substr(0, kStandInPrefix.size()) != kStandInPrefix) {
        return std::string();
    }
    std::string_view kind = lines[0].substr(kStandInPrefix.size());
    while (!kind.empty() && kind.front() == ' ') {
        kind.remove_prefix(1);
    }
    return std::string(kind);
}

std::string ResourceLibraryStandInText(const std::map<uint32_t, std::u16string>& strings) {
    std::vector<std::pair<std::string, std::string>> facts;
    for (const auto& [id, text] : strings) {
        facts.emplace_back("string." + std::to_string(id), ToUtf8(text));
    }
    return StandInText(kResourceLibraryStandIn, facts);
}

std::map<uint32_t, std::u16string> ReadStandInStrings(std::string_view text) {
    std::map<uint32_t, std::u16string> strings;
    if (StandInKind(text).empty()) {
        return strings;
    }
    constexpr std::string_view kKey = "string.";
    const std::vector<std::string_view> lines = Lines(text);
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const size_t eq = line.find('=');
        // The first "=" ends the key, so the text after it may contain further ones.
        if (eq == std::string_view::npos || line.substr(0, kKey.size()) != kKey) {
            continue;
        }
        const std::string id(line.substr(kKey.size(), eq - kKey.size()));
        // At most five digits are let through, which keeps std::stoul from throwing: "string.1292"
        // gives 1292, while "string.12a" and "string.123456" are skipped. When an ID occurs twice,
        // the later line wins.
        if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos || id.size() > 5) {
            continue;
        }
        strings[static_cast<uint32_t>(std::stoul(id))] = FromUtf8(line.substr(eq + 1));
    }
    return strings;
}

bool ReadMonitorStandInPorts(std::string_view text, std::vector<std::u16string>* ports) {
    // The list is emptied before the kind is checked, so a caller that gets false holds no ports
    // from an earlier call.
    ports->clear();
    if (StandInKind(text) != kMonitorStandIn) {
        return false;
    }
    const std::vector<std::string_view> lines = Lines(text);
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            continue;
        }
        std::string_view key = line.substr(0, eq);
        std::string_view value = line.substr(eq + 1);
        // Blanks around the "=" are dropped, so a line "port = X" typed by hand gives the port
        // "X".
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) {
            key.remove_suffix(1);
        }
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
            value.remove_prefix(1);
        }
        if (key == "port" && !value.empty()) {
            ports->push_back(FromUtf8(value));
        }
    }
    return true;
}

}  // namespace plat::sim
