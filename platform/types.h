// Portable forms of the Win32 records and handles that cross the seam.
//
// The records keep the member names and, on 32-bit Windows, the exact layout of their Win32
// counterparts (the Windows backend checks this at compile time and passes them straight through).
// Text is UTF-16 as char16_t; wchar_t never appears above the seam.
#pragma once

#include <cstdint>

namespace plat {

// An opaque handle: a file, a search, a printer, a window. Null (or kInvalidHandle for files and
// searches, as on Windows) means none.
using Handle = void*;
inline Handle const kInvalidHandle = reinterpret_cast<Handle>(static_cast<intptr_t>(-1));

struct FILETIME {
    uint32_t dwLowDateTime;
    uint32_t dwHighDateTime;
};

struct WIN32_FIND_DATAW {
    uint32_t dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    uint32_t nFileSizeHigh;
    uint32_t nFileSizeLow;
    uint32_t dwReserved0;
    uint32_t dwReserved1;
    char16_t cFileName[260];
    char16_t cAlternateFileName[14];
};

struct OSVERSIONINFOW {
    uint32_t dwOSVersionInfoSize;
    uint32_t dwMajorVersion;
    uint32_t dwMinorVersion;
    uint32_t dwBuildNumber;
    uint32_t dwPlatformId;
    char16_t szCSDVersion[128];
};

struct OSVERSIONINFOEXW {
    uint32_t dwOSVersionInfoSize;
    uint32_t dwMajorVersion;
    uint32_t dwMinorVersion;
    uint32_t dwBuildNumber;
    uint32_t dwPlatformId;
    char16_t szCSDVersion[128];
    uint16_t wServicePackMajor;
    uint16_t wServicePackMinor;
    uint16_t wSuiteMask;
    uint8_t wProductType;
    uint8_t wReserved;
};

// The printer form of the device mode (the display members of its unions are not used here).
struct DEVMODEW {
    char16_t dmDeviceName[32];
    uint16_t dmSpecVersion;
    uint16_t dmDriverVersion;
    uint16_t dmSize;
    uint16_t dmDriverExtra;
    uint32_t dmFields;
    int16_t dmOrientation;
    int16_t dmPaperSize;
    int16_t dmPaperLength;
    int16_t dmPaperWidth;
    int16_t dmScale;
    int16_t dmCopies;
    int16_t dmDefaultSource;
    int16_t dmPrintQuality;
    int16_t dmColor;
    int16_t dmDuplex;
    int16_t dmYResolution;
    int16_t dmTTOption;
    int16_t dmCollate;
    char16_t dmFormName[32];
    uint16_t dmLogPixels;
    uint32_t dmBitsPerPel;
    uint32_t dmPelsWidth;
    uint32_t dmPelsHeight;
    uint32_t dmNup;
    uint32_t dmDisplayFrequency;
    uint32_t dmICMMethod;
    uint32_t dmICMIntent;
    uint32_t dmMediaType;
    uint32_t dmDitherType;
    uint32_t dmReserved1;
    uint32_t dmReserved2;
    uint32_t dmPanningWidth;
    uint32_t dmPanningHeight;
    // dmDriverExtra bytes of driver-private data follow the record.
};

struct PRINTER_DEFAULTSW {
    char16_t* pDatatype;
    DEVMODEW* pDevMode;
    uint32_t DesiredAccess;
};

struct PRINTER_INFO_1W {
    uint32_t Flags;
    char16_t* pDescription;
    char16_t* pName;
    char16_t* pComment;
};

struct PRINTER_INFO_2W {
    char16_t* pServerName;
    char16_t* pPrinterName;
    char16_t* pShareName;
    char16_t* pPortName;
    char16_t* pDriverName;
    char16_t* pComment;
    char16_t* pLocation;
    DEVMODEW* pDevMode;
    char16_t* pSepFile;
    char16_t* pPrintProcessor;
    char16_t* pDatatype;
    char16_t* pParameters;
    void* pSecurityDescriptor;
    uint32_t Attributes;
    uint32_t Priority;
    uint32_t DefaultPriority;
    uint32_t StartTime;
    uint32_t UntilTime;
    uint32_t Status;
    uint32_t cJobs;
    uint32_t AveragePPM;
};

struct PRINTER_INFO_4W {
    char16_t* pPrinterName;
    char16_t* pServerName;
    uint32_t Attributes;
};

struct PRINTER_INFO_5W {
    char16_t* pPrinterName;
    char16_t* pPortName;
    uint32_t Attributes;
    uint32_t DeviceNotSelectedTimeout;  // milliseconds
    uint32_t TransmissionRetryTimeout;  // milliseconds
};

struct PRINTER_INFO_8W {
    DEVMODEW* pDevMode;
};

struct PRINTER_INFO_9W {
    DEVMODEW* pDevMode;
};

struct DRIVER_INFO_1W {
    char16_t* pName;
};

struct DRIVER_INFO_2W {
    uint32_t cVersion;
    char16_t* pName;
    char16_t* pEnvironment;
    char16_t* pDriverPath;
    char16_t* pDataFile;
    char16_t* pConfigFile;
};

struct DRIVER_INFO_3W {
    uint32_t cVersion;
    char16_t* pName;
    char16_t* pEnvironment;
    char16_t* pDriverPath;
    char16_t* pDataFile;
    char16_t* pConfigFile;
    char16_t* pHelpFile;
    char16_t* pDependentFiles;  // a list of terminated names closed by an empty one
    char16_t* pMonitorName;
    char16_t* pDefaultDataType;
};

struct DRIVER_INFO_4W {
    uint32_t cVersion;
    char16_t* pName;
    char16_t* pEnvironment;
    char16_t* pDriverPath;
    char16_t* pDataFile;
    char16_t* pConfigFile;
    char16_t* pHelpFile;
    char16_t* pDependentFiles;  // a list of terminated names closed by an empty one
    char16_t* pMonitorName;
    char16_t* pDefaultDataType;
    char16_t* pszzPreviousNames;  // the same kind of list
};

struct MONITOR_INFO_1W {
    char16_t* pName;
};

struct MONITOR_INFO_2W {
    char16_t* pName;
    char16_t* pEnvironment;
    char16_t* pDLLName;
};

struct PORT_INFO_1W {
    char16_t* pName;
};

struct PORT_INFO_2W {
    char16_t* pPortName;
    char16_t* pMonitorName;
    char16_t* pDescription;
    uint32_t fPortType;
    uint32_t Reserved;
};

struct SIZEL {
    int32_t cx;
    int32_t cy;
};

struct RECTL {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct FORM_INFO_1W {
    uint32_t Flags;
    char16_t* pName;
    SIZEL Size;
    RECTL ImageableArea;
};

}  // namespace plat
