// Win32 constants with their Windows values, for the code above the seam and the simulated machine.
//
// The Windows backend never includes this header: it takes the same names from the system headers,
// where many of them are macros.
#pragma once

#include <cstdint>

#include "platform/types.h"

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
constexpr uint32_t ERROR_DISK_FULL = 112;
constexpr uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
constexpr uint32_t ERROR_INVALID_NAME = 123;
constexpr uint32_t ERROR_INVALID_LEVEL = 124;
constexpr uint32_t ERROR_MOD_NOT_FOUND = 126;
constexpr uint32_t ERROR_PROC_NOT_FOUND = 127;
constexpr uint32_t ERROR_DIR_NOT_EMPTY = 145;
constexpr uint32_t ERROR_BAD_ARGUMENTS = 160;
constexpr uint32_t ERROR_BAD_PATHNAME = 161;
constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
constexpr uint32_t ERROR_BAD_EXE_FORMAT = 193;
constexpr uint32_t ERROR_MORE_DATA = 234;
constexpr uint32_t ERROR_DIRECTORY = 267;
constexpr uint32_t ERROR_PARTIAL_COPY = 299;
constexpr uint32_t ERROR_NOACCESS = 998;
// The codes are not sorted by value (487 stands after 998), and another group follows with the
// kernel objects, so look for a number in both places before adding it.
constexpr uint32_t ERROR_INVALID_ADDRESS = 487;
constexpr uint32_t ERROR_NO_TOKEN = 1008;
constexpr uint32_t ERROR_KEY_DELETED = 1018;
constexpr uint32_t ERROR_NO_UNICODE_TRANSLATION = 1113;
constexpr uint32_t ERROR_OLD_WIN_VERSION = 1150;
constexpr uint32_t ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
constexpr uint32_t ERROR_CTX_WINSTATION_NOT_FOUND = 7022;
constexpr uint32_t ERROR_INVALID_SERVICE_CONTROL = 1052;
constexpr uint32_t ERROR_SERVICE_ALREADY_RUNNING = 1056;
constexpr uint32_t ERROR_SERVICE_DISABLED = 1058;
constexpr uint32_t ERROR_SERVICE_DOES_NOT_EXIST = 1060;
constexpr uint32_t ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
constexpr uint32_t ERROR_SERVICE_NOT_ACTIVE = 1062;
constexpr uint32_t ERROR_DATABASE_DOES_NOT_EXIST = 1065;
constexpr uint32_t RPC_S_SERVER_UNAVAILABLE = 1722;
constexpr uint32_t RPC_S_SERVER_TOO_BUSY = 1723;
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
// Attributes are bits, but INVALID_FILE_ATTRIBUTES has all of them set. Compare with it first: for
// a missing path, a bare test with FILE_ATTRIBUTE_DIRECTORY would be true.
constexpr uint32_t FILE_ATTRIBUTE_READONLY = 0x1;
constexpr uint32_t FILE_ATTRIBUTE_HIDDEN = 0x2;
constexpr uint32_t FILE_ATTRIBUTE_SYSTEM = 0x4;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t FILE_ATTRIBUTE_REPARSE_POINT = 0x400;
// A reparse tag is a whole value to compare with ==, not an attribute bit; it means something only
// when FILE_ATTRIBUTE_REPARSE_POINT is set.
constexpr uint32_t IO_REPARSE_TAG_SYMLINK = 0xA000000C;
// Also the valid low half of a size such as 4 GiB - 1, so only the last error tells failure from
// such a file.
constexpr uint32_t INVALID_FILE_SIZE = 0xFFFFFFFF;
constexpr uint32_t GENERIC_READ = 0x80000000;
constexpr uint32_t GENERIC_WRITE = 0x40000000;
constexpr uint32_t GENERIC_EXECUTE = 0x20000000;
constexpr uint32_t GENERIC_ALL = 0x10000000;
// The low 16 bits of an access mask depend on the kind of object: 0x0001 is reading data for a
// file, EVENT_QUERY_STATE for an event and SECTION_QUERY for a mapping. The bits from DELETE up
// mean the same for every kind.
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
// Dispositions are choices, not bits: CREATE_NEW | CREATE_ALWAYS would be 3, which is
// OPEN_EXISTING.
constexpr uint32_t CREATE_NEW = 1;
constexpr uint32_t CREATE_ALWAYS = 2;
constexpr uint32_t OPEN_EXISTING = 3;
constexpr uint32_t OPEN_ALWAYS = 4;
constexpr uint32_t TRUNCATE_EXISTING = 5;
// The FILE_FLAG values share one CreateFileW parameter with the attributes; they use high bits, so
// the two can be combined with |.
constexpr uint32_t FILE_FLAG_DELETE_ON_CLOSE = 0x04000000;
// CreateFileW needs this flag to open a folder.
constexpr uint32_t FILE_FLAG_BACKUP_SEMANTICS = 0x02000000;
constexpr uint32_t MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr uint32_t MOVEFILE_COPY_ALLOWED = 0x2;
constexpr uint32_t MOVEFILE_WRITE_THROUGH = 0x8;

