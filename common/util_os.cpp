/*
 * Answers questions about the Windows version, the user's rights and the logon sessions, and
 * starts programs, with the system calls going through the plat interfaces. The edition checks
 * feed util_TerminalServerMode, whose answer decides how util_ListSessions finds its sessions;
 * util_SessionOfUser then picks from that list. The program starters share Start and CloseProcess:
 * once Start succeeds, both handles belong to the caller, which closes them after its last use of
 * the process. Session functions are looked up by name at run time, and a fallback session is set
 * beforehand for systems that lack them.
 */
#include "common/util_os.h"

#include <algorithm>

#include "common/util_path.h"
#include "common/util_search.h"
#include "common/util_text.h"
#include "common/util_trace.h"
#include "platform/constants.h"
#include "platform/platform.h"

namespace {

// Room for util_SessionOfUser's list; active and connected sessions past the 128th are not
// searched for the user.
constexpr uint32_t kSessionCapacity = 128;
constexpr uint32_t kStartPauseMs = 100;

// A library loaded at run time, released again on every way out; get() is null when it is missing.
class RunTimeLibrary {
  public:
    explicit RunTimeLibrary(const char16_t* name) : module_(plat::modules().LoadLibraryW(name)) {}
    ~RunTimeLibrary() {
        if (module_ != nullptr) {
            plat::modules().FreeLibrary(module_);
        }
    }
    // A copy would hold the same module and release it a second time.
    RunTimeLibrary(const RunTimeLibrary&) = delete;
    RunTimeLibrary& operator=(const RunTimeLibrary&) = delete;

    plat::Handle get() const { return module_; }
    // The function's address; null when the library or the function is missing.
    plat::ProcAddress Function(const char* name) const {
        // The address is valid only while the library stays loaded, so this object must outlive
        // every call made through it.
        return module_ != nullptr ? plat::modules().GetProcAddress(module_, name) : nullptr;
    }

  private:
    plat::Handle module_;
};

// Starts the command line as CreateProcessW with default start-up information does.
bool Start(const char16_t* commandLine, plat::PROCESS_INFORMATION* info) {
    // A null pointer cannot be turned into a string below, so it is refused here, with a last
    // error set as a failed CreateProcessW would leave one.
    if (commandLine == nullptr) {
        plat::SetLastError(plat::ERROR_INVALID_PARAMETER);
        return false;
    }
    // CreateProcessW may write into its command line.
    std::u16string line(commandLine);
    plat::STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    *info = plat::PROCESS_INFORMATION{};
    // With no application name given, Windows takes the program from the start of the command
    // line, which is why a path with spaces needs quotes. The new process inherits no handles.
    return plat::processes().CreateProcessW(nullptr, line.data(), false, 0, nullptr, &startup, info);
}

// Closing the handles does not end the program. Call this only after Start returned true, and
// after the last wait or exit code query.
void CloseProcess(const plat::PROCESS_INFORMATION& info) {
    plat::processes().CloseHandle(info.hThread);
    plat::processes().CloseHandle(info.hProcess);
}

// The mask ties one field to one comparison, so the other fields of wanted play no part and may
// stay zero. A failed query also reads as no match.
bool VersionMatches(plat::OSVERSIONINFOEXW* wanted, uint32_t type, uint8_t condition) {
    const uint64_t mask = plat::sys().VerSetConditionMask(0, type, condition);
    return plat::sys().VerifyVersionInfoW(wanted, type, mask);
}

}  // namespace

bool util_IsTerminalServicesSuite() {
    plat::OSVERSIONINFOEXW wanted{};
    wanted.dwOSVersionInfoSize = sizeof wanted;
    wanted.wSuiteMask = plat::VER_SUITE_TERMINAL;
    return VersionMatches(&wanted, plat::VER_SUITENAME, plat::VER_AND);
}

bool util_IsWorkstation() {
    plat::OSVERSIONINFOEXW wanted{};
    wanted.dwOSVersionInfoSize = sizeof wanted;
    wanted.wProductType = plat::VER_NT_WORKSTATION;
    return VersionMatches(&wanted, plat::VER_PRODUCT_TYPE, plat::VER_EQUAL);
}

// The workstation test comes first, so a workstation that reports the suite still counts as no
// terminal server.
int util_TerminalServerMode() {
    if (util_IsWorkstation() || !util_IsTerminalServicesSuite()) {
        return UTIL_NOT_TERMINAL_SERVER;
    }
    return plat::sys().GetSystemMetrics(plat::SM_REMOTESESSION) != 0 ? UTIL_TERMINAL_SERVER_REMOTE
                                                                     : UTIL_TERMINAL_SERVER_LOCAL;
}

bool util_IsXpOrLater() {
    plat::OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!plat::sys().GetVersionExW(&version)) {
        return false;
    }
    // The minor number counts only for major version 5: 5.0 fails, 5.1 passes, and 6.0 passes
    // although its minor number is 0.
    return version.dwMajorVersion > 5 || (version.dwMajorVersion == 5 && version.dwMinorVersion >= 1);
}

