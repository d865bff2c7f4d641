// A printer opened through the spooler, closed again on every way out.
#pragma once

#include "platform/platform.h"

class PrinterHandle {
  public:
    // OpenPrinterW with the name and the defaults (none: the printer's own); get() is null when the
    // printer could not be opened.
    explicit PrinterHandle(const char16_t* name, const plat::PRINTER_DEFAULTSW* defaults = nullptr) {
        if (!plat::spooler().OpenPrinterW(name, &handle_, defaults)) {
            handle_ = nullptr;
        }
    }
    ~PrinterHandle() {
        if (handle_ != nullptr) {
            plat::spooler().ClosePrinter(handle_);
        }
    }
    PrinterHandle(const PrinterHandle&) = delete;
    PrinterHandle& operator=(const PrinterHandle&) = delete;

    plat::Handle get() const { return handle_; }

  private:
    plat::Handle handle_ = nullptr;
};