// Shell folders (SHGetFolderPathW).
constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_APPDATA = 0x001a;
constexpr int CSIDL_LOCAL_APPDATA = 0x001c;
constexpr int CSIDL_COMMON_APPDATA = 0x0023;
constexpr int CSIDL_WINDOWS = 0x0024;
constexpr int CSIDL_SYSTEM = 0x0025;
constexpr int CSIDL_PROGRAM_FILES = 0x0026;
// A flag added to a folder number, while the numbers themselves are not bits: CSIDL_APPDATA |
// CSIDL_FLAG_CREATE is 0x801a.
constexpr int CSIDL_FLAG_CREATE = 0x8000;
constexpr uint32_t SHGFP_TYPE_CURRENT = 0;
constexpr int32_t S_OK = 0;
// The literal is too large for int32_t, so the cast makes it negative (-2147467259). That sign is
// what marks a failure: test for < 0, not for != 0.
constexpr int32_t E_FAIL = static_cast<int32_t>(0x80004005);
// A Win32 error wrapped as an HRESULT: the low 16 bits, 0x57, are 87, ERROR_INVALID_PARAMETER.
constexpr int32_t E_INVALIDARG = static_cast<int32_t>(0x80070057);

// Code pages.
constexpr uint32_t CP_ACP = 0;
constexpr uint32_t CP_UTF8 = 65001;

// Kernel objects: errors, access rights, waits, memory protection and security records.
constexpr uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
constexpr uint32_t ERROR_NOT_OWNER = 288;
constexpr uint32_t ERROR_MAPPED_ALIGNMENT = 1132;
constexpr uint32_t ERROR_UNKNOWN_REVISION = 1305;
constexpr uint32_t ERROR_INVALID_ACL = 1336;
constexpr uint32_t ERROR_INVALID_SID = 1337;
constexpr uint32_t ERROR_INVALID_SECURITY_DESCR = 1338;
constexpr uint32_t ERROR_ALLOTTED_SPACE_EXCEEDED = 1344;
constexpr uint32_t WRITE_DAC = 0x00040000;
constexpr uint32_t WRITE_OWNER = 0x00080000;
// The sum of DELETE, READ_CONTROL, WRITE_DAC and WRITE_OWNER; the ALL_ACCESS values contain it.
constexpr uint32_t STANDARD_RIGHTS_REQUIRED = 0x000F0000;
constexpr uint32_t EVENT_QUERY_STATE = 0x0001;
constexpr uint32_t EVENT_MODIFY_STATE = 0x0002;
// STANDARD_RIGHTS_REQUIRED, SYNCHRONIZE and the two event rights: 0xF0000 + 0x100000 + 0x3.
// Without SYNCHRONIZE a handle cannot be waited on.
constexpr uint32_t EVENT_ALL_ACCESS = 0x001F0003;
constexpr uint32_t MUTANT_QUERY_STATE = 0x0001;
constexpr uint32_t MUTEX_ALL_ACCESS = 0x001F0001;
constexpr uint32_t SECTION_QUERY = 0x0001;
constexpr uint32_t SECTION_MAP_WRITE = 0x0002;
constexpr uint32_t SECTION_MAP_READ = 0x0004;
constexpr uint32_t SECTION_MAP_EXECUTE = 0x0008;
constexpr uint32_t SECTION_EXTEND_SIZE = 0x0010;
// STANDARD_RIGHTS_REQUIRED plus the five section rights (0x1F). SYNCHRONIZE is absent because a
// section is not something to wait on.
constexpr uint32_t SECTION_ALL_ACCESS = 0x000F001F;
constexpr uint32_t FILE_MAP_COPY = 0x0001;
constexpr uint32_t FILE_MAP_WRITE = 0x0002;
constexpr uint32_t FILE_MAP_READ = 0x0004;
constexpr uint32_t FILE_MAP_ALL_ACCESS = 0x000F001F;
// Page protections are alternatives: pass one of them, never PAGE_READONLY | PAGE_READWRITE.
constexpr uint32_t PAGE_READONLY = 0x02;
constexpr uint32_t PAGE_READWRITE = 0x04;
constexpr uint32_t MEM_COMMIT = 0x1000;
constexpr uint32_t MEM_MAPPED = 0x40000;
// The limit for one WaitForMultipleObjects call. It keeps the results apart: WAIT_OBJECT_0 + index
// ends at 0x3F, and WAIT_ABANDONED + index runs from 0x80 to 0xBF, below WAIT_TIMEOUT.
constexpr uint32_t MAXIMUM_WAIT_OBJECTS = 64;
constexpr uint32_t SECURITY_DESCRIPTOR_REVISION = 1;
// With this bit and a null list everyone gets access, whereas an empty list grants nobody
// anything.
constexpr uint16_t SE_DACL_PRESENT = 0x0004;
constexpr uint16_t SE_DACL_DEFAULTED = 0x0008;
constexpr uint16_t SE_SELF_RELATIVE = 0x8000;
constexpr uint32_t ACL_REVISION = 2;
constexpr uint8_t ACCESS_ALLOWED_ACE_TYPE = 0;
constexpr uint8_t ACCESS_DENIED_ACE_TYPE = 1;

