// Micro-benchmarks of the INI engine (the profile functions of the simulated machine), of the settings
// store's whole-record load and save, through their public interfaces only, and of the simulated spooler's
// first reading of its state in a process, on a machine in a temporary folder that is removed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/sim/machine.h"
#include "platform/sim/spooler_state.h"
#include "platform/types.h"
#include "settings/settings_files.h"
#include "settings/settings_record.h"

namespace {

constexpr char16_t kIniFile[] = u"C:\\bench\\image.ini";
constexpr char16_t kPrinter[] = u"Bench Printer";

plat::sim::Machine* g_machine = nullptr;

// A file shaped like a printer's image.ini: one section of seven keys, one of sixteen.
void WriteIniFixture() {
    plat::Profile& profile = plat::profile();
    const char16_t* image[][2] = {{u"fileformat", u"1"},   {u"imagecolor", u"3"},   {u"compression", u"5"},
                                  {u"pagetype", u"0"},     {u"rowsperstrip", u"8"}, {u"qfactor", u"75"},
                                  {u"color2bwthreshold", u"128"}};
    for (const auto& pair : image) {
        profile.WritePrivateProfileStringW(u"image", pair[0], pair[1], kIniFile);
    }
    const char16_t* fax[] = {u"pagenumber",  u"datetime",   u"forcefaxdpi",    u"faxdpi",
                             u"fillorder",   u"adjustwidth", u"t4options",     u"software",
                             u"faxmode",     u"t6options",   u"newsubfiletype", u"orientation",
                             u"badfaxlines", u"cleanfaxdata", u"invertphotometric", u"pagesize"};
    for (const char16_t* key : fax) {
        profile.WritePrivateProfileStringW(u"tiff-fax", key, u"0", kIniFile);
    }
}

void BM_ProfileReadKey(benchmark::State& state) {
    char16_t value[260];
    for (auto _ : state) {
        const uint32_t length =
            plat::profile().GetPrivateProfileStringW(u"tiff-fax", u"invertphotometric", u"", value, 260, kIniFile);
        benchmark::DoNotOptimize(length);
        if (length != 1) {
            state.SkipWithError("the key was not read");
            break;
        }
    }
}
BENCHMARK(BM_ProfileReadKey);

void BM_ProfileReadSection(benchmark::State& state) {
    char16_t lines[4096];
    for (auto _ : state) {
        const uint32_t length = plat::profile().GetPrivateProfileSectionW(u"tiff-fax", lines, 4096, kIniFile);
        benchmark::DoNotOptimize(length);
        if (length == 0) {
            state.SkipWithError("the section was not read");
            break;
        }
    }
}
BENCHMARK(BM_ProfileReadSection);

// Every iteration changes the value (two values alternate).
void BM_ProfileWriteChangedKey(benchmark::State& state) {
    bool odd = false;
    for (auto _ : state) {
        odd = !odd;
        if (!plat::profile().WritePrivateProfileStringW(u"image", u"qfactor", odd ? u"76" : u"77", kIniFile)) {
            state.SkipWithError("the write failed");
            break;
        }
    }
}
BENCHMARK(BM_ProfileWriteChangedKey);

// Every iteration writes the value the file already holds.
void BM_ProfileWriteSameKey(benchmark::State& state) {
    plat::profile().WritePrivateProfileStringW(u"image", u"qfactor", u"75", kIniFile);
    for (auto _ : state) {
        if (!plat::profile().WritePrivateProfileStringW(u"image", u"qfactor", u"75", kIniFile)) {
            state.SkipWithError("the write failed");
            break;
        }
    }
}
BENCHMARK(BM_ProfileWriteSameKey);

void BM_SettingsLoadAll(benchmark::State& state) {
    auto record = std::make_unique<PrinterSettings>();
    for (auto _ : state) {
        settings_LoadAll(kPrinter, *record);
        benchmark::DoNotOptimize(record->image.qfactor);
    }
}
BENCHMARK(BM_SettingsLoadAll);

// A record that is saved as it was loaded: nothing differs from the files.
void BM_SettingsSaveAllUnchanged(benchmark::State& state) {
    auto record = std::make_unique<PrinterSettings>();
    settings_LoadAll(kPrinter, *record);
    settings_SaveAll(kPrinter, *record);
    for (auto _ : state) {
        settings_SaveAll(kPrinter, *record);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SettingsSaveAllUnchanged);

// What a process that reaches one printer of many reads of the spooler's state: the first open of the
// state in the process and the record of that printer (the machine holds state.range(0) printers, each
// with a device mode of 350 bytes, as the bench's machines do).
void BM_SpoolerFirstReadOfOnePrinter(benchmark::State& state) {
    const auto printers = static_cast<size_t>(state.range(0));
    plat::sim::SpoolerState stored;
    stored.monitors.push_back(plat::sim::BuiltInLocalPortMonitor());
    std::vector<uint8_t> devMode(350);
    plat::DEVMODEW head{};
    head.dmSize = sizeof(plat::DEVMODEW);
    head.dmDriverExtra = static_cast<uint16_t>(devMode.size() - sizeof(plat::DEVMODEW));
    std::memcpy(devMode.data(), &head, sizeof(head));
    for (size_t i = 1; i <= printers; ++i) {
        plat::sim::SpoolerPrinter printer;
        printer.id = i;
        const std::string number = std::to_string(i);
        printer.name = u"Bench " + std::u16string(number.begin(), number.end());
        printer.port = u"LPT1:";
        printer.driver = u"dorvo1";
        printer.printProcessor = u"WinPrint";
        printer.devMode = devMode;
        stored.printers.push_back(std::move(printer));
    }
    stored.nextPrinterId = printers + 1;
    std::string error;
    if (!plat::sim::SaveSpoolerState(*g_machine, stored, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    const std::u16string wanted = stored.printers[printers / 2].name;
    for (auto _ : state) {
        plat::sim::SpoolerStore store(*g_machine);
        if (store.Open(false, &error) != plat::sim::SpoolerStore::Opened::kOk) {
            state.SkipWithError(error.c_str());
            break;
        }
        const plat::sim::SpoolerPrinter* found = store.state().FindPrinter(wanted);
        if (found == nullptr || !store.ReadRecord(*found, &error) || found->port != u"LPT1:") {
            state.SkipWithError("the printer was not read");
            break;
        }
        store.Close();
    }
}
BENCHMARK(BM_SpoolerFirstReadOfOnePrinter)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    const char* tmp = std::getenv("TMPDIR");
    std::string root = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/dorvo-bench-XXXXXX";
    if (mkdtemp(root.data()) == nullptr) {
        std::perror("dorvo-microbench: cannot create a temporary folder");
        return 1;
    }
    int result = 0;
    {
        std::string error;
        std::unique_ptr<plat::sim::Machine> machine = plat::sim::Machine::Open(root + "/machine", &error);
        if (machine == nullptr) {
            std::fprintf(stderr, "dorvo-microbench: %s\n", error.c_str());
            result = 1;
        } else {
            g_machine = machine.get();
            plat::SetCurrent(&machine->platform());
            plat::files().CreateDirectoryW(u"C:\\bench");
            WriteIniFixture();
            // The printer's settings files exist before the first load is timed: one changed field
            // makes the save write them.
            auto record = std::make_unique<PrinterSettings>();
            settings_LoadAll(kPrinter, *record);
            record->image.qfactor = 80;
            settings_SaveAll(kPrinter, *record);
            benchmark::RunSpecifiedBenchmarks();
            plat::SetCurrent(nullptr);
        }
    }
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return result;
}
