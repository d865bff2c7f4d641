#include "install/install_spooler.h"

#include <cstring>
#include <string>

#include "common/util_path.h"
#include "common/util_printer.h"
#include "common/util_search.h"
#include "common/util_text.h"
#include "common/util_trace.h"
#include "install/install_ui.h"
#include "platform/constants.h"
#include "platform/platform.h"
#include "setup/setup_config.h"

// Widths and heights are whole millimetres, which install_AddForms converts. The text is the name
// under which the spooler keeps the form, so a changed text makes another form instead of renaming
// the old one.
const InstallForm install_Forms[INSTALL_FORM_COUNT] = {
    {u"A0 (841 x 1189 mm)", 841, 1189},
    {u"A1 (594 x 841 mm)", 594, 841},
    {u"B0 ISO (1000 x 1414 mm)", 1000, 1414},
    {u"B1 ISO (707 x 1000 mm)", 707, 1000},
    {u"B2 ISO (500 x 707 mm)", 500, 707},
    {u"B3 ISO (353 x 500 mm)", 353, 500},
    {u"B0 JIS (1030 x 1456 mm)", 1030, 1456},
    {u"B1 JIS (728 x 1030 mm)", 728, 1030},
    {u"B2 JIS (515 x 728 mm)", 515, 728},
    {u"B3 JIS (364 x 515 mm)", 364, 515},
    {u"F size sheet", 710, 1015},
    {u"Square 64 x  64 mm", 64, 64},
    {u"Square 128 x 128 mm", 128, 128},
    {u"Square 256 x 256 mm", 256, 256},
    {u"Square 512 x 512 mm", 512, 512},
    {u"Custom paper size", 216, 279},
};

namespace {

constexpr char16_t kErrorCaption[] = u"Error";

// The spooler is asked for a little more than it says it needs, and told a little less than it gets.
constexpr uint32_t kMonitorListSlack = 1024;
// Each told size must stay below its slack, or the spooler could write past the allocation. The
// differences, 24 bytes here, 8 for printers and 176 for drivers, remain as zeros at the end. The
// added room also lets the second call succeed when the data has grown a little since the first.
constexpr uint32_t kMonitorListTold = 1000;
constexpr uint32_t kPrinterListSlack = 1208;
constexpr uint32_t kPrinterListTold = 1200;
constexpr uint32_t kDriverInfoSlack = 1200;
constexpr uint32_t kDriverInfoTold = 1024;

// Sizes beyond this are not asked for: the slack added to them must still fit a 32-bit size.
constexpr uint32_t kLargestRecordBlock = 0x7FFFFFFF;

// Copying avoids reading a Record through a byte pointer that may not be aligned for it. Only the
// record is copied: its string pointers still lead into the buffer and are good only as long as
// that lives.
template <typename Record>
Record RecordAt(const uint8_t* buffer, size_t index) {
    Record record;
    std::memcpy(&record, buffer + index * sizeof(Record), sizeof(Record));
    return record;
}

}  // namespace

plat::PRINTER_INFO_2W InstallPrinterList::at(uint32_t i) const {
    // The index is not checked, so it must be below count(). The strings of the returned record
    // belong to the list, which has to outlive their use.
    return RecordAt<plat::PRINTER_INFO_2W>(buffer_.get(), i);
}

bool install_ListPrinters(InstallPrinterList* list) {
    // Emptied first and filled only after the second call has succeeded, so every failure leaves
    // an empty list rather than an old one.
    list->buffer_.reset();
    list->count_ = 0;
    constexpr uint32_t flags = plat::PRINTER_ENUM_LOCAL | plat::PRINTER_ENUM_CONNECTIONS;
    uint32_t needed = 0;
    uint32_t returned = 0;
    // This call is expected to fail for lack of a buffer, so only needed matters. It stays 0 when
    // there are no printers, and the second call then still offers 1,200 bytes.
    plat::spooler().EnumPrintersW(flags, nullptr, 2, nullptr, 0, &needed, &returned);
    if (needed > kLargestRecordBlock) {
        return false;
    }
    InstallBuffer buffer = install_AllocZeroed(size_t{needed} + kPrinterListSlack);
    if (buffer == nullptr) {
        return false;
    }
    returned = 0;
    uint32_t second = 0;
    if (!plat::spooler().EnumPrintersW(flags, nullptr, 2, buffer.get(), needed + kPrinterListTold, &second,
                                       &returned)) {
        return false;
    }
    // A spooler that reports more records than fit in what it was given is not believed beyond them.
    const uint32_t fit = (needed + kPrinterListTold) / sizeof(plat::PRINTER_INFO_2W);
    list->buffer_ = std::move(buffer);
    list->count_ = returned < fit ? returned : fit;
    return true;
}

