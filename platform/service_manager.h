// The service control manager (advapi32): opening a service, its status, starting and stopping it.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace plat {

struct SERVICE_STATUS {
    uint32_t dwServiceType;
    uint32_t dwCurrentState;  // SERVICE_STOPPED, SERVICE_START_PENDING, ..., SERVICE_RUNNING
    uint32_t dwControlsAccepted;
    uint32_t dwWin32ExitCode;
    uint32_t dwServiceSpecificExitCode;
    uint32_t dwCheckPoint;
    uint32_t dwWaitHint;
};

class ServiceManager {
  public:
    virtual ~ServiceManager() = default;

    // No machine name: the local machine; no database: the active one. Null with ERROR_ACCESS_DENIED when
    // the caller may not have that access.
    virtual Handle OpenSCManagerW(const char16_t* machineName, const char16_t* databaseName,
                                  uint32_t desiredAccess) = 0;
    // Null with ERROR_SERVICE_DOES_NOT_EXIST or ERROR_ACCESS_DENIED.
    virtual Handle OpenServiceW(Handle manager, const char16_t* serviceName, uint32_t desiredAccess) = 0;
    virtual bool QueryServiceStatus(Handle service, SERVICE_STATUS* status) = 0;
    // ERROR_SERVICE_ALREADY_RUNNING, ERROR_SERVICE_DISABLED, ...
    virtual bool StartServiceW(Handle service, uint32_t argumentCount, const char16_t** arguments) = 0;
    // SERVICE_CONTROL_STOP: ERROR_SERVICE_NOT_ACTIVE when it is not running. *status receives the
    // service's status.
    virtual bool ControlService(Handle service, uint32_t control, SERVICE_STATUS* status) = 0;
    virtual bool CloseServiceHandle(Handle handle) = 0;
};

}  // namespace plat