bool util_IsAdministrator() {
    plat::SID_IDENTIFIER_AUTHORITY nt{};
    std::copy(std::begin(plat::SECURITY_NT_AUTHORITY), std::end(plat::SECURITY_NT_AUTHORITY), nt.Value);
    void* administrators = nullptr;
    if (!plat::sys().AllocateAndInitializeSid(&nt, 2, plat::SECURITY_BUILTIN_DOMAIN_RID,
                                              plat::DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                              &administrators)) {
        return false;
    }
    bool member = false;
    // With a null token Windows checks the token the calling thread acts under, and counts the
    // group only when it is enabled there. The answer is kept in a variable so that the SID is
    // freed on success and failure alike.
    const bool asked = plat::sys().CheckTokenMembership(nullptr, administrators, &member);
    plat::sys().FreeSid(administrators);
    return asked && member;
}

// The token is opened as self, that is, with the rights of the process and not those of an
// impersonated user. A thread that impersonates nobody has no token of its own, so the call fails,
// and every failure is reported as access denied. On success the caller owns the handle and must
// close it.
uint32_t util_OpenThreadToken(plat::Handle* token) {
    return plat::sys().OpenThreadToken(plat::sys().GetCurrentThread(), plat::TOKEN_ALL_ACCESS, true, token)
               ? 0
               : plat::ERROR_ACCESS_DENIED;
}

void util_ListSessions(uint32_t capacity, uint32_t* count, uint32_t* sessions) {
    if (count == nullptr) {
        return;
    }
    *count = 0;
    if (sessions == nullptr || capacity == 0) {
        return;
    }
    *count = 1;
    // One session numbered 0 is the fallback answer. It is set before the lookups, so each early
    // return below leaves a usable list.
    sessions[0] = 0;

    if (util_TerminalServerMode() == UTIL_NOT_TERMINAL_SERVER) {
        // Only the session on the physical console is served; before Windows XP that is session 0.
        const RunTimeLibrary kernel(u"kernel32.dll");
        const plat::ProcAddress console = kernel.Function("WTSGetActiveConsoleSessionId");
        if (util_IsXpOrLater() && console != nullptr) {
            const uint32_t session = plat::sessions().WTSGetActiveConsoleSessionId(console);
            // This value means that no session is attached to the console at the moment; session 0
            // then stays in the list.
            if (session != 0xFFFFFFFF) {
                sessions[0] = session;
            }
        }
        return;
    }

    const RunTimeLibrary terminalServices(u"wtsapi32.dll");
    const plat::ProcAddress enumerate = terminalServices.Function("WTSEnumerateSessionsW");
    const plat::ProcAddress freeMemory = terminalServices.Function("WTSFreeMemory");
    // Without the freeing function the list could not be given back, so it is not even requested.
    if (enumerate == nullptr || freeMemory == nullptr) {
        return;
    }
    plat::WTS_SESSION_INFOW* listed = nullptr;
    uint32_t listedCount = 0;
    if (!plat::sessions().WTSEnumerateSessionsW(enumerate, plat::WTS_CURRENT_SERVER_HANDLE, 0, 1, &listed,
                                                &listedCount)) {
        return;
    }
    // Counting restarts at 0, so a successful listing replaces the fallback even when no session
    // qualifies. With room for 2 and the states active, disconnected, connected, active, the first
    // and third sessions are stored and the loop stops before the fourth.
    uint32_t taken = 0;
    for (uint32_t i = 0; i < listedCount && taken < capacity; ++i) {
        if (listed[i].State == plat::WTSActive || listed[i].State == plat::WTSConnected) {
            sessions[taken++] = listed[i].SessionId;
        }
    }
    *count = taken;
    // The session numbers have been copied by now. The library is still loaded here, since
    // terminalServices is released only when the function returns.
    plat::sessions().WTSFreeMemory(freeMemory, listed);
}

uint32_t util_SessionOfUser(const char16_t* userName) {
    uint32_t listed[kSessionCapacity] = {};
    uint32_t count = 0;
    util_ListSessions(kSessionCapacity, &count, listed);
    // A single session is returned without asking whose it is, even when userName is null or
    // belongs to somebody else.
    if (count == 1) {
        return listed[0];
    }
    uint32_t result = count > 0 ? listed[0] : 0;
    const RunTimeLibrary terminalServices(u"wtsapi32.dll");
    const plat::ProcAddress query = terminalServices.Function("WTSQuerySessionInformationW");
    const plat::ProcAddress freeMemory = terminalServices.Function("WTSFreeMemory");
    if (query == nullptr || freeMemory == nullptr || userName == nullptr) {
        return result;
    }
    for (uint32_t i = 0; i < count; ++i) {
        char16_t* name = nullptr;
        uint32_t bytes = 0;
        if (!plat::sessions().WTSQuerySessionInformationW(query, plat::WTS_CURRENT_SERVER_HANDLE, listed[i],
                                                          plat::WTSUserName, &name, &bytes)) {
            // A session that cannot be queried is passed over; nothing was handed out that needs
            // freeing.
            continue;
        }
        // The comparison must come before the release, because name points into the memory freed
        // next.
        const bool same = name != nullptr && util_EqualNoCase(name, userName);
        plat::sessions().WTSFreeMemory(freeMemory, name);
        if (same) {
            // The first match wins: a user with sessions 3 and 5, listed in that order, gets 3.
            result = listed[i];
            break;
        }
    }
    return result;
}

