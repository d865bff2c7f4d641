// The service control manager (advapi32). The status record passes as it is; its layout is checked in
// win32_layout.cpp.
#include "platform/service_manager.h"
#include "platform/win32/win32_services.h"

#include "platform/win32/win32_wide.h"

namespace plat::win32 {

namespace {

// Forwards service control calls to advapi32, casting handles and text and turning the system's
// BOOL into bool. Work starts with a manager handle from OpenSCManagerW, which OpenServiceW needs
// to produce a service handle for the query, start and control calls. Both kinds of handle are
// closed by CloseServiceHandle. A false or null result leaves the reason in the thread's last
// error.
SC_HANDLE S(Handle handle) {
    return static_cast<SC_HANDLE>(handle);
}

::SERVICE_STATUS* Status(plat::SERVICE_STATUS* status) {
    return reinterpret_cast<::SERVICE_STATUS*>(status);
}

class Win32ServiceManager final : public ServiceManager {
  public:
    Handle OpenSCManagerW(const char16_t* machineName, const char16_t* databaseName,
                          uint32_t desiredAccess) override {
        // Null names stay null through the cast; to the system they mean the local machine and the
        // default database.
        return ::OpenSCManagerW(W(machineName), W(databaseName), desiredAccess);
    }
    Handle OpenServiceW(Handle manager, const char16_t* serviceName, uint32_t desiredAccess) override {
        return ::OpenServiceW(S(manager), W(serviceName), desiredAccess);
    }
    bool QueryServiceStatus(Handle service, plat::SERVICE_STATUS* status) override {
        return ::QueryServiceStatus(S(service), Status(status)) != FALSE;
    }
    bool StartServiceW(Handle service, uint32_t argumentCount, const char16_t** arguments) override {
        // True means only that the start was accepted. The service may still be starting, which
        // QueryServiceStatus shows.
        return ::StartServiceW(S(service), argumentCount, reinterpret_cast<LPCWSTR*>(arguments)) != FALSE;
    }
    bool ControlService(Handle service, uint32_t control, plat::SERVICE_STATUS* status) override {
        ::SERVICE_STATUS ignored{};
        // The system needs somewhere to write the status, so a caller who passes null gets a local
        // record that is then dropped.
        return ::ControlService(S(service), control, status != nullptr ? Status(status) : &ignored) != FALSE;
    }
    bool CloseServiceHandle(Handle handle) override { return ::CloseServiceHandle(S(handle)) != FALSE; }
};

}  // namespace

ServiceManager& serviceManager() {
    static Win32ServiceManager instance;
    return instance;
}

}  // namespace plat::win32
