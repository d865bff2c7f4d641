/*
 * Asks the product's print servers to exit and then ends those of its processes that are still
 * running. install_TerminateProcesses drives both steps: install_SignalAllServersExit sends each
 * printer of ours through install_SignalServerExit, and afterwards the running processes are
 * matched by name through install_IsOurProcess. Signalling has to come first to give a server the
 * chance to leave by itself, though the listing follows without a wait.
 */
#include "install/install_processes.h"

#include <vector>

#include "common/util_channel.h"
#include "common/util_os.h"
#include "common/util_text.h"
#include "install/install_housekeeping.h"
#include "install/install_spooler.h"
#include "platform/constants.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t kSessionCapacity = 32;
constexpr uint32_t kFirstProcessRoom = 1024;
// Far more than any system runs; the listing stops growing there.
constexpr uint32_t kMostProcessRoom = 1u << 20;
constexpr uint32_t kTerminatePauseMs = 100;

// The ids of the running processes. The room starts at 1,024 ids and doubles while the list fills it,
// since a full list may have left processes out.
std::vector<uint32_t> RunningProcessIds() {
    std::vector<uint32_t> ids;
    for (uint32_t room = kFirstProcessRoom; room <= kMostProcessRoom; room *= 2) {
        ids.assign(room, 0);
        uint32_t bytes = 0;
        if (!plat::processes().EnumProcesses(ids.data(), room * sizeof(uint32_t), &bytes)) {
            return {};
        }
        // EnumProcesses reports the bytes it wrote, not those it needed. With room for 1,024 ids,
        // 4,096 bytes mean a full list and another round with 2,048; 1,200 bytes mean 300 ids and
        // the end.
        ids.resize(bytes / sizeof(uint32_t));
        if (ids.size() < room) {
            break;
        }
    }
    return ids;
}

// The base name of the process's executable (260); false when the process cannot be opened or named.
bool ProcessName(uint32_t id, char16_t* name) {
    const plat::Handle process =
        plat::processes().OpenProcess(plat::PROCESS_QUERY_INFORMATION | plat::PROCESS_VM_READ, false, id);
    if (process == nullptr) {
        return false;
    }
    plat::Handle module = nullptr;
    uint32_t needed = 0;
    // Room for one module handle is enough, since the first module of a process is its executable.
    const bool named = plat::processes().EnumProcessModules(process, &module, sizeof module, &needed) &&
                       plat::processes().GetModuleBaseNameW(process, module, name, UTIL_TEXT_CAPACITY) != 0;
    plat::processes().CloseHandle(process);
    return named;
}

}  // namespace

void install_SignalServerExit(const char16_t* printerName) {
    // The extra element is for the on-demand session: with 32 sessions listed it goes to index 32,
    // and count becomes 33.
    uint32_t sessions[kSessionCapacity + 1] = {};
    uint32_t count = 0;
    util_ListSessions(kSessionCapacity, &count, sessions);
    if (count > kSessionCapacity) {
        count = kSessionCapacity;
    }
    sessions[count++] = ONDEMAND_SESSION_ID;
    util_SharedSecurity security;
    if (security.get() == nullptr) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        char16_t name[UTIL_TEXT_CAPACITY];
        util_SessionObjectName(UTIL_EXIT_EVENT_PREFIX, printerName, sessions[i], name);
        // CreateEventW opens the event when a server already has one of that name. Otherwise the
        // new event vanishes again when its only handle is closed.
        const plat::Handle event = plat::objects().CreateEventW(security.get(), false, false, name);
        if (event != nullptr) {
            plat::objects().SetEvent(event);
            plat::objects().CloseHandle(event);
        }
    }
}

bool install_SignalAllServersExit() {
    InstallPrinterList printers;
    if (!install_ListPrinters(&printers)) {
        return false;
    }
    for (uint32_t i = 0; i < printers.count(); ++i) {
        const plat::PRINTER_INFO_2W printer = printers.at(i);
        if (printer.pPrinterName != nullptr && install_IsOurPrinter(printer.pPrinterName)) {
            install_SignalServerExit(printer.pPrinterName);
        }
    }
    return true;
}

void install_TerminateProcesses() {
    install_SignalAllServersExit();
    for (const uint32_t id : RunningProcessIds()) {
        char16_t name[UTIL_TEXT_CAPACITY] = {};
        if (!ProcessName(id, name) || !install_IsOurProcess(name)) {
            continue;
        }
        // A second handle is needed because the one in ProcessName is opened only for querying and
        // reading.
        const plat::Handle process = plat::processes().OpenProcess(plat::PROCESS_TERMINATE, false, id);
        if (process != nullptr) {
            plat::processes().TerminateProcess(process, 0);
            plat::processes().CloseHandle(process);
            plat::clock().Sleep(kTerminatePauseMs);
        }
    }
}