// Session 0 is a valid number, so a failure needs the separate value UTIL_NO_SESSION.
uint32_t util_CurrentSessionId() {
    uint32_t session = 0;
    return plat::sys().ProcessIdToSessionId(plat::processes().GetCurrentProcessId(), &session)
               ? session
               : UTIL_NO_SESSION;
}

uint32_t util_InstallFilePath(const char16_t* fileName, char16_t* path) {
    if (fileName == nullptr || path == nullptr) {
        return UTIL_E_INVALID_ARGUMENT;
    }
    char16_t folder[UTIL_TEXT_CAPACITY] = {};
    const int32_t queried = plat::shell().SHGetFolderPathW(nullptr, plat::CSIDL_PROGRAM_FILES, nullptr,
                                                           plat::SHGFP_TYPE_CURRENT, folder);
    if (queried < 0) {
        return static_cast<uint32_t>(queried);
    }
    folder[UTIL_TEXT_CAPACITY - 1] = 0;
    util_CopyString(path, UTIL_TEXT_CAPACITY, folder);
    const size_t length = util_Length(path);
    // "C:\Program Files" needs a separator before the next part, while a folder that already ends
    // in a backslash must not get a second one.
    if (length > 1 && path[length - 1] != u'\\') {
        util_AppendString(path, UTIL_TEXT_CAPACITY, u"\\");
    }
    util_AppendString(path, UTIL_TEXT_CAPACITY, u"dorvo40");
    util_AppendString(path, UTIL_TEXT_CAPACITY, u"\\");
    return util_AppendString(path, UTIL_TEXT_CAPACITY, fileName);
}

bool util_StartProgram(const char16_t* commandLine) {
    plat::PROCESS_INFORMATION info;
    if (!Start(commandLine, &info)) {
        return false;
    }
    // The pause delays the caller after a successful start only. Whether the program is still
    // running afterwards is not checked.
    plat::clock().Sleep(kStartPauseMs);
    CloseProcess(info);
    return true;
}

bool util_RunAppAndWait(const char16_t* commandLine, const PrinterSettings& settings) {
    plat::PROCESS_INFORMATION info;
    if (!Start(commandLine, &info)) {
        util_Trace("util_RunAppAndWait error");
        util_TraceW(u"command_line=%s", commandLine);
        return false;
    }
    if (settings.application.waitappcompletion != 0) {
        // A limit beyond the wait's range is the longest one, not a short one that wrapped around.
        const uint64_t limit = uint64_t{settings.application.apptimeoutinterval} * 1000;
        // The product is formed in 64 bits: 30 seconds give 30000, while 5000000 seconds give
        // 5000000000, which no longer fits 32 bits and is cut to one below INFINITE. That keeps a
        // long limit distinct from no limit, which only 0 asks for.
        const uint32_t milliseconds =
            limit == 0 ? plat::INFINITE
                       : static_cast<uint32_t>(std::min<uint64_t>(limit, plat::INFINITE - 1));
        // The result of the wait is not looked at, so a timeout also ends in true.
        plat::processes().WaitForSingleObject(info.hProcess, milliseconds);
        util_Trace("WaitForSingleObject 2...");
    }
    CloseProcess(info);
    return true;
}

bool util_RunTermId(uint32_t* exitCode) {
    uint32_t code = 0;
    if (exitCode != nullptr) {
        *exitCode = 0;
    }
    char16_t path[UTIL_TEXT_CAPACITY] = {};
    if (util_InstallFilePath(u"termid.exe", path) != UTIL_S_OK || !util_FileExists(path)) {
        return false;
    }
    // A path of 259 characters, two quotes and the terminator make 262, hence the two extra
    // places.
    char16_t commandLine[UTIL_TEXT_CAPACITY + 2] = {};
    util_FormatString(commandLine, UTIL_TEXT_CAPACITY + 2, u"\"%s\"", path);
    plat::PROCESS_INFORMATION info;
    if (!Start(commandLine, &info)) {
        return false;
    }
    plat::processes().WaitForSingleObject(info.hProcess, plat::INFINITE);
    // The code is final only once the process has ended, and can be read only while its handle is
    // open, so this stands between the wait and CloseProcess. If the query fails, code stays 0.
    plat::processes().GetExitCodeProcess(info.hProcess, &code);
    CloseProcess(info);
    if (exitCode != nullptr) {
        *exitCode = code;
    }
    return true;
}
