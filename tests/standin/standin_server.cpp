// A stand-in print server for the tests: started as "dorvosrv.exe" -p"printer" -dN, it serves the
// channel of that printer and session as a print server does, with answers that a test can check.
//
// It creates the control memory with a valid, empty ControlBlock, the command header and the data
// memory (with their capacity in the header) and its exit event, sets the loaded event when the client
// made one, and then answers each command until its exit event is set:
//   result 1 = the command code, result 2 = the input length the header holds, result 3 = the sum of the
//   input bytes that the data memory holds (as many as the capacity allows); the output bytes are
//   output[i] = input[i % length] ^ 0x5A, or i & 0xFF without input, as many as the header's output
//   capacity (within the data capacity).
//
// Switches on its command line, or the same keys in the section [standin] of "dorvosrv.ini" beside it
// (for servers that the channel starts itself):
//   -ignoreexit         never leave on the exit event (only termination ends it)
//   -answer=silent      take commands but never answer them
//   -answer=vanish      leave as soon as a command comes, without answering
//   -capacity=N         data capacity in bytes (4096)
//   -claim=N            data capacity written into the header, when it should differ from the real one
//   -headerbytes=N      size of the command header memory (1144)
//   -controlbytes=N     size of the control memory (2664)
//   -nodata             make no data memory
// It writes one trace line when it starts: "stand-in print server: printer=..., session=...".
// Exit code 0 after the exit event, 2 for a wrong command line, 3 when it cannot make its objects, 4
// after vanishing.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/util_channel.h"
#include "common/util_path.h"
#include "common/util_text.h"
#include "common/util_trace.h"
#include "platform/constants.h"
#include "platform/entry.h"
#include "platform/platform.h"

namespace {

struct Options {
    std::u16string printer;
    uint32_t session = 0;
    bool haveSession = false;
    bool ignoreExit = false;
    std::u16string answer = u"normal";
    uint32_t capacity = 4096;
    uint32_t claim = 0;
    bool haveClaim = false;
    uint32_t headerBytes = sizeof(CommandHeader);
    uint32_t controlBytes = sizeof(ControlBlock);
    bool noData = false;
};

bool ParseNumber(const std::u16string& text, uint32_t* value) {
    if (text.empty() || text.size() > 9) {
        return false;
    }
    uint32_t result = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') {
            return false;
        }
        result = result * 10 + static_cast<uint32_t>(c - u'0');
    }
    *value = result;
    return true;
}

// One switch, "-name" or "-name=value"; false for one that is not known or has a wrong value.
bool ApplySwitch(const std::u16string& name, const std::u16string& value, Options* options) {
    if (name == u"ignoreexit") {
        options->ignoreExit = value.empty() || value == u"1";
        return true;
    }
    if (name == u"answer") {
        options->answer = value;
        return value == u"normal" || value == u"silent" || value == u"vanish";
    }
    if (name == u"capacity") {
        return ParseNumber(value, &options->capacity) && options->capacity > 0;
    }
    if (name == u"claim") {
        options->haveClaim = true;
        return ParseNumber(value, &options->claim);
    }
    if (name == u"headerbytes") {
        return ParseNumber(value, &options->headerBytes) && options->headerBytes > 0;
    }
    if (name == u"nodata") {
        options->noData = value.empty() || value == u"1";
        return true;
    }
    if (name == u"controlbytes") {
        return ParseNumber(value, &options->controlBytes) && options->controlBytes > 0;
    }
    return false;
}

// The keys of [standin] in dorvosrv.ini beside the program.
bool ReadSettingsFile(const std::u16string& program, Options* options) {
    char16_t file[UTIL_TEXT_CAPACITY] = {};
    util_FolderOfPath(program.c_str(), file);
    if (util_AppendString(file, UTIL_TEXT_CAPACITY, u"\\dorvosrv.ini") != UTIL_S_OK ||
        !util_FileExists(file)) {
        return true;
    }
    for (const char16_t* key :
         {u"ignoreexit", u"answer", u"capacity", u"claim", u"headerbytes", u"controlbytes", u"nodata"}) {
        char16_t value[64] = {};
        plat::profile().GetPrivateProfileStringW(u"standin", key, u"\x01", value, 64, file);
        if (value[0] != u'\x01' && !ApplySwitch(key, value, options)) {
            return false;
        }
    }
    return true;
}

bool ParseArguments(const std::vector<std::u16string>& args, Options* options) {
    if (args.empty() || !ReadSettingsFile(args[0], options)) {
        return false;
    }
    for (size_t i = 1; i < args.size(); ++i) {
        const std::u16string& arg = args[i];
        if (arg.size() < 2 || arg[0] != u'-') {
            return false;
        }
        if (arg[1] == u'p') {
            options->printer = arg.substr(2);
        } else if (arg[1] == u'd' && ParseNumber(arg.substr(2), &options->session)) {
            options->haveSession = true;
        } else {
            const size_t equals = arg.find(u'=');
            const std::u16string name =
                arg.substr(1, equals == std::u16string::npos ? std::u16string::npos : equals - 1);
            const std::u16string value =
                equals == std::u16string::npos ? std::u16string() : arg.substr(equals + 1);
            if (!ApplySwitch(name, value, options)) {
                return false;
            }
        }
    }
    return !options->printer.empty() && options->haveSession;
}

