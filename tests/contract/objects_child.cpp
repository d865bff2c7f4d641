// The program that the contract tests of the kernel objects start, built for both platforms:
//
//   objects_child wait EVENT MS            waits for the event: exit code 0 when it was set, 1 on the
//                                          time-out
//   objects_child create-set EVENT         creates the event again and sets it: 0 when the create gave
//                                          the existing event (ERROR_ALREADY_EXISTS)
//   objects_child abandon MUTEX READY      takes the mutex, sets READY and ends without releasing it: 0
//   objects_child hold MUTEX READY GO      takes the mutex, sets READY, waits for GO, releases it: 0
//   objects_child memory NAME TEXT         opens the shared memory, checks that it begins with TEXT and
//                                          writes TEXT in capitals at offset 256: 0 when it began so
//
// An object that cannot be opened ends it with 10 + the error (capped at 250); a wrong command line
// with 99.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/constants.h"
#include "platform/entry.h"
#include "platform/platform.h"

namespace {

using namespace plat;

int OpenFailure() {
    return static_cast<int>(10 + std::min<uint32_t>(GetLastError(), 240));
}

uint32_t Number(const std::u16string& text) {
    uint32_t value = 0;
    for (char16_t c : text) {
        value = value * 10 + static_cast<uint32_t>(c - u'0');
    }
    return value;
}

int Wait(const std::u16string& name, uint32_t milliseconds) {
    const Handle event = objects().OpenEventW(SYNCHRONIZE, false, name.c_str());
    if (event == nullptr) {
        return OpenFailure();
    }
    const uint32_t result = objects().WaitForSingleObject(event, milliseconds);
    objects().CloseHandle(event);
    return result == WAIT_OBJECT_0 ? 0 : result == WAIT_TIMEOUT ? 1 : 2;
}

int CreateAndSet(const std::u16string& name) {
    const Handle event = objects().CreateEventW(nullptr, false, false, name.c_str());
    if (event == nullptr) {
        return OpenFailure();
    }
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    objects().SetEvent(event);
    objects().CloseHandle(event);
    return existed ? 0 : 1;
}

bool SetNamed(const std::u16string& name) {
    const Handle event = objects().OpenEventW(EVENT_MODIFY_STATE, false, name.c_str());
    if (event == nullptr) {
        return false;
    }
    objects().SetEvent(event);
    objects().CloseHandle(event);
    return true;
}

int TakeMutex(const std::u16string& mutexName, const std::u16string& ready, const std::u16string* go) {
    const Handle mutex = objects().OpenMutexW(SYNCHRONIZE, false, mutexName.c_str());
    if (mutex == nullptr) {
        return OpenFailure();
    }
    if (objects().WaitForSingleObject(mutex, INFINITE) != WAIT_OBJECT_0 || !SetNamed(ready)) {
        return 3;
    }
    if (go == nullptr) {
        return 0;  // ends owning it
    }
    const int waited = Wait(*go, INFINITE);
    objects().ReleaseMutex(mutex);
    objects().CloseHandle(mutex);
    return waited;
}

int CheckMemory(const std::u16string& name, const std::u16string& text) {
    const Handle memory = objects().OpenFileMappingW(FILE_MAP_ALL_ACCESS, false, name.c_str());
    if (memory == nullptr) {
        return OpenFailure();
    }
    auto* view = static_cast<char16_t*>(objects().MapViewOfFile(memory, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (view == nullptr) {
        return OpenFailure();
    }
    const bool began = std::u16string(view, text.size()) == text;
    std::u16string upper = text;
    for (char16_t& c : upper) {
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - u'a' + u'A');
        }
    }
    std::copy(upper.begin(), upper.end(), view + 128);
    objects().UnmapViewOfFile(view);
    objects().CloseHandle(memory);
    return began ? 0 : 1;
}

}  // namespace

int ProgramMain(const std::vector<std::u16string>& args) {
    const std::u16string command = args.size() > 1 ? args[1] : u"";
    if (command == u"wait" && args.size() == 4) {
        return Wait(args[2], Number(args[3]));
    }
    if (command == u"create-set" && args.size() == 3) {
        return CreateAndSet(args[2]);
    }
    if (command == u"abandon" && args.size() == 4) {
        return TakeMutex(args[2], args[3], nullptr);
    }
    if (command == u"hold" && args.size() == 5) {
        return TakeMutex(args[2], args[3], &args[4]);
    }
    if (command == u"memory" && args.size() == 4) {
        return CheckMemory(args[2], args[3]);
    }
    return 99;
}
