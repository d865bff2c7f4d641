// The service control manager of the simulated machine. Its one service, "Spooler", keeps its state in
// machine.ini's [spooler] section: state (running, stopped, or starting and stopping while a start or a
// stop is pending), start (auto, demand, disabled), and how many status queries report a start or a stop
// as pending (startpolls, stoppolls; pending counts those still to come). Every call reads the section
// afresh, since other processes of the machine may start or stop the service. Administrators and the
// system account may start and stop it; other accounts may only ask for its status.
#include "platform/sim/sim_service_manager.h"

#include <map>
#include <mutex>
#include <optional>

#include "platform/constants.h"
#include "platform/sim/encoding.h"
#include "platform/sim/machine.h"

namespace plat::sim {

namespace {

// What every account may do: connect, list services, query the lock; and on a service: query its
// configuration and status, list its dependents, interrogate it, send it its own controls, read its
// security.
constexpr uint32_t kManagerEveryone = 0x0001 | 0x0004 | 0x0010 | 0x00020000 | GENERIC_READ;
// SERVICE_START (0x0010) and SERVICE_STOP (0x0020) are left out, so OpenServiceW grants them to
// privileged accounts only.
constexpr uint32_t kServiceEveryone = 0x0001 | 0x0004 | 0x0008 | 0x0080 | 0x0100 | 0x00020000 | GENERIC_READ;

std::u16string Number(uint32_t value) {
    return FromUtf8(std::to_string(value));
}

// Only the handles live in this object. The service's state is in the machine's configuration,
// which the status, start and control calls reload before they decide anything.
class SimServiceManager final : public ServiceManager {
  public:
    explicit SimServiceManager(Machine& machine) : machine_(machine) {}

    Handle OpenSCManagerW(const char16_t* machineName, const char16_t* databaseName,
                          uint32_t desiredAccess) override {
        // A null or empty name means the local machine.
        if (machineName != nullptr && *machineName != 0) {
            return SimFail(RPC_S_SERVER_UNAVAILABLE, Handle(nullptr));  // the machine has no network
        }
        if (databaseName != nullptr && !EqualNoCase(databaseName, u"ServicesActive")) {
            return SimFail(ERROR_DATABASE_DOES_NOT_EXIST, Handle(nullptr));
        }
        // Any bit outside the mask needs a privileged account: 0x0003 leaves 0x0002 after masking,
        // so an ordinary user is refused.
        if ((desiredAccess & ~kManagerEveryone) != 0 && !Privileged()) {
            return SimFail(ERROR_ACCESS_DENIED, Handle(nullptr));
        }
        return NewHandle(Opened{true, desiredAccess});
    }

    Handle OpenServiceW(Handle manager, const char16_t* serviceName, uint32_t desiredAccess) override {
        // Manager and service handles share one table; a service handle passed here is refused as
        // invalid.
        const std::optional<Opened> opened = Find(manager, true);
        if (!opened) {
            return SimFail(ERROR_INVALID_HANDLE, Handle(nullptr));
        }
        if (serviceName == nullptr) {
            return SimFail(ERROR_INVALID_ADDRESS, Handle(nullptr));
        }
        if (!EqualNoCase(serviceName, u"Spooler")) {
            return SimFail(ERROR_SERVICE_DOES_NOT_EXIST, Handle(nullptr));
        }
        // For a request of 0x0014, to start the service and query its status, 0x0010 remains after
        // masking, and an ordinary user gets no handle at all, not even one for the status.
        if ((desiredAccess & ~kServiceEveryone) != 0 && !Privileged()) {
            return SimFail(ERROR_ACCESS_DENIED, Handle(nullptr));
        }
        // The account is checked only at opening. Later calls go by the access kept here, through
        // Allowed.
        return NewHandle(Opened{false, desiredAccess});
    }

