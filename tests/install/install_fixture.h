// The fixture of the installation library's tests: a fresh simulated machine, a fresh installer state,
// and the message boxes and debug trace recorded as the code under test produced them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "install/install_ui.h"
#include "platform/constants.h"
#include "platform/platform.h"
#include "platform/sim/spooler_state.h"
#include "setup/setup_config.h"
#include "tests/support/sim_machine_test.h"

namespace installtest {

using testsupport::Utf16;
using testsupport::Utf8;

// ASCII letters lower-cased: Windows paths compare without regard to letter case.
inline std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

struct Box {
    plat::Handle owner;
    std::string text;
    std::string caption;
    uint32_t type;
};

// Answers every message box with OK and keeps what was shown.
class RecordingUi : public plat::Ui {
  public:
    int MessageBoxW(plat::Handle owner, const char16_t* text, const char16_t* caption,
                    uint32_t type) override {
        boxes.push_back(
            Box{owner, text != nullptr ? Utf8(text) : "", caption != nullptr ? Utf8(caption) : "", type});
        return plat::IDOK;
    }
    std::vector<Box> boxes;
};

// Keeps the debug output, one entry per call, narrow and wide alike (as UTF-8).
class RecordingDebug : public plat::Debug {
  public:
    void OutputDebugStringA(const char* text) override { lines.emplace_back(text != nullptr ? text : ""); }
    void OutputDebugStringW(const char16_t* text) override {
        lines.push_back(text != nullptr ? Utf8(text) : std::string());
    }
    std::vector<std::string> lines;
};

// Passes every spooler call on; tests override the calls they make fail.
class ForwardingSpooler : public plat::Spooler {
  public:
    explicit ForwardingSpooler(plat::Spooler* inner) : inner_(inner) {}

    bool EnumPrintersW(uint32_t flags, const char16_t* name, uint32_t level, uint8_t* buffer, uint32_t size,
                       uint32_t* needed, uint32_t* returned) override {
        return inner_->EnumPrintersW(flags, name, level, buffer, size, needed, returned);
    }
    bool OpenPrinterW(const char16_t* name, plat::Handle* printer,
                      const plat::PRINTER_DEFAULTSW* defaults) override {
        return inner_->OpenPrinterW(name, printer, defaults);
    }
    bool ClosePrinter(plat::Handle printer) override { return inner_->ClosePrinter(printer); }
    bool GetPrinterW(plat::Handle printer, uint32_t level, uint8_t* buffer, uint32_t size,
                     uint32_t* needed) override {
        return inner_->GetPrinterW(printer, level, buffer, size, needed);
    }
    bool SetPrinterW(plat::Handle printer, uint32_t level, uint8_t* info, uint32_t command) override {
        return inner_->SetPrinterW(printer, level, info, command);
    }
    bool GetPrinterDriverW(plat::Handle printer, const char16_t* environment, uint32_t level, uint8_t* buffer,
                           uint32_t size, uint32_t* needed) override {
        return inner_->GetPrinterDriverW(printer, environment, level, buffer, size, needed);
    }
    bool GetDefaultPrinterW(char16_t* buffer, uint32_t* size) override {
        return inner_->GetDefaultPrinterW(buffer, size);
    }
    bool SetDefaultPrinterW(const char16_t* name) override { return inner_->SetDefaultPrinterW(name); }
    bool AddMonitorW(const char16_t* server, uint32_t level, uint8_t* info) override {
        return inner_->AddMonitorW(server, level, info);
    }
    bool DeleteMonitorW(const char16_t* server, const char16_t* environment,
                        const char16_t* monitor) override {
        return inner_->DeleteMonitorW(server, environment, monitor);
    }
    bool EnumMonitorsW(const char16_t* server, uint32_t level, uint8_t* buffer, uint32_t size,
                       uint32_t* needed, uint32_t* returned) override {
        return inner_->EnumMonitorsW(server, level, buffer, size, needed, returned);
    }
    bool AddPrinterDriverExW(const char16_t* server, uint32_t level, uint8_t* info, uint32_t flags) override {
        return inner_->AddPrinterDriverExW(server, level, info, flags);
    }
    bool DeletePrinterDriverW(const char16_t* server, const char16_t* environment,
                              const char16_t* driver) override {
        return inner_->DeletePrinterDriverW(server, environment, driver);
    }
    plat::Handle AddPrinterW(const char16_t* server, uint32_t level, uint8_t* info) override {
        return inner_->AddPrinterW(server, level, info);
    }
    bool DeletePrinter(plat::Handle printer) override { return inner_->DeletePrinter(printer); }
    bool AddFormW(plat::Handle printer, uint32_t level, uint8_t* form) override {
        return inner_->AddFormW(printer, level, form);
    }
    bool GetPrinterDriverDirectoryW(const char16_t* server, const char16_t* environment, uint32_t level,
                                    uint8_t* buffer, uint32_t size, uint32_t* needed) override {
        return inner_->GetPrinterDriverDirectoryW(server, environment, level, buffer, size, needed);
    }

