/*
 * Decides whether the simulated drive takes a write, and translates failures of host writes into
 * Win32 errors. Configure sets the read-only switch and the remaining room, and Take then draws on
 * that room under the same mutex, so concurrent writers cannot spend the same bytes twice.
 */
#include "platform/sim/sim_disk.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/constants.h"
#include "platform/sim/encoding.h"
#include "platform/sim/ini_document.h"

namespace plat::sim {

namespace {

std::optional<std::string> Setting(const char* variable, const IniDocument& ini, const char16_t* key) {
    const char* text = std::getenv(variable);
    if (text != nullptr && *text != '\0') {
        return std::string(text);
    }
    if (const auto value = ini.Value(u"disk", key); value && !value->empty()) {
        return ToUtf8(*value);
    }
    return std::nullopt;
}

}  // namespace

SimDisk::SimDisk() {
    // A write beyond the process's file-size limit then fails (EFBIG) instead of killing the process in
    // the middle of it.
    std::signal(SIGXFSZ, SIG_IGN);
}

void SimDisk::Configure(const IniDocument& machineIni) {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto readOnly = Setting("DORVO_DISK_READONLY", machineIni, u"readonly");
    // Any text other than "0" switches it on, even "no".
    readOnly_ = readOnly && *readOnly != "0";
    room_.reset();
    if (const auto full = Setting("DORVO_DISK_FULL_AFTER", machineIni, u"fullafter")) {
        char* end = nullptr;
        const unsigned long long bytes = std::strtoull(full->c_str(), &end, 10);
        // strtoull accepts a minus sign and would turn "-1" into a huge count. Such text, or
        // "10x", leaves the room unlimited.
        if (*end == '\0' && full->find('-') == std::string::npos) {
            room_ = bytes;
        }
    }
}

bool SimDisk::Take(size_t size) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!room_) {
        return true;
    }
    // Comparing first keeps the unsigned count from wrapping: with 100 left, 60 leaves 40, and 50
    // is then refused with 40 still there.
    if (size > *room_) {
        return false;
    }
    *room_ -= size;
    return true;
}

uint32_t WriteErrorOf(int error) {
    return error == ENOSPC || error == EFBIG || error == EDQUOT ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
}

}  // namespace plat::sim
