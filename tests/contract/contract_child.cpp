// The program that the contract tests of the processes start, built for both platforms:
//
//   contract_child exit N           ends with exit code N
//   contract_child wait             runs until it is ended
//   contract_child report FILE ...  writes into FILE, one a line (UTF-8), its executable's path, its
//                                   session, its account's name, then the arguments after FILE, and ends
//                                   with 0
//   contract_child waitfor HANDLE   waits without limit on the process handle of that (decimal) value,
//                                   which it inherited; ends with 0 when that process ended, 2 when the
//                                   handle is none of its own
//
// The command is the first argument that is one of these (so words of an unquoted program path that the
// command line split off are passed over); without one the program ends with 99.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/entry.h"
#include "platform/platform.h"

namespace {

std::string Utf8(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool WriteFile(const std::u16string& path, const std::string& bytes) {
    plat::Handle file = plat::files().CreateFileW(path.c_str(), 0x40000000 /* GENERIC_WRITE */, 0,
                                                  2 /* CREATE_ALWAYS */, 0x80 /* FILE_ATTRIBUTE_NORMAL */);
    if (file == plat::kInvalidHandle) {
        return false;
    }
    uint32_t written = 0;
    const bool ok =
        plat::files().WriteFile(file, bytes.data(), static_cast<uint32_t>(bytes.size()), &written);
    plat::files().CloseHandle(file);
    return ok && written == bytes.size();
}

}  // namespace

int ProgramMain(const std::vector<std::u16string>& args) {
    size_t at = 1;
    while (at < args.size() && args[at] != u"exit" && args[at] != u"wait" && args[at] != u"report" &&
           args[at] != u"waitfor") {
        ++at;
    }
    const std::u16string command = at < args.size() ? args[at] : u"";
    if (command == u"exit" && at + 1 < args.size()) {
        return std::atoi(Utf8(args[at + 1]).c_str());
    }
    if (command == u"wait") {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (command == u"waitfor" && at + 1 < args.size()) {
        const auto value = static_cast<uintptr_t>(std::strtoull(Utf8(args[at + 1]).c_str(), nullptr, 10));
        const uint32_t waited = plat::processes().WaitForSingleObject(reinterpret_cast<plat::Handle>(value),
                                                                      0xFFFFFFFF /* INFINITE */);
        return waited == 0 /* WAIT_OBJECT_0 */ ? 0 : 2;
    }
    if (command == u"report" && at + 1 < args.size()) {
        char16_t module[1024] = {};
        const uint32_t length = plat::files().GetModuleFileNameW(nullptr, module, 1024);
        std::string lines = Utf8(std::u16string(module, length < 1024 ? length : 0)) + "\n";
        uint32_t session = 0xFFFFFFFF;
        plat::sys().ProcessIdToSessionId(plat::processes().GetCurrentProcessId(), &session);
        lines += std::to_string(session) + "\n";
        char16_t user[260] = {};
        uint32_t size = 260;
        plat::shell().GetUserNameW(user, &size);
        lines += Utf8(user) + "\n";
        for (size_t i = at + 2; i < args.size(); ++i) {
            lines += Utf8(args[i]) + "\n";
        }
        return WriteFile(args[at + 1], lines) ? 0 : 98;
    }
    return 99;
}
