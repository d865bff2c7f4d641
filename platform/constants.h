// Win32 constants with their Windows values, for the code above the seam and the simulated machine.
//
// The Windows backend never includes this header: it takes the same names from the system headers,
// where many of them are macros.
#pragma once

#include <cstdint>

namespace plat {

// Error codes (the thread's last error).
constexpr uint32_t ERROR_SUCCESS = 0;
constexpr uint32_t ERROR_INVALID_FUNCTION = 1;
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
constexpr uint32_t ERROR_INVALID_HANDLE = 6;
constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr uint32_t ERROR_NO_MORE_FILES = 18;
constexpr uint32_t ERROR_WRITE_FAULT = 29;
constexpr uint32_t ERROR_READ_FAULT = 30;
constexpr uint32_t ERROR_SHARING_VIOLATION = 32;
constexpr uint32_t ERROR_HANDLE_EOF = 38;
constexpr uint32_t ERROR_NOT_SUPPORTED = 50;
constexpr uint32_t ERROR_FILE_EXISTS = 80;
constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
constexpr uint32_t ERROR_INVALID_NAME = 123;
constexpr uint32_t ERROR_INVALID_LEVEL = 124;
constexpr uint32_t ERROR_MOD_NOT_FOUND = 126;
constexpr uint32_t ERROR_DIR_NOT_EMPTY = 145;
constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
constexpr uint32_t ERROR_MORE_DATA = 234;
constexpr uint32_t ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr uint32_t ERROR_SERVICE_ALREADY_RUNNING = 1056;
constexpr uint32_t ERROR_SERVICE_DISABLED = 1058;
constexpr uint32_t ERROR_SERVICE_NOT_ACTIVE = 1062;
constexpr uint32_t RPC_S_SERVER_UNAVAILABLE = 1722;
constexpr uint32_t ERROR_UNKNOWN_PORT = 1796;
constexpr uint32_t ERROR_UNKNOWN_PRINTER_DRIVER = 1797;
constexpr uint32_t ERROR_UNKNOWN_PRINTPROCESSOR = 1798;
constexpr uint32_t ERROR_INVALID_PRINTER_NAME = 1801;
constexpr uint32_t ERROR_PRINTER_ALREADY_EXISTS = 1802;
constexpr uint32_t ERROR_INVALID_PRINTER_COMMAND = 1803;
constexpr uint32_t ERROR_INVALID_ENVIRONMENT = 1805;
constexpr uint32_t ERROR_INVALID_FORM_NAME = 1902;
constexpr uint32_t ERROR_INVALID_FORM_SIZE = 1903;
constexpr uint32_t ERROR_UNKNOWN_PRINT_MONITOR = 3000;
constexpr uint32_t ERROR_PRINTER_DRIVER_IN_USE = 3001;
constexpr uint32_t ERROR_PRINT_MONITOR_ALREADY_INSTALLED = 3006;
constexpr uint32_t ERROR_PRINT_MONITOR_IN_USE = 3008;

// File attributes and access.
constexpr uint32_t INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t INVALID_FILE_SIZE = 0xFFFFFFFF;
constexpr uint32_t GENERIC_READ = 0x80000000;
constexpr uint32_t GENERIC_WRITE = 0x40000000;
constexpr uint32_t GENERIC_EXECUTE = 0x20000000;
constexpr uint32_t GENERIC_ALL = 0x10000000;
constexpr uint32_t FILE_READ_DATA = 0x0001;
constexpr uint32_t FILE_WRITE_DATA = 0x0002;
constexpr uint32_t FILE_APPEND_DATA = 0x0004;
constexpr uint32_t FILE_READ_EA = 0x0008;
constexpr uint32_t FILE_WRITE_EA = 0x0010;
constexpr uint32_t FILE_EXECUTE = 0x0020;
constexpr uint32_t FILE_READ_ATTRIBUTES = 0x0080;
constexpr uint32_t FILE_WRITE_ATTRIBUTES = 0x0100;
constexpr uint32_t DELETE = 0x00010000;
constexpr uint32_t READ_CONTROL = 0x00020000;
constexpr uint32_t SYNCHRONIZE = 0x00100000;
constexpr uint32_t FILE_SHARE_READ = 0x1;
constexpr uint32_t FILE_SHARE_WRITE = 0x2;
constexpr uint32_t FILE_SHARE_DELETE = 0x4;
constexpr uint32_t CREATE_NEW = 1;
constexpr uint32_t CREATE_ALWAYS = 2;
constexpr uint32_t OPEN_EXISTING = 3;
constexpr uint32_t OPEN_ALWAYS = 4;
constexpr uint32_t TRUNCATE_EXISTING = 5;
constexpr uint32_t FILE_FLAG_DELETE_ON_CLOSE = 0x04000000;
constexpr uint32_t FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;

// Shell folders (SHGetFolderPathW).
constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_APPDATA = 0x001a;
constexpr int CSIDL_LOCAL_APPDATA = 0x001c;
constexpr int CSIDL_COMMON_APPDATA = 0x0023;
constexpr int CSIDL_WINDOWS = 0x0024;
constexpr int CSIDL_SYSTEM = 0x0025;
constexpr int CSIDL_PROGRAM_FILES = 0x0026;
constexpr int CSIDL_FLAG_CREATE = 0x8000;
constexpr uint32_t SHGFP_TYPE_CURRENT = 0;
constexpr int32_t S_OK = 0;
constexpr int32_t E_FAIL = static_cast<int32_t>(0x80004005);
constexpr int32_t E_INVALIDARG = static_cast<int32_t>(0x80070057);

// Code pages.
constexpr uint32_t CP_ACP = 0;
constexpr uint32_t CP_UTF8 = 65001;

// Version information.
constexpr uint32_t VER_PLATFORM_WIN32_NT = 2;
constexpr uint8_t VER_NT_WORKSTATION = 1;
constexpr uint8_t VER_NT_DOMAIN_CONTROLLER = 2;
constexpr uint8_t VER_NT_SERVER = 3;
constexpr uint16_t VER_SUITE_TERMINAL = 0x0010;
constexpr uint16_t VER_SUITE_SINGLEUSERTS = 0x0100;

// Spooler.
constexpr uint32_t PRINTER_ENUM_LOCAL = 0x00000002;
constexpr uint32_t PRINTER_ENUM_CONNECTIONS = 0x00000004;
constexpr uint32_t PRINTER_ACCESS_ADMINISTER = 0x00000004;
constexpr uint32_t PRINTER_ACCESS_USE = 0x00000008;
constexpr uint32_t PRINTER_ALL_ACCESS = 0x000F000C;
constexpr uint32_t SERVER_ACCESS_ADMINISTER = 0x00000001;
constexpr uint32_t SERVER_ACCESS_ENUMERATE = 0x00000002;
constexpr uint32_t SERVER_ALL_ACCESS = 0x000F0003;
constexpr uint32_t APD_STRICT_UPGRADE = 0x00000001;
constexpr uint32_t APD_STRICT_DOWNGRADE = 0x00000002;
constexpr uint32_t APD_COPY_ALL_FILES = 0x00000004;
constexpr uint32_t APD_COPY_NEW_FILES = 0x00000008;
constexpr uint32_t FORM_USER = 0x00000000;
constexpr uint32_t FORM_BUILTIN = 0x00000001;
constexpr uint32_t FORM_PRINTER = 0x00000002;

// Device mode fields.
constexpr uint32_t DM_ORIENTATION = 0x00000001;
constexpr uint32_t DM_PAPERSIZE = 0x00000002;
constexpr uint32_t DM_PAPERLENGTH = 0x00000004;
constexpr uint32_t DM_PAPERWIDTH = 0x00000008;
constexpr uint32_t DM_SCALE = 0x00000010;
constexpr uint32_t DM_COPIES = 0x00000100;
constexpr uint32_t DM_DEFAULTSOURCE = 0x00000200;
constexpr uint32_t DM_PRINTQUALITY = 0x00000400;
constexpr uint32_t DM_COLOR = 0x00000800;
constexpr uint32_t DM_DUPLEX = 0x00001000;
constexpr uint32_t DM_YRESOLUTION = 0x00002000;
constexpr uint32_t DM_TTOPTION = 0x00004000;
constexpr uint32_t DM_COLLATE = 0x00008000;
constexpr uint32_t DM_FORMNAME = 0x00010000;
constexpr int16_t DMORIENT_PORTRAIT = 1;
constexpr int16_t DMORIENT_LANDSCAPE = 2;
constexpr int16_t DMCOLOR_MONOCHROME = 1;
constexpr int16_t DMCOLOR_COLOR = 2;
constexpr int16_t DMPAPER_LETTER = 1;
constexpr int16_t DMPAPER_A4 = 9;
constexpr int16_t DMPAPER_PENV_10_ROTATED = 118;
constexpr int16_t DMRES_DRAFT = -1;
constexpr int16_t DMRES_LOW = -2;
constexpr int16_t DMRES_MEDIUM = -3;
constexpr int16_t DMRES_HIGH = -4;
constexpr uint16_t DM_SPECVERSION = 0x0401;

// Message boxes.
constexpr uint32_t MB_OK = 0x00000000;
constexpr uint32_t MB_OKCANCEL = 0x00000001;
constexpr uint32_t MB_YESNOCANCEL = 0x00000003;
constexpr uint32_t MB_YESNO = 0x00000004;
constexpr uint32_t MB_ICONHAND = 0x00000010;
constexpr uint32_t MB_ICONERROR = 0x00000010;
constexpr uint32_t MB_ICONQUESTION = 0x00000020;
constexpr uint32_t MB_ICONEXCLAMATION = 0x00000030;
constexpr uint32_t MB_ICONINFORMATION = 0x00000040;
constexpr uint32_t MB_DEFBUTTON2 = 0x00000100;
constexpr uint32_t MB_TOPMOST = 0x00040000;
constexpr uint32_t MB_SETFOREGROUND = 0x00010000;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

}  // namespace plat
