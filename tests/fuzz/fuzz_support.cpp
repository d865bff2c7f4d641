/*
 * Builds one simulated machine the first time anything asks for it and keeps it for the life of
 * the process, so fuzz inputs share its files and its clock. The machine's platform is copied,
 * four of its services are swapped for silent ones, and the copy is made current for code under
 * test. Those services record message boxes and console text in a shared record, which a target
 * clears with ResetSeen() between inputs. The host-side helpers map a Windows path through the
 * same machine, then work on the real file directly.
 */
#include "tests/fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "platform/constants.h"
#include "platform/sim/encoding.h"
#include "platform/sim/host_fs.h"

namespace fuzz {

namespace {

class QuietDebug final : public plat::Debug {
  public:
    void OutputDebugStringA(const char*) override {}
    void OutputDebugStringW(const char16_t*) override {}
};

// Every message box is answered with its default button (OK, or the first button of its set).
class QuietUi final : public plat::Ui {
  public:
    int MessageBoxW(plat::Handle, const char16_t* text, const char16_t*, uint32_t type) override {
        ++seen().messageBoxes;
        // A null text is stored as empty, because assigning a null pointer to a string is
        // undefined.
        seen().lastMessage = text != nullptr ? text : u"";
        // The low four bits pick the button set; icon and default-button flags sit above them. In
        // Win32 values, 0x24 (a question icon with Yes and No) masks to 4, MB_YESNO, and gets
        // IDYES.
        switch (type & 0xF) {
            case plat::MB_YESNO:
            case plat::MB_YESNOCANCEL:
                return plat::IDYES;
            default:
                return plat::IDOK;
        }
    }
};

class QuietConsole final : public plat::Console {
  public:
    void WriteOutW(const char16_t* text, uint32_t length) override {
        // Taken by length, so the text needs no terminator and embedded nulls are kept.
        seen().console.append(text, length);
    }
    void WriteOutA(const char* text, uint32_t length) override {
        seen().console += plat::sim::FromAnsi(std::string_view(text, length));
    }
    // Answers at once, so a "press any key" prompt cannot stall a run.
    int GetKey() override { return ' '; }
};

// Pauses pass at once and are only counted.
class QuietClock final : public plat::Clock {
  public:
    // Time moves only here: two sleeps of 250 put the tick count 500 further on. ResetSeen()
    // leaves it alone, so ticks carry over between inputs and wrap at 32 bits.
    void Sleep(uint32_t milliseconds) override { now_ += milliseconds; }
    uint32_t GetTickCount() override { return now_; }

  private:
    uint32_t now_ = 0;
};

// The platform points at the quiet services beside it, so this object must stay at one address
// while it is current.
struct Process {
    std::string root;
    std::unique_ptr<plat::sim::Machine> machine;
    plat::Platform platform;
    QuietDebug debug;
    QuietUi ui;
    QuietConsole console;
    QuietClock clock;
    Seen seen;
};

Process* process = nullptr;

// Detaches the platform before destroying the machine it came from, and deletes files only after
// that. Clearing root makes a second call do nothing.
void RemoveRoot() {
    if (process == nullptr || process->root.empty()) {
        return;
    }
    plat::SetCurrent(nullptr);
    process->machine.reset();
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(process->root, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // A folder gets owner access before the iterator steps into it, so trees that a run left
        // read-only can still be listed and deleted.
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(process->root, ignored);
    process->root.clear();
}

Process& Current() {
    if (process != nullptr) {
        return *process;
    }
    process = new Process();
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X characters in place, so
    // afterwards this string is the real folder name.
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/dorvo-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "fuzz: cannot create a temporary folder\n");
        std::abort();
    }
    process->root = pattern;
    std::string error;
    process->machine = plat::sim::Machine::Open(process->root + "/machine", &error);
    if (process->machine == nullptr) {
        std::fprintf(stderr, "fuzz: cannot open the machine: %s\n", error.c_str());
        std::abort();
    }
    process->platform = process->machine->platform();
    // Only these four services change; the others remain those the machine supplied.
    process->platform.debug = &process->debug;
    process->platform.ui = &process->ui;
    process->platform.console = &process->console;
    process->platform.clock = &process->clock;
    plat::SetCurrent(&process->platform);
    std::atexit(RemoveRoot);
    return *process;
}

}  // namespace

plat::sim::Machine& Machine() {
    return *Current().machine;
}

Seen& seen() {
    return Current().seen;
}

void ResetSeen() {
    seen() = Seen{};
}

std::string HostPath(std::u16string_view windowsPath) {
    plat::sim::HostPath path;
    uint32_t error = 0;
    // A path that cannot be mapped ends the run here, so callers need not check the result.
    if (!Machine().MapPath(windowsPath, &path, &error)) {
        Fail(__FILE__, __LINE__, "MapPath", "cannot map " + ToUtf8(windowsPath) + ": error " + std::to_string(error));
    }
    return path.host;
}

void HostWrite(std::u16string_view windowsPath, std::string_view bytes) {
    const std::string path = HostPath(windowsPath);
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || !plat::sim::MakeHostFolders(path.substr(0, slash)) ||
        !plat::sim::WriteHostFileAtomic(path, std::string(bytes))) {
        Fail(__FILE__, __LINE__, "HostWrite", "cannot write " + path);
    }
}

bool HostRead(std::u16string_view windowsPath, std::string* bytes) {
    bytes->clear();
    return plat::sim::ReadHostFile(HostPath(windowsPath), bytes);
}

bool HostExists(std::u16string_view windowsPath) {
    plat::sim::HostPath path;
    uint32_t error = 0;
    // An unmappable path counts as absent, whereas HostRead() aborts on one.
    return Machine().MapPath(windowsPath, &path, &error) && path.exists;
}

void HostRemove(std::u16string_view windowsPath) {
    std::error_code ignored;
    // A file that is already gone is no error, and other failures are ignored too.
    std::filesystem::remove(HostPath(windowsPath), ignored);
}

std::u16string FromUtf8(std::string_view bytes) {
    return plat::sim::FromUtf8(bytes);
}

std::string ToUtf8(std::u16string_view text) {
    return plat::sim::ToUtf8(text);
}

void Fail(const char* file, int line, const char* condition, const std::string& detail) {
    std::fprintf(stderr, "\n%s:%d: check failed: %s\n  %s\n", file, line, condition, detail.c_str());
    std::fflush(stderr);
    // abort() runs no exit handlers, so the temporary folder stays on disk after a failed check.
    std::abort();
}

}  // namespace fuzz