bool install_DriverDirectory(char16_t* folder) {
    // The spooler writes into a local buffer, so folder stays empty on failure whatever was
    // written there. That buffer's size is given in bytes, not characters.
    folder[0] = 0;
    char16_t answer[UTIL_TEXT_CAPACITY] = {};
    uint32_t needed = 0;
    if (!plat::spooler().GetPrinterDriverDirectoryW(
            nullptr, INSTALL_ENVIRONMENT, 1, reinterpret_cast<uint8_t*>(answer), sizeof answer, &needed)) {
        return false;
    }
    answer[UTIL_TEXT_CAPACITY - 1] = 0;
    util_CopyString(folder, UTIL_TEXT_CAPACITY, answer);
    return folder[0] != 0;
}

bool install_IsMonitorRegistered() {
    return install_MonitorState() == MONITOR_REGISTERED;
}

InstallMonitorState install_MonitorState() {
    uint32_t needed = 0;
    uint32_t returned = 0;
    plat::spooler().EnumMonitorsW(nullptr, 1, nullptr, 0, &needed, &returned);
    if (needed > kLargestRecordBlock) {
        return MONITOR_UNKNOWN;
    }
    InstallBuffer buffer = install_AllocZeroed(size_t{needed} + kMonitorListSlack);
    if (buffer == nullptr) {
        return MONITOR_UNKNOWN;
    }
    returned = 0;
    uint32_t second = 0;
    if (!plat::spooler().EnumMonitorsW(nullptr, 1, buffer.get(), needed + kMonitorListTold, &second,
                                       &returned)) {
        return MONITOR_UNKNOWN;
    }
    const uint32_t fit = (needed + kMonitorListTold) / sizeof(plat::MONITOR_INFO_1W);
    for (uint32_t i = 0; i < returned && i < fit; ++i) {
        const auto monitor = RecordAt<plat::MONITOR_INFO_1W>(buffer.get(), i);
        if (monitor.pName != nullptr && plat::text().lstrcmpiW(monitor.pName, INSTALL_MONITOR_NAME) == 0) {
            return MONITOR_REGISTERED;
        }
    }
    return MONITOR_ABSENT;
}

bool install_AddMonitor() {
    if (install_IsMonitorRegistered()) {
        return true;
    }
    // The structure's fields point to writable text, so the constants are copied into strings,
    // which must live until AddMonitorW has returned.
    std::u16string name = INSTALL_MONITOR_NAME;
    std::u16string environment = INSTALL_ENVIRONMENT;
    std::u16string library = INSTALL_MONITOR_LIBRARY;
    plat::MONITOR_INFO_2W info{};
    info.pName = name.data();
    info.pEnvironment = environment.data();
    info.pDLLName = library.data();
    if (!plat::spooler().AddMonitorW(nullptr, 2, reinterpret_cast<uint8_t*>(&info))) {
        install_ShowMessage(u"Unable to add port monitor", kErrorCaption);
        return false;
    }
    return true;
}

bool install_DeleteMonitor() {
    if (install_MonitorState() == MONITOR_ABSENT) {
        return true;
    }
    if (plat::spooler().DeleteMonitorW(nullptr, INSTALL_ENVIRONMENT, INSTALL_MONITOR_NAME)) {
        return true;
    }
    util_Trace("DeleteMonitor: GetLastError()=%d", plat::GetLastError());
    return false;
}

