// STAND-IN, not ours to ship: a port monitor library for trying the Windows setup folder on a real spooler
// (under Wine). The printer's real monitor comes with the printer-side components; this one only lets the
// spooler load "dorvomon.dll", list its port "dorvoprint" and accept printers on it. Its port functions
// succeed without doing anything: what is printed to the port goes nowhere.
//
// Written against the spooler's documented monitor interface with declarations of our own.
#include <cstddef>
#include <cstdint>
#include <cstring>

#define STANDIN_API __attribute__((stdcall))

namespace {

using Bool = int;
using Dword = unsigned long;
using Handle = void*;

constexpr Dword kErrorInsufficientBuffer = 122;
constexpr Dword kErrorInvalidLevel = 124;
constexpr Dword kErrorInvalidParameter = 87;
constexpr Dword kPortTypeWrite = 0x1;

constexpr char16_t kPortName[] = u"dorvoprint";
constexpr char16_t kMonitorName[] = u"dorvomon";
constexpr char16_t kDescription[] = u"Stand-in image printer port";

// Level 1 and level 2 port records, as the spooler expects them in the caller's buffer.
struct PortInfo1 {
    char16_t* pName;
};
struct PortInfo2 {
    char16_t* pPortName;
    char16_t* pMonitorName;
    char16_t* pDescription;
    Dword fPortType;
    Dword Reserved;
};

// The table of a monitor's functions, in the order the spooler reads them, after the table's size.
struct Monitor2 {
    Dword cbSize;
    Bool(STANDIN_API* pfnEnumPorts)(Handle monitor, char16_t* name, Dword level, uint8_t* ports, Dword size,
                                    Dword* needed, Dword* returned);
    Bool(STANDIN_API* pfnOpenPort)(Handle monitor, char16_t* name, Handle* port);
    void* pfnOpenPortEx;
    Bool(STANDIN_API* pfnStartDocPort)(Handle port, char16_t* printer, Dword job, Dword level, uint8_t* info);
    Bool(STANDIN_API* pfnWritePort)(Handle port, uint8_t* buffer, Dword size, Dword* written);
    Bool(STANDIN_API* pfnReadPort)(Handle port, uint8_t* buffer, Dword size, Dword* read);
    Bool(STANDIN_API* pfnEndDocPort)(Handle port);
    Bool(STANDIN_API* pfnClosePort)(Handle port);
    void* pfnAddPort;
    void* pfnAddPortEx;
    void* pfnConfigurePort;
    void* pfnDeletePort;
    void* pfnGetPrinterDataFromPort;
    void* pfnSetPortTimeOuts;
    void* pfnXcvOpenPort;
    void* pfnXcvDataPort;
    void* pfnXcvClosePort;
    void(STANDIN_API* pfnShutdown)(Handle monitor);
    void* pfnSendRecvBidiDataFromPort;
};

}  // namespace

extern "C" __declspec(dllimport) void STANDIN_API SetLastError(Dword error);

namespace {

// The one open port handle there is; its address is all a caller sees.
int g_port = 0;

constexpr size_t Bytes(const char16_t* text) {
    size_t length = 0;
    while (text[length] != 0) {
        ++length;
    }
    return (length + 1) * sizeof(char16_t);
}

// Copies a text to the end of the free room, which ends at *end, and returns where it landed.
char16_t* PackText(uint8_t*& end, const char16_t* text) {
    const size_t bytes = Bytes(text);
    end -= bytes;
    std::memcpy(end, text, bytes);
    return reinterpret_cast<char16_t*>(end);
}

Bool STANDIN_API EnumPorts(Handle, char16_t*, Dword level, uint8_t* ports, Dword size, Dword* needed,
                           Dword* returned) {
    if (needed == nullptr || returned == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return 0;
    }
    *returned = 0;
    size_t required = 0;
    if (level == 1) {
        required = sizeof(PortInfo1) + Bytes(kPortName);
    } else if (level == 2) {
        required = sizeof(PortInfo2) + Bytes(kPortName) + Bytes(kMonitorName) + Bytes(kDescription);
    } else {
        SetLastError(kErrorInvalidLevel);
        return 0;
    }
    *needed = static_cast<Dword>(required);
    if (ports == nullptr || size < required) {
        SetLastError(kErrorInsufficientBuffer);
        return 0;
    }
    std::memset(ports, 0, required);
    uint8_t* end = ports + required;
    if (level == 1) {
        auto* info = reinterpret_cast<PortInfo1*>(ports);
        info->pName = PackText(end, kPortName);
    } else {
        auto* info = reinterpret_cast<PortInfo2*>(ports);
        info->pDescription = PackText(end, kDescription);
        info->pMonitorName = PackText(end, kMonitorName);
        info->pPortName = PackText(end, kPortName);
        info->fPortType = kPortTypeWrite;
    }
    *returned = 1;
    return 1;
}

Bool STANDIN_API OpenPort(Handle, char16_t*, Handle* port) {
    if (port == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return 0;
    }
    *port = &g_port;
    return 1;
}

Bool STANDIN_API StartDocPort(Handle, char16_t*, Dword, Dword, uint8_t*) {
    return 1;
}

Bool STANDIN_API WritePort(Handle, uint8_t*, Dword size, Dword* written) {
    if (written != nullptr) {
        *written = size;
    }
    return 1;
}

Bool STANDIN_API ReadPort(Handle, uint8_t*, Dword, Dword* read) {
    if (read != nullptr) {
        *read = 0;
    }
    return 1;
}

Bool STANDIN_API EndDocPort(Handle) {
    return 1;
}

Bool STANDIN_API ClosePort(Handle) {
    return 1;
}

void STANDIN_API Shutdown(Handle) {}

// The port functions that do something; the rest of the table stays empty.
Monitor2 MonitorTable() {
    Monitor2 table{};
    table.cbSize = sizeof(Monitor2);
    table.pfnEnumPorts = EnumPorts;
    table.pfnOpenPort = OpenPort;
    table.pfnStartDocPort = StartDocPort;
    table.pfnWritePort = WritePort;
    table.pfnReadPort = ReadPort;
    table.pfnEndDocPort = EndDocPort;
    table.pfnClosePort = ClosePort;
    table.pfnShutdown = Shutdown;
    return table;
}

Monitor2 g_monitor = MonitorTable();

}  // namespace

// Exported undecorated by dorvomon.def, as the spooler looks it up.
extern "C" Monitor2* STANDIN_API InitializePrintMonitor2(void* /*init*/, Handle* monitor) {
    if (monitor != nullptr) {
        *monitor = &g_monitor;
    }
    return &g_monitor;
}
