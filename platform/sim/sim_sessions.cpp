// The Terminal Services calls of the simulated machine: the logon sessions of machine.ini.
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>

#include "platform/constants.h"
#include "platform/sim/encoding.h"
#include "platform/sim/machine.h"
#include "platform/sim/sim_modules.h"

namespace plat::sim {

namespace {

// Answers the Terminal Services session calls from the configured sessions. Each method first
// compares the function address it was given with the simulated export of its own name, then
// checks its arguments, and reports failures through the last error. Results are copied into
// blocks from Allocate, which records them in a set. The caller owns such a block until it hands
// it to WTSFreeMemory, and whatever it keeps is freed with the object.
uint32_t StateOf(const std::u16string& name) {
    // The position in this table is the value returned, so the order must stay that of the Windows
    // state numbers: "disconnected" gives 4. An unknown name counts as down.
    static const char16_t* const kStates[] = {u"active",       u"connected", u"connectquery", u"shadow",
                                              u"disconnected", u"idle",      u"listen",       u"reset",
                                              u"down",         u"init"};
    for (uint32_t i = 0; i < sizeof kStates / sizeof kStates[0]; ++i) {
        if (EqualNoCase(name, kStates[i])) {
            return i;
        }
    }
    return WTSDown;
}

class SimSessions final : public Sessions {
  public:
    explicit SimSessions(Machine& machine) : machine_(machine) {}
    // Blocks never returned through WTSFreeMemory are freed here, so pointers from earlier calls
    // are invalid once the object is gone.
    ~SimSessions() override {
        for (void* block : blocks_) {
            std::free(block);
        }
    }

    bool WTSEnumerateSessionsW(ProcAddress function, Handle server, uint32_t reserved, uint32_t version,
                               WTS_SESSION_INFOW** sessions, uint32_t* count) override {
        if (function != SimExportAddress("WTSEnumerateSessionsW")) {
            return SimFail(ERROR_INVALID_FUNCTION, false);
        }
        if (server != WTS_CURRENT_SERVER_HANDLE) {
            return SimFail(ERROR_INVALID_HANDLE, false);
        }
        if (reserved != 0 || version != 1 || sessions == nullptr || count == nullptr) {
            return SimFail(ERROR_INVALID_PARAMETER, false);
        }
        const std::vector<MachineSession>& listed = machine_.config().sessions;
        std::vector<std::u16string> names;
        // Records and names share one block, sized before it is allocated, because the caller
        // releases the whole listing with a single WTSFreeMemory. Each name adds its length plus a
        // terminator.
        size_t bytes = listed.size() * sizeof(WTS_SESSION_INFOW);
        for (const MachineSession& session : listed) {
            names.push_back(StationName(session));
            bytes += (names.back().size() + 1) * sizeof(char16_t);
        }
        auto* block = static_cast<uint8_t*>(Allocate(bytes));
        if (block == nullptr) {
            return SimFail(ERROR_NOT_ENOUGH_MEMORY, false);
        }
        auto* infos = reinterpret_cast<WTS_SESSION_INFOW*>(block);
        // The names start right behind the last record. This pointer moves past each terminated
        // name, so the loop must copy in the same order and with the same names that were
        // measured.
        auto* text = reinterpret_cast<char16_t*>(block + listed.size() * sizeof(WTS_SESSION_INFOW));
        for (size_t i = 0; i < listed.size(); ++i) {
            infos[i].SessionId = listed[i].id;
            infos[i].State = StateOf(listed[i].state);
            infos[i].pWinStationName = text;
            std::copy(names[i].begin(), names[i].end(), text);
            text += names[i].size();
            *text++ = 0;
        }
        *sessions = infos;
        *count = static_cast<uint32_t>(listed.size());
        return true;
    }

