// Control of the print spooler service: whether it runs, starting it with a bounded wait and a test that
// the spooler answers, and stopping it. Every step is reported through the debug trace only.
#pragma once

#include <cstdint>

constexpr int UTIL_SPOOLER_START_ATTEMPTS = 2;
// Status polls after the first query, per start attempt and for a stop, this far apart.
constexpr int UTIL_SPOOLER_START_POLLS = 10;
constexpr int UTIL_SPOOLER_STOP_POLLS = 30;
constexpr uint32_t UTIL_SPOOLER_POLL_MS = 2000;

// True when the service's current state is running.
bool util_IsSpoolerRunning();
// True when the service reached the running state in an attempt (whether or not the spooler then
// answered).
bool util_StartSpooler();
// True when the stop was accepted (or the service was not running) and the service stopped within the
// polls; false when it was still not stopped after them.
bool util_StopSpooler();