// Version information.
constexpr uint32_t VER_PLATFORM_WIN32_NT = 2;
constexpr uint8_t VER_NT_WORKSTATION = 1;
// A domain controller has its own value, so a test for server systems must accept 2 and 3, or
// anything but VER_NT_WORKSTATION.
constexpr uint8_t VER_NT_DOMAIN_CONTROLLER = 2;
constexpr uint8_t VER_NT_SERVER = 3;
constexpr uint16_t VER_SUITE_TERMINAL = 0x0010;
constexpr uint16_t VER_SUITE_SINGLEUSERTS = 0x0100;
// These bits name the version fields to compare; the small numbers from VER_EQUAL on are the
// comparison for each field. VER_AND and VER_OR apply to the suite bits only.
constexpr uint32_t VER_MINORVERSION = 0x0000001;
constexpr uint32_t VER_MAJORVERSION = 0x0000002;
constexpr uint32_t VER_BUILDNUMBER = 0x0000004;
constexpr uint32_t VER_PLATFORMID = 0x0000008;
constexpr uint32_t VER_SERVICEPACKMINOR = 0x0000010;
constexpr uint32_t VER_SERVICEPACKMAJOR = 0x0000020;
constexpr uint32_t VER_SUITENAME = 0x0000040;
constexpr uint32_t VER_PRODUCT_TYPE = 0x0000080;
constexpr uint8_t VER_EQUAL = 1;
constexpr uint8_t VER_GREATER = 2;
constexpr uint8_t VER_GREATER_EQUAL = 3;
constexpr uint8_t VER_LESS = 4;
constexpr uint8_t VER_LESS_EQUAL = 5;
constexpr uint8_t VER_AND = 6;
constexpr uint8_t VER_OR = 7;

// System metrics, security identifiers and tokens.
constexpr int SM_REMOTESESSION = 0x1000;
constexpr uint8_t SECURITY_NT_AUTHORITY[6] = {0, 0, 0, 0, 0, 5};
constexpr uint8_t SECURITY_WORLD_SID_AUTHORITY[6] = {0, 0, 0, 0, 0, 1};
constexpr uint32_t SECURITY_WORLD_RID = 0;
constexpr uint32_t SECURITY_INTERACTIVE_RID = 4;
constexpr uint32_t SECURITY_LOCAL_SYSTEM_RID = 18;
constexpr uint32_t SECURITY_BUILTIN_DOMAIN_RID = 32;
// This identifier counts only below the built-in domain, so the SID needs two sub-authorities, 32
// and then 544: S-1-5-32-544.
constexpr uint32_t DOMAIN_ALIAS_RID_ADMINS = 544;
constexpr uint32_t DOMAIN_ALIAS_RID_USERS = 545;
constexpr uint32_t TOKEN_ALL_ACCESS = 0x000F01FF;