// The objects of the server, closed when it leaves.
class Server {
  public:
    explicit Server(const Options& options) : options_(options) {}
    ~Server() {
        for (void* view : views_) {
            plat::objects().UnmapViewOfFile(view);
        }
        for (plat::Handle handle : handles_) {
            plat::objects().CloseHandle(handle);
        }
    }
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool Create() {
        if (security_.get() == nullptr) {
            return false;
        }
        exit_ = Event(UTIL_EXIT_EVENT_PREFIX);
        ready_ = Event(UTIL_COMMAND_READY_PREFIX);
        done_ = Event(UTIL_COMMAND_DONE_PREFIX);
        header_ = Memory(UTIL_COMMAND_HEADER_PREFIX, options_.headerBytes);
        if (!options_.noData) {
            data_ = Memory(UTIL_COMMAND_DATA_PREFIX, options_.capacity);
        }
        if (exit_ == nullptr || ready_ == nullptr || done_ == nullptr || header_ == nullptr ||
            (data_ == nullptr && !options_.noData)) {
            return false;
        }
        if (options_.headerBytes >= sizeof(CommandHeader)) {
            const uint32_t claimed = options_.haveClaim ? options_.claim : options_.capacity;
            std::memcpy(header_ + offsetof(CommandHeader, dataCapacity), &claimed, sizeof claimed);
        }
        // The control memory last: its existence tells clients that the server runs.
        uint8_t* control = Memory(UTIL_CONTROL_MEMORY_PREFIX, options_.controlBytes);
        if (control == nullptr) {
            return false;
        }
        const uint32_t signature = CONTROL_BLOCK_SIGNATURE;
        std::memcpy(control, &signature, std::min<size_t>(sizeof signature, options_.controlBytes));
        return true;
    }

    void SignalLoaded() {
        const plat::Handle loaded = util_OpenLoadedEvent(options_.printer.c_str(), options_.session);
        if (loaded != nullptr) {
            plat::objects().SetEvent(loaded);
            plat::objects().CloseHandle(loaded);
        }
    }

    // Serves commands; the program's exit code.
    int Run() {
        const plat::Handle waits[2] = {ready_, exit_};
        const uint32_t count = options_.ignoreExit ? 1 : 2;
        while (true) {
            const uint32_t result =
                plat::objects().WaitForMultipleObjects(count, waits, false, plat::INFINITE);
            if (result == plat::WAIT_OBJECT_0 + 1) {
                return 0;
            }
            if (result != plat::WAIT_OBJECT_0) {
                return 3;
            }
            if (options_.answer == u"vanish") {
                return 4;
            }
            if (options_.answer == u"silent") {
                continue;
            }
            Answer();
            plat::objects().SetEvent(done_);
        }
    }

  private:
    plat::Handle Event(const char16_t* prefix) {
        char16_t name[UTIL_TEXT_CAPACITY];
        util_SessionObjectName(prefix, options_.printer.c_str(), options_.session, name);
        const plat::Handle event = plat::objects().CreateEventW(security_.get(), false, false, name);
        if (event != nullptr) {
            handles_.push_back(event);
        }
        return event;
    }

    uint8_t* Memory(const char16_t* prefix, uint32_t bytes) {
        char16_t name[UTIL_TEXT_CAPACITY];
        util_SessionObjectName(prefix, options_.printer.c_str(), options_.session, name);
        const plat::Handle memory =
            plat::objects().CreateFileMappingW(security_.get(), plat::PAGE_READWRITE, 0, bytes, name);
        if (memory == nullptr) {
            return nullptr;
        }
        handles_.push_back(memory);
        void* view = plat::objects().MapViewOfFile(memory, plat::FILE_MAP_ALL_ACCESS, 0, 0, 0);
        if (view != nullptr) {
            views_.push_back(view);
        }
        return static_cast<uint8_t*>(view);
    }

    uint32_t HeaderField(size_t offset) const {
        uint32_t value = 0;
        if (offset + sizeof value <= options_.headerBytes) {
            std::memcpy(&value, header_ + offset, sizeof value);
        }
        return value;
    }

    void SetHeaderField(size_t offset, uint32_t value) {
        if (offset + sizeof value <= options_.headerBytes) {
            std::memcpy(header_ + offset, &value, sizeof value);
        }
    }

    void Answer() {
        const uint32_t code = HeaderField(offsetof(CommandRecord, command));
        const uint32_t inputLength = HeaderField(offsetof(CommandRecord, inputLength));
        const uint32_t outputCapacity = HeaderField(offsetof(CommandRecord, outputCapacity));
        const uint32_t held = data_ != nullptr ? std::min(inputLength, options_.capacity) : 0;
        const std::vector<uint8_t> input(data_, data_ + held);
        uint32_t sum = 0;
        for (uint8_t byte : input) {
            sum += byte;
        }
        const uint32_t produced = data_ != nullptr ? std::min(outputCapacity, options_.capacity) : 0;
        for (uint32_t i = 0; i < produced; ++i) {
            data_[i] = input.empty() ? static_cast<uint8_t>(i & 0xFF)
                                     : static_cast<uint8_t>(input[i % input.size()] ^ 0x5A);
        }
        SetHeaderField(offsetof(CommandHeader, result1), code);
        SetHeaderField(offsetof(CommandHeader, result2), inputLength);
        SetHeaderField(offsetof(CommandHeader, result3), sum);
    }

    const Options& options_;
    util_SharedSecurity security_;
    std::vector<plat::Handle> handles_;
    std::vector<void*> views_;
    plat::Handle exit_ = nullptr;
    plat::Handle ready_ = nullptr;
    plat::Handle done_ = nullptr;
    uint8_t* header_ = nullptr;
    uint8_t* data_ = nullptr;
};

}  // namespace

int ProgramMain(const std::vector<std::u16string>& args) {
    Options options;
    if (!ParseArguments(args, &options)) {
        return 2;
    }
    util_TraceW(u"stand-in print server: printer=%s, session=%u", options.printer, options.session);
    Server server(options);
    if (!server.Create()) {
        return 3;
    }
    server.SignalLoaded();
    return server.Run();
}