  protected:
    plat::Spooler* inner_;
};

// Passes every file call on, except that the running program's own path is the one given: the program
// then runs from that folder as far as the code under test can tell.
class ProgramPathFiles : public plat::Files {
  public:
    ProgramPathFiles(plat::Files* inner, std::u16string programPath)
        : inner_(inner), programPath_(std::move(programPath)) {}

    uint32_t GetFileAttributesW(const char16_t* path) override { return inner_->GetFileAttributesW(path); }
    bool SetFileAttributesW(const char16_t* path, uint32_t attributes) override {
        return inner_->SetFileAttributesW(path, attributes);
    }
    bool CreateDirectoryW(const char16_t* path) override { return inner_->CreateDirectoryW(path); }
    bool RemoveDirectoryW(const char16_t* path) override { return inner_->RemoveDirectoryW(path); }
    bool DeleteFileW(const char16_t* path) override { return inner_->DeleteFileW(path); }
    bool CopyFileW(const char16_t* source, const char16_t* target, bool failIfExists) override {
        return inner_->CopyFileW(source, target, failIfExists);
    }
    plat::Handle CreateFileW(const char16_t* path, uint32_t access, uint32_t shareMode, uint32_t disposition,
                             uint32_t flagsAndAttributes) override {
        return inner_->CreateFileW(path, access, shareMode, disposition, flagsAndAttributes);
    }
    bool ReadFile(plat::Handle file, void* buffer, uint32_t toRead, uint32_t* read) override {
        return inner_->ReadFile(file, buffer, toRead, read);
    }
    bool WriteFile(plat::Handle file, const void* buffer, uint32_t toWrite, uint32_t* written) override {
        return inner_->WriteFile(file, buffer, toWrite, written);
    }
    uint32_t GetFileSize(plat::Handle file, uint32_t* sizeHigh) override {
        return inner_->GetFileSize(file, sizeHigh);
    }
    bool CloseHandle(plat::Handle file) override { return inner_->CloseHandle(file); }
    plat::Handle FindFirstFileW(const char16_t* pattern, plat::WIN32_FIND_DATAW* data) override {
        return inner_->FindFirstFileW(pattern, data);
    }
    bool FindNextFileW(plat::Handle search, plat::WIN32_FIND_DATAW* data) override {
        return inner_->FindNextFileW(search, data);
    }
    bool FindClose(plat::Handle search) override { return inner_->FindClose(search); }
    uint32_t GetTempPathW(uint32_t size, char16_t* buffer) override {
        return inner_->GetTempPathW(size, buffer);
    }
    uint32_t GetTempFileNameW(const char16_t* folder, const char16_t* prefix, uint32_t unique,
                              char16_t* tempFile) override {
        return inner_->GetTempFileNameW(folder, prefix, unique, tempFile);
    }
    uint32_t GetCurrentDirectoryW(uint32_t size, char16_t* buffer) override {
        return inner_->GetCurrentDirectoryW(size, buffer);
    }
    bool SetCurrentDirectoryW(const char16_t* path) override { return inner_->SetCurrentDirectoryW(path); }
    uint32_t GetModuleFileNameW(plat::Handle module, char16_t* buffer, uint32_t size) override {
        if (module != nullptr || buffer == nullptr || size <= programPath_.size()) {
            return inner_->GetModuleFileNameW(module, buffer, size);
        }
        std::copy(programPath_.begin(), programPath_.end(), buffer);
        buffer[programPath_.size()] = 0;
        return static_cast<uint32_t>(programPath_.size());
    }
    uint32_t GetSystemDirectoryW(char16_t* buffer, uint32_t size) override {
        return inner_->GetSystemDirectoryW(buffer, size);
    }

  private:
    plat::Files* inner_;
    std::u16string programPath_;
};

class InstallTest : public testsupport::SimMachineTest {
  protected:
    void SetUp() override {
        testsupport::SimMachineTest::SetUp();
        setup_Config = SetupConfig{};
        setup_Silent = false;
        install_MainWindow = nullptr;
        Wrap<plat::Ui>(&plat::Platform::ui, &ui_);
        Wrap<plat::Debug>(&plat::Platform::debug, &debug_);
    }
    void TearDown() override {
        install_MainWindow = nullptr;
        setup_Silent = false;
        testsupport::SimMachineTest::TearDown();
    }