// The fixed file names carry no folder, so the spooler looks for them in its driver directory, and
// the files must be there before this call. A null driver or GPD name is passed as an empty
// string.
bool install_AddDriver(const char16_t* driverName, const char16_t* gpdFile) {
    std::u16string name = driverName != nullptr ? driverName : u"";
    std::u16string environment = INSTALL_ENVIRONMENT;
    std::u16string driverFile = u"unidrv.dll";
    std::u16string dataFile = gpdFile != nullptr ? gpdFile : u"";
    std::u16string configFile = u"unidrvui.dll";
    std::u16string helpFile = u"unidrv.hlp";
    std::u16string dependentFiles;
    // The spooler expects names that each end in a zero, with one more zero closing the list:
    // "unires.dll", 0, "dorvo.ini", 0, and so on to "stdnames.gpd", 0, 0. Appending a name leaves
    // out its terminator, so the zeros are added by hand.
    for (const char16_t* file :
         {u"unires.dll", u"dorvo.ini", u"dorvoui.dll", u"dorvouni.dll", u"stdnames.gpd"}) {
        dependentFiles += file;
        dependentFiles += u'\0';
    }
    dependentFiles += u'\0';
    std::u16string dataType = INSTALL_DATA_TYPE;

    plat::DRIVER_INFO_3W info{};
    // Version 3 matches the spooler's version-3 folder, where the GPD files of installed drivers
    // are looked for.
    info.cVersion = 3;
    info.pName = name.data();
    info.pEnvironment = environment.data();
    info.pDriverPath = driverFile.data();
    info.pDataFile = dataFile.data();
    info.pConfigFile = configFile.data();
    info.pHelpFile = helpFile.data();
    info.pDependentFiles = dependentFiles.data();
    info.pMonitorName = nullptr;
    info.pDefaultDataType = dataType.data();

    uint32_t error = 0;
    // Each refusal is followed by the pause, the last one too, so a complete failure takes at
    // least INSTALL_SPOOLER_ATTEMPTS times INSTALL_SPOOLER_RETRY_MS before the message appears.
    for (int attempt = 1; attempt <= INSTALL_SPOOLER_ATTEMPTS; ++attempt) {
        // With APD_COPY_NEW_FILES the spooler replaces a driver file in use only by a newer one.
        if (plat::spooler().AddPrinterDriverExW(nullptr, 3, reinterpret_cast<uint8_t*>(&info),
                                                plat::APD_COPY_NEW_FILES)) {
            return true;
        }
        error = plat::GetLastError();
        util_Trace("AddPrinterDriverEx failed, retrying %d times...", attempt);
        util_Trace("GetlastError()=%d", error);
        plat::clock().Sleep(INSTALL_SPOOLER_RETRY_MS);
    }
    // The code of the last refusal, not whatever the traces and the pause left behind.
    util_Trace("GetlastError()=%d", error);
    install_ShowMessageF(kErrorCaption, u"Unable to add printer driver %s, error code %d", name.c_str(),
                         error);
    return false;
}