    // Queries are what move a pending start or stop forward; no timer does. With startpolls 2,
    // StartServiceW stores "starting" and 2. The first query reports SERVICE_START_PENDING and
    // stores 1, the second reports it again and stores "running", and the third reports
    // SERVICE_RUNNING.
    bool QueryServiceStatus(Handle service, SERVICE_STATUS* status) override {
        if (!Allowed(service, SERVICE_QUERY_STATUS)) {
            return false;
        }
        if (status == nullptr) {
            return SimFail(ERROR_INVALID_ADDRESS, false);
        }
        machine_.Reload();
        const MachineConfig& config = machine_.config();
        // A pending start or stop comes to its end after its queries.
        const bool starting = EqualNoCase(config.spoolerState, u"starting");
        const bool stopping = EqualNoCase(config.spoolerState, u"stopping");
        if (starting || stopping) {
            // Copied before the configuration is written below, so the report and the decision use
            // the same count.
            const uint32_t left = config.spoolerPending;
            *status = StatusOf(starting ? SERVICE_START_PENDING : SERVICE_STOP_PENDING, left);
            // The last pending report goes out in the same call that stores the final state.
            // Testing for <= 1 also ends a pending state whose count is 0, and keeps left - 1 from
            // wrapping around.
            if (left <= 1) {
                Set(starting ? u"running" : u"stopped", 0);
            } else {
                machine_.SetConfig(u"spooler", u"pending", Number(left - 1));
            }
            return true;
        }
        *status = StatusOf(CurrentState(), 0);
        return true;
    }

    bool StartServiceW(Handle service, uint32_t, const char16_t**) override {
        if (!Allowed(service, SERVICE_START)) {
            return false;
        }
        machine_.Reload();
        const MachineConfig& config = machine_.config();
        // Starting and stopping are refused here as well, so a service that is being stopped must
        // reach "stopped" through status queries before it can start again.
        if (!EqualNoCase(config.spoolerState, u"stopped")) {
            return SimFail(ERROR_SERVICE_ALREADY_RUNNING, false);
        }
        if (EqualNoCase(config.spoolerStart, u"disabled")) {
            return SimFail(ERROR_SERVICE_DISABLED, false);
        }
        const uint32_t polls = config.spoolerStartPolls;
        // With 0 polls the service is running at once and no query ever sees it pending.
        Set(polls == 0 ? u"running" : u"starting", polls);
        return true;
    }