    bool WTSQuerySessionInformationW(ProcAddress function, Handle server, uint32_t sessionId,
                                     uint32_t infoClass, char16_t** buffer, uint32_t* bytes) override {
        if (function != SimExportAddress("WTSQuerySessionInformationW")) {
            return SimFail(ERROR_INVALID_FUNCTION, false);
        }
        if (server != WTS_CURRENT_SERVER_HANDLE) {
            return SimFail(ERROR_INVALID_HANDLE, false);
        }
        if (buffer == nullptr || bytes == nullptr) {
            return SimFail(ERROR_INVALID_PARAMETER, false);
        }
        // WTS_CURRENT_SESSION stands for the session this machine's programs run in; any other
        // value is looked up as it is.
        const uint32_t wanted = sessionId == WTS_CURRENT_SESSION ? machine_.SessionId() : sessionId;
        const MachineSession* found = nullptr;
        for (const MachineSession& session : machine_.config().sessions) {
            if (session.id == wanted) {
                found = &session;
                break;
            }
        }
        if (found == nullptr) {
            return SimFail(ERROR_CTX_WINSTATION_NOT_FOUND, false);
        }
        std::u16string answer;
        if (infoClass == WTSUserName) {
            answer = found->user;
        } else if (infoClass == WTSWinStationName) {
            answer = StationName(*found);
        } else {
            return SimFail(ERROR_NOT_SUPPORTED, false);
        }
        // The byte count reported includes the terminator: a user name of 5 characters takes 12
        // bytes, and an empty answer still takes 2.
        auto* text = static_cast<char16_t*>(Allocate((answer.size() + 1) * sizeof(char16_t)));
        if (text == nullptr) {
            return SimFail(ERROR_NOT_ENOUGH_MEMORY, false);
        }
        std::copy(answer.begin(), answer.end(), text);
        text[answer.size()] = 0;
        *buffer = text;
        *bytes = static_cast<uint32_t>((answer.size() + 1) * sizeof(char16_t));
        return true;
    }

    void WTSFreeMemory(ProcAddress function, void* memory) override {
        if (function != SimExportAddress("WTSFreeMemory")) {
            SetSimError(ERROR_INVALID_FUNCTION);
            return;
        }
        std::lock_guard<std::mutex> guard(mutex_);
        // Only a block that is still in the set is freed. Null, a foreign pointer and a block
        // released before are ignored without an error.
        if (blocks_.erase(memory) == 1) {
            std::free(memory);
        }
    }

    uint32_t WTSGetActiveConsoleSessionId(ProcAddress function) override {
        if (function != SimExportAddress("WTSGetActiveConsoleSessionId")) {
            return SimFail(ERROR_INVALID_FUNCTION, 0xFFFFFFFFu);
        }
        const MachineConfig& config = machine_.config();
        for (const MachineSession& session : config.sessions) {
            // The console's session must also be among the configured sessions; otherwise the call
            // answers as if no session were attached.
            if (session.id == config.consoleSession) {
                return session.id;
            }
        }
        return 0xFFFFFFFF;  // the console is being switched between sessions
    }

  private:
    // "Console" for the console's session, "RDP-Tcp#N" for another one a client is connected to, none
    // for a disconnected one.
    std::u16string StationName(const MachineSession& session) const {
        // Checked before the state, so the console's session is named "Console" even when it is
        // disconnected.
        if (session.id == machine_.config().consoleSession) {
            return u"Console";
        }
        const uint32_t state = StateOf(session.state);
        if (state == WTSActive || state == WTSConnected) {
            return u"RDP-Tcp#" + FromUtf8(std::to_string(session.id));
        }
        return u"";
    }

    void* Allocate(size_t bytes) {
        // malloc may return null for 0 bytes, which would look like a lack of memory. An empty
        // list of sessions therefore still gets a block that the caller can free.
        void* block = std::malloc(bytes == 0 ? 1 : bytes);
        if (block != nullptr) {
            std::lock_guard<std::mutex> guard(mutex_);
            blocks_.insert(block);
        }
        return block;
    }

    Machine& machine_;
    // Guards the set of blocks, since calls from different threads may allocate and free at the
    // same time.
    std::mutex mutex_;
    std::set<void*> blocks_;  // what the calls handed out and WTSFreeMemory has not released
};

}  // namespace

// The result keeps a reference to the machine, which must outlive it.
std::unique_ptr<Sessions> MakeSimSessions(Machine& machine) {
    return std::make_unique<SimSessions>(machine);
}

}  // namespace plat::sim