    const std::vector<Box>& boxes() const { return ui_.boxes; }
    const std::vector<std::string>& traces() const { return debug_.lines; }
    void ClearRecords() {
        ui_.boxes.clear();
        debug_.lines.clear();
    }

    // The machine's folders, with a trailing backslash, as the installer keeps them.
    std::u16string DriverFolder() { return machine().DriverFolder() + u"\\"; }
    std::u16string VersionFolder() { return machine().DriverFolder() + u"\\3\\"; }
    std::u16string SystemFolder() { return machine().SystemFolder() + u"\\"; }

    // Points the installer at the machine's driver and system folders and at a setup folder, as the
    // preparation of the folders does.
    void UseFolders(const std::u16string& setupFolder = u"C:\\setup\\") {
        util_CopyString(setup_Config.setupFolder, UTIL_TEXT_CAPACITY, setupFolder.c_str());
        util_CopyString(setup_Config.driverFolder, UTIL_TEXT_CAPACITY, DriverFolder().c_str());
        util_CopyString(setup_Config.systemFolder, UTIL_TEXT_CAPACITY, SystemFolder().c_str());
        util_CopyString(setup_Config.installFolder, UTIL_TEXT_CAPACITY, u"C:\\Program Files\\dorvo40\\");
    }

    // The spooler's state as the machine keeps it.
    plat::sim::SpoolerState Spooler() {
        plat::sim::SpoolerState state;
        std::string error;
        EXPECT_TRUE(plat::sim::LoadSpoolerState(machine(), &state, &error)) << error;
        return state;
    }

    // Registers our port monitor directly (its stand-in library put into the system folder first).
    void RegisterOurMonitor() {
        ASSERT_TRUE(HostWrite(SystemFolder() + u"dorvomon.dll", "stand-in: port monitor\nport=dorvoprint\n"));
        std::u16string name = u"dorvomon";
        std::u16string environment = u"Windows NT x86";
        std::u16string library = u"dorvomon.dll";
        plat::MONITOR_INFO_2W info{name.data(), environment.data(), library.data()};
        ASSERT_TRUE(plat::spooler().AddMonitorW(nullptr, 2, reinterpret_cast<uint8_t*>(&info)));
    }

    // Registers a driver whose data file is dataFile, its files put into the driver folder first.
    void AddTestDriver(const std::u16string& name, const std::u16string& dataFile) {
        std::u16string driverFile = u"testdrv.dll";
        std::u16string configFile = u"testui.dll";
        std::u16string data = dataFile;
        std::u16string environment = u"Windows NT x86";
        std::u16string driverName = name;
        for (const std::u16string& file : {driverFile, configFile, data}) {
            ASSERT_TRUE(HostWrite(DriverFolder() + file, "stand-in: printer driver file\n"));
        }
        plat::DRIVER_INFO_3W info{};
        info.cVersion = 3;
        info.pName = driverName.data();
        info.pEnvironment = environment.data();
        info.pDriverPath = driverFile.data();
        info.pDataFile = data.data();
        info.pConfigFile = configFile.data();
        ASSERT_TRUE(plat::spooler().AddPrinterDriverExW(nullptr, 3, reinterpret_cast<uint8_t*>(&info),
                                                        plat::APD_COPY_NEW_FILES));
    }

    // Adds a printer with the driver on the machine's own port LPT1:.
    void AddTestPrinter(const std::u16string& name, const std::u16string& driver) {
        std::u16string printerName = name;
        std::u16string port = u"LPT1:";
        std::u16string driverName = driver;
        std::u16string processor = u"WinPrint";
        plat::PRINTER_INFO_2W info{};
        info.pPrinterName = printerName.data();
        info.pPortName = port.data();
        info.pDriverName = driverName.data();
        info.pPrintProcessor = processor.data();
        const plat::Handle printer =
            plat::spooler().AddPrinterW(nullptr, 2, reinterpret_cast<uint8_t*>(&info));
        ASSERT_NE(printer, nullptr) << "error " << plat::GetLastError();
        plat::spooler().ClosePrinter(printer);
    }

    // A printer whose driver (named after the printer) has the data file.
    void AddPrinterWithDataFile(const std::u16string& name, const std::u16string& dataFile) {
        AddTestDriver(name + u" driver", dataFile);
        AddTestPrinter(name, name + u" driver");
    }

  private:
    RecordingUi ui_;
    RecordingDebug debug_;
};

}  // namespace installtest