bool install_AddPrinter(const char16_t* printerName, const char16_t* driverName) {
    std::u16string name = printerName != nullptr ? printerName : u"";
    std::u16string port = INSTALL_PORT_NAME;
    std::u16string driver = driverName != nullptr ? driverName : u"";
    std::u16string comment;
    std::u16string location = setup_Config.homepage;
    std::u16string processor = INSTALL_PRINT_PROCESSOR;
    // What the print processor and our drivers give a printer anyway; Wine's spooler stores a printer
    // without a data type half-made (listed, but it can be neither opened nor deleted) and fails with 1801.
    std::u16string dataType = INSTALL_DATA_TYPE;

    plat::PRINTER_INFO_2W info{};
    info.pPrinterName = name.data();
    info.pPortName = port.data();
    info.pDriverName = driver.data();
    info.pComment = comment.data();
    info.pLocation = location.data();
    info.pPrintProcessor = processor.data();
    info.pDatatype = dataType.data();

    plat::Handle printer = nullptr;
    uint32_t error = 0;
    for (int attempt = 1; attempt <= INSTALL_SPOOLER_ATTEMPTS; ++attempt) {
        printer = plat::spooler().AddPrinterW(nullptr, 2, reinterpret_cast<uint8_t*>(&info));
        if (printer != nullptr) {
            break;
        }
        // Read at once, because the traces and the pause may change the last error.
        error = plat::GetLastError();
        util_Trace("AddPrinter failed, retrying %d times...", attempt);
        util_Trace("GetlastError()=%d", error);
        plat::clock().Sleep(INSTALL_SPOOLER_RETRY_MS);
    }
    if (printer == nullptr) {
        install_ShowMessageF(kErrorCaption, u"Unable to add printer %s, error code %d", name.c_str(), error);
        return false;
    }
    // The forms need the handle from AddPrinterW, so they are added before it is closed. It is not
    // null here, and install_AddForms fails only for null, so the result is true.
    const bool forms = install_AddForms(printer);
    plat::spooler().ClosePrinter(printer);
    return forms;
}

bool install_AddForms(plat::Handle printer) {
    if (printer == nullptr) {
        return false;
    }
    for (const InstallForm& form : install_Forms) {
        std::u16string name = form.name;
        plat::FORM_INFO_1W info{};
        info.Flags = plat::FORM_USER;
        info.pName = name.data();
        // The spooler counts in thousandths of a millimetre: a width of 594 mm becomes 594,000.
        // The imageable area below covers the whole sheet, so the forms have no margins.
        info.Size.cx = form.widthMm * 1000;
        info.Size.cy = form.heightMm * 1000;
        info.ImageableArea.left = 0;
        info.ImageableArea.top = 0;
        info.ImageableArea.right = info.Size.cx;
        info.ImageableArea.bottom = info.Size.cy;
        // The result is not examined: the spooler refuses a form whose name it already has, which
        // is normal once an earlier printer has added them.
        plat::spooler().AddFormW(printer, 1, reinterpret_cast<uint8_t*>(&info));
    }
    return true;
}

bool install_DeleteDriversOfOurs() {
    plat::Spooler& spooler = plat::spooler();
    uint32_t needed = 0;
    uint32_t returned = 0;
    spooler.EnumPrinterDriversW(nullptr, INSTALL_ENVIRONMENT, 3, nullptr, 0, &needed, &returned);
    if (needed > kLargestRecordBlock) {
        return false;
    }
    InstallBuffer buffer = install_AllocZeroed(size_t{needed} + kDriverInfoSlack);
    returned = 0;
    uint32_t second = 0;
    if (buffer == nullptr || !spooler.EnumPrinterDriversW(nullptr, INSTALL_ENVIRONMENT, 3, buffer.get(),
                                                          needed, &second, &returned)) {
        util_Trace("EnumPrinterDrivers: GetLastError()=%d\n", plat::GetLastError());
        return false;
    }
    const uint32_t fit = needed / sizeof(plat::DRIVER_INFO_3W);
    for (uint32_t i = 0; i < returned && i < fit; ++i) {
        const auto driver = RecordAt<plat::DRIVER_INFO_3W>(buffer.get(), i);
        if (driver.pName == nullptr || driver.pDataFile == nullptr ||
            util_FindNoCase(util_FileNamePart(driver.pDataFile), INSTALL_OUR_MARK) == nullptr) {
            continue;
        }
        if (!spooler.DeletePrinterDriverW(nullptr, INSTALL_ENVIRONMENT, driver.pName)) {
            const uint32_t error = plat::GetLastError();
            util_Trace("DeletePrinterDriver: GetLastError()=%d\n", error);
            if (error == plat::ERROR_PRINTER_DRIVER_IN_USE) {
                continue;  // a printer that is not ours uses it
            }
            install_ShowMessageF(kErrorCaption, u"Unable to delete printer driver %s", driver.pName);
            return false;
        }
    }
    return true;
}