// Spooler.
constexpr uint32_t PRINTER_ENUM_LOCAL = 0x00000002;
constexpr uint32_t PRINTER_ENUM_CONNECTIONS = 0x00000004;
constexpr uint32_t PRINTER_ATTRIBUTE_NETWORK = 0x00000010;
constexpr uint32_t PRINTER_ACCESS_ADMINISTER = 0x00000004;
constexpr uint32_t PRINTER_ACCESS_USE = 0x00000008;
// STANDARD_RIGHTS_REQUIRED with the two printer rights, 0x4 and 0x8. Bits 0x1 and 0x2 are server
// rights, so the masks of the two handle kinds are not interchangeable.
constexpr uint32_t PRINTER_ALL_ACCESS = 0x000F000C;
constexpr uint32_t SERVER_ACCESS_ADMINISTER = 0x00000001;
constexpr uint32_t SERVER_ACCESS_ENUMERATE = 0x00000002;
constexpr uint32_t SERVER_ALL_ACCESS = 0x000F0003;
constexpr uint32_t APD_STRICT_UPGRADE = 0x00000001;
constexpr uint32_t APD_STRICT_DOWNGRADE = 0x00000002;
constexpr uint32_t APD_COPY_ALL_FILES = 0x00000004;
constexpr uint32_t APD_COPY_NEW_FILES = 0x00000008;
// Zero, so no bit test can find it: compare the flags with ==.
constexpr uint32_t FORM_USER = 0x00000000;
constexpr uint32_t FORM_BUILTIN = 0x00000001;
constexpr uint32_t FORM_PRINTER = 0x00000002;

// Device mode fields.
constexpr uint32_t DM_ORIENTATION = 0x00000001;
// DM_ bits tell which members of a device mode are filled in; a value stored without its bit is
// ignored. Orientation and paper size together give 0x3.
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
// Negative on purpose: a positive print quality is a resolution in dots per inch, so the member
// must stay signed.
constexpr int16_t DMRES_DRAFT = -1;
constexpr int16_t DMRES_LOW = -2;
constexpr int16_t DMRES_MEDIUM = -3;
constexpr int16_t DMRES_HIGH = -4;
constexpr uint16_t DM_SPECVERSION = 0x0401;

// Message boxes.
constexpr uint32_t MB_OK = 0x00000000;
constexpr uint32_t MB_OKCANCEL = 0x00000001;
// The button sets count up in the lowest hex digit and the icons in the next, so neither are free
// bits. MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 is 0x124, with No as the default.
constexpr uint32_t MB_YESNOCANCEL = 0x00000003;
constexpr uint32_t MB_YESNO = 0x00000004;
constexpr uint32_t MB_ICONHAND = 0x00000010;
// The same value as MB_ICONHAND; a switch with both as cases does not compile.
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

// Waits and processes.
constexpr uint32_t INFINITE = 0xFFFFFFFF;
constexpr uint32_t WAIT_OBJECT_0 = 0x00000000;
// The wait still gave the caller the mutex, so it must be released, but the data it guards may be
// half changed.
constexpr uint32_t WAIT_ABANDONED = 0x00000080;
constexpr uint32_t WAIT_TIMEOUT = 0x00000102;
// The same number as INFINITE, but this one is a result and that one a timeout.
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFF;
// An exit code like any other: a process that ends with 259 looks as if it were running, so wait
// on its handle to be sure.
constexpr uint32_t STILL_ACTIVE = 259;
constexpr uint32_t PROCESS_TERMINATE = 0x0001;
constexpr uint32_t PROCESS_VM_READ = 0x0010;
constexpr uint32_t PROCESS_QUERY_INFORMATION = 0x0400;
constexpr uint32_t PROCESS_ALL_ACCESS = 0x001F0FFF;

