/*
 * Starts, stops and queries the Windows print spooler through the service manager. Each public
 * function opens the manager, then the service through it, and lets ServiceHandle close both on
 * return. Starting and stopping send a request and leave the waiting to PollFor, since the manager
 * can answer a request before the service has changed its state. After a start, PrintServerOpens
 * also tests that the spooler takes calls, which decides about another attempt but not about the
 * result. No state is kept between calls.
 */
#include "common/util_spooler_service.h"

#include "common/util_trace.h"
#include "platform/constants.h"
#include "platform/platform.h"

namespace {

constexpr char16_t kSpoolerService[] = u"Spooler";
// StartServiceW needs the start right, and the queries in PollFor need the status right on the
// same handle.
constexpr uint32_t kStartAccess = plat::SERVICE_START | plat::SERVICE_QUERY_STATUS;
constexpr uint32_t kStopAccess = plat::SERVICE_STOP | plat::SERVICE_START | plat::SERVICE_QUERY_STATUS;

// A handle of the service manager, closed on every way out; get() is null when it was not opened.
class ServiceHandle {
  public:
    explicit ServiceHandle(plat::Handle handle) : handle_(handle) {}
    ~ServiceHandle() {
        if (handle_ != nullptr) {
            plat::serviceManager().CloseServiceHandle(handle_);
        }
    }
    // A copy would close the same handle a second time, so each handle keeps one owner.
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;
    plat::Handle get() const { return handle_; }

  private:
    plat::Handle handle_;
};

// Queries the state, pausing between queries, until it is the wanted one, a query fails, or the polls
// after the first query are used up. True when the state was reached; *queried tells whether the last
// query succeeded.
bool PollFor(plat::Handle service, uint32_t wanted, int polls, bool* queried = nullptr) {
    plat::SERVICE_STATUS status{};
    bool answered = plat::serviceManager().QueryServiceStatus(service, &status);
    // A wanted state found by the first query costs no pause. A failed query ends the loop at
    // once, because status then holds nothing current. At 2000 ms each, the pauses add up to at
    // most 20 seconds for 10 polls and 60 seconds for 30.
    for (int poll = 0; answered && status.dwCurrentState != wanted && poll < polls; ++poll) {
        plat::clock().Sleep(UTIL_SPOOLER_POLL_MS);
        answered = plat::serviceManager().QueryServiceStatus(service, &status);
    }
    if (queried != nullptr) {
        *queried = answered;
    }
    return answered && status.dwCurrentState == wanted;
}

// Opens the local print server; true when the spooler answered.
bool PrintServerOpens() {
    plat::Handle server = nullptr;
    // Opening is the whole test, so the handle goes back at once, and a failed open leaves nothing
    // to close.
    if (!plat::spooler().OpenPrinterW(nullptr, &server, nullptr)) {
        return false;
    }
    plat::spooler().ClosePrinter(server);
    return true;
}

}  // namespace

bool util_IsSpoolerRunning() {
    const ServiceHandle manager(plat::serviceManager().OpenSCManagerW(nullptr, nullptr, plat::GENERIC_READ));
    if (manager.get() == nullptr) {
        return false;
    }
    // Declared after the manager, so it is closed before it.
    const ServiceHandle service(
        plat::serviceManager().OpenServiceW(manager.get(), kSpoolerService, plat::SERVICE_QUERY_STATUS));
    if (service.get() == nullptr) {
        return false;
    }
    plat::SERVICE_STATUS status{};
    // A single query without waiting: a spooler that is still starting or stopping counts as not
    // running, and so does a failed query.
    return plat::serviceManager().QueryServiceStatus(service.get(), &status) &&
           status.dwCurrentState == plat::SERVICE_RUNNING;
}

bool util_StartSpooler() {
    util_TraceW(u"starting spooler");
    bool result = false;
    const ServiceHandle manager(
        plat::serviceManager().OpenSCManagerW(nullptr, nullptr, plat::GENERIC_EXECUTE));
    if (manager.get() == nullptr) {
        if (plat::GetLastError() == plat::ERROR_ACCESS_DENIED) {
            util_TraceW(u"Access Denied");
        }
    } else if (const ServiceHandle service(
                   plat::serviceManager().OpenServiceW(manager.get(), kSpoolerService, kStartAccess));
               service.get() != nullptr) {
        bool answered = false;
        // The second attempt runs whenever the first did not end with an open print server, even
        // if the service is running by then. StartServiceW then reports it as already running,
        // which passes as a request, so the attempt becomes another poll and another probe.
        for (int attempt = 0; attempt < UTIL_SPOOLER_START_ATTEMPTS && !answered; ++attempt) {
            const bool requested = plat::serviceManager().StartServiceW(service.get(), 0, nullptr);
            // Read before the trace calls, which could overwrite the last error.
            const uint32_t error = requested ? plat::ERROR_SUCCESS : plat::GetLastError();
            if (!requested && error != plat::ERROR_SERVICE_ALREADY_RUNNING) {
                util_TraceW(u"Failed to start spooler (%d)\r\n", error);
                if (error == plat::ERROR_SERVICE_DISABLED) {
                    util_TraceW(u"Spooler disabled");
                }
            } else if (PollFor(service.get(), plat::SERVICE_RUNNING, UTIL_SPOOLER_START_POLLS)) {
                // Set before the probe and not taken back by a failed one.
                result = true;
                answered = PrintServerOpens();
            } else {
                util_TraceW(u"\r\nSpooler not started (%d)\r\n", plat::GetLastError());
            }
            if (!answered) {
                util_TraceW(u"start of spooler is unsuccessful");
            }
        }
    }
    util_TraceW(u"starting spooler(%d) ended", result ? 1 : 0);
    return result;
}

bool util_StopSpooler() {
    util_TraceW(u"stopping spooler");
    bool result = false;
    const ServiceHandle manager(
        plat::serviceManager().OpenSCManagerW(nullptr, nullptr, plat::GENERIC_EXECUTE));
    if (manager.get() == nullptr) {
        util_TraceW(u"Service Manager could not be opened (%d)\r\n", plat::GetLastError());
    } else if (const ServiceHandle service(
                   plat::serviceManager().OpenServiceW(manager.get(), kSpoolerService, kStopAccess));
               service.get() == nullptr) {
        util_TraceW(u"Failed to open Spooler service (%d)\r\n", plat::GetLastError());
    } else {
        plat::SERVICE_STATUS status{};
        const bool accepted =
            plat::serviceManager().ControlService(service.get(), plat::SERVICE_CONTROL_STOP, &status);
        // A service that is not active refuses the stop control. That error passes as accepted,
        // and PollFor still checks for the stopped state.
        const uint32_t error = accepted ? plat::ERROR_SUCCESS : plat::GetLastError();
        if (!accepted && error != plat::ERROR_SERVICE_NOT_ACTIVE) {
            util_TraceW(u"Failed to stop spooler (%d)\r\n", error);
        } else {
            // The wait ends when a query fails, and is bounded: a service that keeps reporting another
            // state than stopped is not waited for without end.
            bool queried = false;
            const bool stopped =
                PollFor(service.get(), plat::SERVICE_STOPPED, UTIL_SPOOLER_STOP_POLLS, &queried);
            result = stopped || !queried;
        }
    }
    util_TraceW(u"stopping spooler(%d) ended", result ? 1 : 0);
    return result;
}
