#include "tests/support/sim_machine_test.h"

#include <cstdlib>
#include <filesystem>

#include "platform/constants.h"
#include "platform/sim/encoding.h"
#include "platform/sim/host_fs.h"
#include "platform/sim/stand_in.h"

namespace testsupport {

void SimMachineTest::SetUp() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X characters in place, so
    // afterwards the pattern holds the real folder name.
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/dorvo-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // Set only once the folder exists: TearDown runs even when SetUp fails, and an empty root
    // tells it that there is nothing to remove.
    root_ = pattern;
    std::string error;
    machine_ = plat::sim::Machine::Open(root_ + "/machine", &error);
    ASSERT_NE(machine_, nullptr) << error;
    // Wrap() replaces service pointers in this copy, so the machine's own platform keeps the
    // originals.
    platform_ = machine_->platform();
    plat::SetCurrent(&platform_);
}

void SimMachineTest::TearDown() {
    // The platform is uninstalled before the machine goes, because its pointers lead to services
    // of that machine.
    plat::SetCurrent(nullptr);
    machine_.reset();
    if (!root_.empty()) {
        // Read-only files inside do not stop the removal: permissions are given back first.
        std::error_code ignored;
        for (auto it = std::filesystem::recursive_directory_iterator(root_, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(root_, ignored);
    }
}

// The file itself need not exist, which HostWrite relies on to create new ones. An unmappable path
// fails the test and gives an empty string.
std::string SimMachineTest::HostPath(std::u16string_view windowsPath) const {
    plat::sim::HostPath path;
    uint32_t error = 0;
    if (!machine_->MapPath(windowsPath, &path, &error)) {
        ADD_FAILURE() << "cannot map " << Utf8(windowsPath) << ": error " << error;
        return {};
    }
    return path.host;
}

bool SimMachineTest::HostWrite(std::u16string_view windowsPath, std::string_view bytes) const {
    const std::string path = HostPath(windowsPath);
    // The part before the last slash is the folder to create: for /a/b/c.txt that is /a/b.
    const size_t slash = path.rfind('/');
    if (path.empty() || slash == std::string::npos || !plat::sim::MakeHostFolders(path.substr(0, slash))) {
        return false;
    }
    return plat::sim::WriteHostFileAtomic(path, std::string(bytes));
}

// The result of the read is dropped, so a missing file and an empty one look alike; HostExists
// tells them apart.
std::string SimMachineTest::HostRead(std::u16string_view windowsPath) const {
    std::string bytes;
    plat::sim::ReadHostFile(HostPath(windowsPath), &bytes);
    return bytes;
}

bool SimMachineTest::HostExists(std::u16string_view windowsPath) const {
    plat::sim::HostPath path;
    uint32_t error = 0;
    return machine_->MapPath(windowsPath, &path, &error) && path.exists;
}

void SimMachineTest::SetMachineConfig(std::u16string_view section, std::u16string_view key,
                                      std::u16string_view value) {
    ASSERT_TRUE(machine_->SetConfig(section, key, value));
}

void SimMachineTest::RegisterPortMonitor(const std::u16string& name, const std::u16string& library,
                                         const std::vector<std::u16string>& ports) {
    ASSERT_TRUE(plat::sim::WriteMonitorStandIn(HostPath(machine_->SystemFolder() + u"\\" + library), ports));
    // The structure takes pointers to writable text, so the const arguments are copied into locals
    // that live until the call returns.
    std::u16string monitor = name;
    std::u16string environment = u"Windows NT x86";
    std::u16string dll = library;
    plat::MONITOR_INFO_2W info{monitor.data(), environment.data(), dll.data()};
    ASSERT_TRUE(plat::spooler().AddMonitorW(nullptr, 2, reinterpret_cast<uint8_t*>(&info)))
        << "error " << plat::GetLastError();
}

void SimMachineTest::AddTestDriver(const std::u16string& name, const std::u16string& dataFile) {
    const std::u16string folder = machine_->DriverFolder() + u"\\";
    std::u16string driverFile = u"testdrv.dll";
    std::u16string configFile = u"testui.dll";
    std::u16string data = dataFile;
    std::u16string environment = u"Windows NT x86";
    std::u16string driverName = name;
    for (const std::u16string& file : {driverFile, configFile}) {
        ASSERT_TRUE(HostWrite(folder + file, plat::sim::StandInText(plat::sim::kDriverFileStandIn, {})));
    }
    ASSERT_TRUE(HostWrite(folder + data, plat::sim::StandInText(plat::sim::kPrinterDescriptionStandIn, {})));
    plat::DRIVER_INFO_3W info{};
    info.cVersion = 3;
    info.pName = driverName.data();
    info.pEnvironment = environment.data();
    info.pDriverPath = driverFile.data();
    info.pDataFile = data.data();
    info.pConfigFile = configFile.data();
    // The level 3 must match DRIVER_INFO_3W: the cast to bytes hides the type, so the compiler
    // cannot notice a mismatch.
    ASSERT_TRUE(plat::spooler().AddPrinterDriverExW(nullptr, 3, reinterpret_cast<uint8_t*>(&info),
                                                    plat::APD_COPY_NEW_FILES))
        << "error " << plat::GetLastError();
}

void SimMachineTest::AddTestPrinter(const std::u16string& name, const std::u16string& driver,
                                    const std::u16string& port) {
    std::u16string printerName = name;
    std::u16string driverName = driver;
    std::u16string portName = port;
    std::u16string processor = u"WinPrint";
    std::u16string dataType = u"RAW";
    plat::PRINTER_INFO_2W info{};
    info.pPrinterName = printerName.data();
    info.pPortName = portName.data();
    info.pDriverName = driverName.data();
    info.pPrintProcessor = processor.data();
    info.pDatatype = dataType.data();
    plat::Handle printer = plat::spooler().AddPrinterW(nullptr, 2, reinterpret_cast<uint8_t*>(&info));
    ASSERT_NE(printer, nullptr) << "error " << plat::GetLastError();
    // This releases only the handle; the printer stays installed for the test.
    plat::spooler().ClosePrinter(printer);
}

std::optional<std::vector<uint8_t>> LocalMachineValue(const char16_t* key, const char16_t* name,
                                                      uint32_t* type) {
    plat::Handle opened = nullptr;
    if (plat::registry().RegOpenKeyExW(plat::HKEY_LOCAL_MACHINE, key, 0, plat::KEY_READ, &opened) != 0) {
        return std::nullopt;
    }
    std::vector<uint8_t> data(1024);
    uint32_t size = static_cast<uint32_t>(data.size());
    // The size goes in as the capacity, 1024, and comes back as the length: a 4-byte DWORD leaves
    // 4, to which the vector is then cut.
    const int32_t code = plat::registry().RegQueryValueExW(opened, name, nullptr, type, data.data(), &size);
    // Closed before the code is looked at, so that a missing value does not leak the key.
    plat::registry().RegCloseKey(opened);
    if (code != 0) {
        return std::nullopt;
    }
    data.resize(size);
    return data;
}

std::string Utf8(std::u16string_view text) {
    return plat::sim::ToUtf8(text);
}
std::u16string Utf16(std::string_view utf8) {
    return plat::sim::FromUtf8(utf8);
}

}  // namespace testsupport