// The registry.
inline Handle const HKEY_CURRENT_USER = reinterpret_cast<Handle>(static_cast<intptr_t>(int32_t(0x80000001)));
// The step through int32_t extends the sign, giving 0xFFFFFFFF80000002 in a 64-bit build, as
// Windows defines it; a direct widening would give another handle. A reinterpret_cast is no
// constant expression, hence const instead of constexpr.
inline Handle const HKEY_LOCAL_MACHINE = reinterpret_cast<Handle>(static_cast<intptr_t>(int32_t(0x80000002)));
constexpr uint32_t REG_NONE = 0;
constexpr uint32_t REG_SZ = 1;
constexpr uint32_t REG_EXPAND_SZ = 2;
constexpr uint32_t REG_BINARY = 3;
constexpr uint32_t REG_DWORD = 4;
// Several strings, each with its terminator, closed by one more terminator, so an empty string
// cannot stand inside the list.
constexpr uint32_t REG_MULTI_SZ = 7;
constexpr uint32_t REG_OPTION_NON_VOLATILE = 0;
constexpr uint32_t REG_OPTION_VOLATILE = 1;
constexpr uint32_t REG_CREATED_NEW_KEY = 1;
constexpr uint32_t REG_OPENED_EXISTING_KEY = 2;
constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
constexpr uint32_t KEY_SET_VALUE = 0x0002;
constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr uint32_t KEY_READ = 0x00020019;
// READ_CONTROL with KEY_SET_VALUE and KEY_CREATE_SUB_KEY: 0x20000 + 0x2 + 0x4. It does not include
// reading values.
constexpr uint32_t KEY_WRITE = 0x00020006;
constexpr uint32_t KEY_ALL_ACCESS = 0x000F003F;

// The service control manager.
constexpr uint32_t SC_MANAGER_CONNECT = 0x0001;
constexpr uint32_t SC_MANAGER_ALL_ACCESS = 0x000F003F;
constexpr uint32_t SERVICE_QUERY_CONFIG = 0x0001;
constexpr uint32_t SERVICE_QUERY_STATUS = 0x0004;
constexpr uint32_t SERVICE_START = 0x0010;
constexpr uint32_t SERVICE_STOP = 0x0020;
constexpr uint32_t SERVICE_ALL_ACCESS = 0x000F01FF;
constexpr uint32_t SERVICE_CONTROL_STOP = 1;
constexpr uint32_t SERVICE_CONTROL_INTERROGATE = 4;
constexpr uint32_t SERVICE_STOPPED = 1;
constexpr uint32_t SERVICE_START_PENDING = 2;
// Still running down: a service has ended only at SERVICE_STOPPED, so poll until then before
// replacing its files.
constexpr uint32_t SERVICE_STOP_PENDING = 3;
constexpr uint32_t SERVICE_RUNNING = 4;
constexpr uint32_t SERVICE_WIN32_OWN_PROCESS = 0x0010;
// A bit added to the service type: with SERVICE_WIN32_OWN_PROCESS it gives 0x110, so test the type
// with & rather than ==.
constexpr uint32_t SERVICE_INTERACTIVE_PROCESS = 0x0100;
constexpr uint32_t SERVICE_ACCEPT_STOP = 0x0001;

// Terminal Services.
inline Handle const WTS_CURRENT_SERVER_HANDLE = nullptr;
constexpr uint32_t WTS_CURRENT_SESSION = 0xFFFFFFFF;
// The states count from zero, so a zeroed session record reads as active.
constexpr uint32_t WTSActive = 0;
constexpr uint32_t WTSConnected = 1;
constexpr uint32_t WTSConnectQuery = 2;
constexpr uint32_t WTSShadow = 3;
constexpr uint32_t WTSDisconnected = 4;
constexpr uint32_t WTSIdle = 5;
constexpr uint32_t WTSListen = 6;
constexpr uint32_t WTSReset = 7;
constexpr uint32_t WTSDown = 8;
constexpr uint32_t WTSInit = 9;
// Selects the information asked for; it is no state, although 5 is WTSIdle too.
constexpr uint32_t WTSUserName = 5;
constexpr uint32_t WTSWinStationName = 6;

}  // namespace plat