bool install_DeletePrinter(const char16_t* printerName) {
    // No name would open the print server itself, which is nothing to delete.
    if (printerName == nullptr || *printerName == 0) {
        return false;
    }
    plat::PRINTER_DEFAULTSW defaults{};
    // Deleting needs full access to the printer, while install_IsOurPrinter only queries and opens
    // it with default rights.
    defaults.DesiredAccess = plat::PRINTER_ALL_ACCESS;
    PrinterHandle printer(printerName, &defaults);
    if (printer.get() == nullptr) {
        return false;
    }
    // When jobs are still waiting, the spooler only marks the printer and deletes it after them,
    // so a printer may stay listed for a while after success.
    if (!plat::spooler().DeletePrinter(printer.get())) {
        util_Trace("DeletePrinter: GetLastError()=%d\n", plat::GetLastError());
        install_ShowMessageF(kErrorCaption,
                             u"Unable to delete printer %s, you may need to manually delete it", printerName);
        return false;
    }
    return true;
}

bool install_IsOurPrinter(const char16_t* printerName, char16_t* dataFile) {
    return install_PrinterOwnership(printerName, dataFile) == PRINTER_OURS;
}

InstallOwnership install_PrinterOwnership(const char16_t* printerName, char16_t* dataFile) {
    if (printerName == nullptr || *printerName == 0) {
        return PRINTER_NOT_OURS;
    }
    PrinterHandle printer(printerName, nullptr);
    if (printer.get() == nullptr) {
        return PRINTER_UNKNOWN;
    }
    uint32_t needed = 0;
    plat::spooler().GetPrinterDriverW(printer.get(), nullptr, 3, nullptr, 0, &needed);
    if (needed > kLargestRecordBlock) {
        return PRINTER_UNKNOWN;
    }
    InstallBuffer buffer = install_AllocZeroed(size_t{needed} + kDriverInfoSlack);
    uint32_t second = 0;
    if (buffer == nullptr || !plat::spooler().GetPrinterDriverW(printer.get(), nullptr, 3, buffer.get(),
                                                                needed + kDriverInfoTold, &second)) {
        return PRINTER_UNKNOWN;
    }
    const auto info = RecordAt<plat::DRIVER_INFO_3W>(buffer.get(), 0);
    if (info.pDataFile == nullptr) {
        return PRINTER_NOT_OURS;
    }
    if (dataFile != nullptr) {
        util_CopyString(dataFile, UTIL_TEXT_CAPACITY, info.pDataFile);
    }
    return util_FindNoCase(util_FileNamePart(info.pDataFile), INSTALL_OUR_MARK) != nullptr ? PRINTER_OURS
                                                                                           : PRINTER_NOT_OURS;
}

// A printer that cannot be opened or queried counts as foreign here, since install_IsOurPrinter
// answers false for it. On false, printerName is empty.
bool install_FirstForeignPrinter(char16_t* printerName) {
    printerName[0] = 0;
    InstallPrinterList list;
    if (!install_ListPrinters(&list)) {
        return false;
    }
    for (uint32_t i = 0; i < list.count(); ++i) {
        const plat::PRINTER_INFO_2W info = list.at(i);
        if (info.pPrinterName != nullptr && !install_IsOurPrinter(info.pPrinterName)) {
            util_CopyString(printerName, UTIL_TEXT_CAPACITY, info.pPrinterName);
            return true;
        }
    }
    return false;
}

// Has to run while our printers still exist, because install_IsOurPrinter must open the current
// default to judge it. A foreign default is left alone, and ours stays the default when there is
// no other printer.
void install_MoveDefaultPrinter() {
    char16_t current[UTIL_TEXT_CAPACITY] = {};
    uint32_t size = UTIL_TEXT_CAPACITY;
    if (!plat::spooler().GetDefaultPrinterW(current, &size) || current[0] == 0) {
        return;
    }
    current[UTIL_TEXT_CAPACITY - 1] = 0;
    char16_t other[UTIL_TEXT_CAPACITY];
    if (install_IsOurPrinter(current) && install_FirstForeignPrinter(other)) {
        plat::spooler().SetDefaultPrinterW(other);
    }
}
