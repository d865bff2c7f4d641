// Placeholder until the simulated spooler lands: every call fails.
#include "platform/sim/sim_spooler.h"

#include "platform/constants.h"
#include "platform/sim/machine.h"

namespace plat::sim {
namespace {
class NoSpooler final : public Spooler {
    bool Fail() {
        SetSimError(ERROR_NOT_SUPPORTED);
        return false;
    }

  public:
    bool EnumPrintersW(uint32_t, const char16_t*, uint32_t, uint8_t*, uint32_t, uint32_t*,
                       uint32_t*) override {
        return Fail();
    }
    bool OpenPrinterW(const char16_t*, Handle*, const PRINTER_DEFAULTSW*) override { return Fail(); }
    bool ClosePrinter(Handle) override { return Fail(); }
    bool GetPrinterW(Handle, uint32_t, uint8_t*, uint32_t, uint32_t*) override { return Fail(); }
    bool SetPrinterW(Handle, uint32_t, uint8_t*, uint32_t) override { return Fail(); }
    bool GetPrinterDriverW(Handle, const char16_t*, uint32_t, uint8_t*, uint32_t, uint32_t*) override {
        return Fail();
    }
    bool GetDefaultPrinterW(char16_t*, uint32_t*) override { return Fail(); }
    bool SetDefaultPrinterW(const char16_t*) override { return Fail(); }
    bool AddMonitorW(const char16_t*, uint32_t, uint8_t*) override { return Fail(); }
    bool DeleteMonitorW(const char16_t*, const char16_t*, const char16_t*) override { return Fail(); }
    bool EnumMonitorsW(const char16_t*, uint32_t, uint8_t*, uint32_t, uint32_t*, uint32_t*) override {
        return Fail();
    }
    bool AddPrinterDriverExW(const char16_t*, uint32_t, uint8_t*, uint32_t) override { return Fail(); }
    bool DeletePrinterDriverW(const char16_t*, const char16_t*, const char16_t*) override { return Fail(); }
    Handle AddPrinterW(const char16_t*, uint32_t, uint8_t*) override {
        Fail();
        return nullptr;
    }
    bool DeletePrinter(Handle) override { return Fail(); }
    bool AddFormW(Handle, uint32_t, uint8_t*) override { return Fail(); }
    bool GetPrinterDriverDirectoryW(const char16_t*, const char16_t*, uint32_t, uint8_t*, uint32_t,
                                    uint32_t*) override {
        return Fail();
    }
};
}  // namespace

std::unique_ptr<Spooler> MakeSimSpooler(Machine&) {
    return std::make_unique<NoSpooler>();
}

}  // namespace plat::sim