    bool ControlService(Handle service, uint32_t control, SERVICE_STATUS* status) override {
        // Every control other than stop is checked against the interrogate right first. An
        // unsupported control therefore gives ERROR_ACCESS_DENIED on a handle without that right,
        // and ERROR_INVALID_SERVICE_CONTROL on one that has it.
        const uint32_t needed =
            control == SERVICE_CONTROL_STOP ? SERVICE_STOP : 0x0080 /* SERVICE_INTERROGATE */;
        if (!Allowed(service, needed)) {
            return false;
        }
        if (control != SERVICE_CONTROL_STOP && control != SERVICE_CONTROL_INTERROGATE) {
            return SimFail(ERROR_INVALID_SERVICE_CONTROL, false);
        }
        // Has to come before CurrentState, which reads the configuration as it was last loaded.
        machine_.Reload();
        const MachineConfig& config = machine_.config();
        const uint32_t state = CurrentState();
        // Fills in the status, if one is wanted, on failure as well as on success, so a caller
        // whose control is refused still learns the state that caused it.
        auto report = [&](uint32_t shown, uint32_t error) {
            if (status != nullptr) {
                *status = StatusOf(shown, config.spoolerPending);
            }
            return error == ERROR_SUCCESS ? true : SimFail(error, false);
        };
        if (state == SERVICE_STOPPED) {
            return report(state, ERROR_SERVICE_NOT_ACTIVE);
        }
        // What is left here is a pending start or stop. It takes no control, not even an
        // interrogation, and a control does not use up a poll as a status query does.
        if (state != SERVICE_RUNNING) {
            return report(state, ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
        }
        if (control == SERVICE_CONTROL_INTERROGATE) {
            return report(state, ERROR_SUCCESS);
        }
        const uint32_t polls = config.spoolerStopPolls;
        // With stoppolls 1 this stores "stopping" and 1 and reports SERVICE_STOP_PENDING; the next
        // status query reports it once more and stores "stopped". With 0 the stop is complete on
        // return.
        Set(polls == 0 ? u"stopped" : u"stopping", polls);
        return report(polls == 0 ? SERVICE_STOPPED : SERVICE_STOP_PENDING, ERROR_SUCCESS);
    }

    bool CloseServiceHandle(Handle handle) override {
        std::lock_guard<std::mutex> guard(mutex_);
        // Closes handles of both kinds. Closing the manager's handle leaves service handles opened
        // through it valid, since each has its own entry. A second close of the same handle fails.
        return handles_.erase(handle) == 1 ? true : SimFail(ERROR_INVALID_HANDLE, false);
    }

  private:
    // manager tells the two kinds of handle apart; access is the mask as requested, with generic
    // rights not yet turned into specific ones.
    struct Opened {
        bool manager = false;
        uint32_t access = 0;
    };

    bool Privileged() const { return machine_.config().administrator || machine_.config().runsAsSystem; }

    uint32_t CurrentState() const {
        const std::u16string& state = machine_.config().spoolerState;
        if (EqualNoCase(state, u"running")) {
            return SERVICE_RUNNING;
        }
        if (EqualNoCase(state, u"starting")) {
            return SERVICE_START_PENDING;
        }
        if (EqualNoCase(state, u"stopping")) {
            return SERVICE_STOP_PENDING;
        }
        return SERVICE_STOPPED;
    }

    // The count is written before the state. A process that reads between the two writes then sees
    // the old state, and never "starting" with a stale count of 0, which its query would take for
    // the last poll.
    void Set(const std::u16string& state, uint32_t pending) {
        machine_.SetConfig(u"spooler", u"pending", Number(pending));
        machine_.SetConfig(u"spooler", u"state", state);
    }

    static SERVICE_STATUS StatusOf(uint32_t state, uint32_t pending) {
        SERVICE_STATUS status{};
        status.dwServiceType = SERVICE_WIN32_OWN_PROCESS | SERVICE_INTERACTIVE_PROCESS;
        status.dwCurrentState = state;
        // Stop is accepted only while running, which matches ControlService refusing it in the
        // other states.
        status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
        const bool pendingState = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING;
        // Check point and wait hint (in milliseconds) mean something only while a start or stop is
        // pending; in a settled state both are 0, whatever count is passed in.
        status.dwCheckPoint = pendingState ? pending : 0;
        status.dwWaitHint = pendingState ? 2000 : 0;
        return status;
    }

    Handle NewHandle(const Opened& opened) {
        std::lock_guard<std::mutex> guard(mutex_);
        // The first handle is 0x5C000004 and the next 0x5C000008. serial_ must be raised under
        // mutex_, or two threads could get the same handle.
        const auto handle = reinterpret_cast<Handle>(static_cast<uintptr_t>(0x5C000000) + (++serial_ << 2));
        handles_[handle] = opened;
        return handle;
    }

    std::optional<Opened> Find(Handle handle, bool manager) {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto it = handles_.find(handle);
        // A handle of the wrong kind is treated like an unknown one, so a manager handle cannot be
        // used to start or query the service.
        if (it == handles_.end() || it->second.manager != manager) {
            return std::nullopt;
        }
        return it->second;
    }

    // The service handle exists and carries the access.
    bool Allowed(Handle service, uint32_t access) {
        const std::optional<Opened> opened = Find(service, false);
        if (!opened) {
            return SimFail(ERROR_INVALID_HANDLE, false);
        }
        // Generic rights are stored unexpanded, so they are matched here against the right a call
        // needs. Execute covers start, stop and interrogate (0x0080).
        const bool all = (opened->access & (GENERIC_EXECUTE | 0x10000000 /* GENERIC_ALL */)) != 0 &&
                         (access == SERVICE_START || access == SERVICE_STOP || access == 0x0080);
        // A handle opened with GENERIC_READ alone shares no bit with SERVICE_QUERY_STATUS, yet may
        // query the status through this; a start on it is still refused.
        const bool read = (opened->access & GENERIC_READ) != 0 && access == SERVICE_QUERY_STATUS;
        if ((opened->access & access) != access && !all && !read) {
            return SimFail(ERROR_ACCESS_DENIED, false);
        }
        return true;
    }

    Machine& machine_;
    // Guards serial_ and handles_ only, not the service's state.
    std::mutex mutex_;
    uintptr_t serial_ = 0;
    std::map<Handle, Opened> handles_;
};

}  // namespace

// The manager keeps a reference to the machine, which must outlive it.
std::unique_ptr<ServiceManager> MakeSimServiceManager(Machine& machine) {
    return std::make_unique<SimServiceManager>(machine);
}

}  // namespace plat::sim
