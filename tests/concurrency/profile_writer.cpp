// A program of the simulated machine that writes keys of its own into one INI file through the profile
// functions, key by key, while other processes of the machine write theirs:
//
//   profile_writer FILE SECTION PREFIX COUNT [drop-even]
//
// writes PREFIX1 to PREFIX<COUNT> into SECTION of FILE (a Windows path), each with the value
// "value of PREFIX<i>"; with drop-even it then deletes the even ones again. Afterwards it reads its keys
// back and ends with 0 when each is as it left it, else with 1 after naming the keys that are not; 2 for a
// write that failed, 3 for wrong use.
//
//   profile_writer set FILE SECTION KEY VALUE
//
// writes the one key and ends with 0, or with 2 when the write failed.
//
//   profile_writer create FILE
//
// makes the file (CreateFileW, CREATE_NEW, shared with nobody), writes "made" into it and ends with 0, or
// with 2 when it could not.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/entry.h"
#include "platform/platform.h"
#include "platform/sim/encoding.h"

namespace {

std::string Utf8(const std::u16string& text) {
    return plat::sim::ToUtf8(text);
}

std::u16string ValueOf(const std::u16string& key) {
    return u"value of " + key;
}

}  // namespace

namespace {

int SetOne(const std::u16string& file, const std::u16string& section, const std::u16string& key,
           const std::u16string& value) {
    if (!plat::profile().WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(),
                                                    file.c_str())) {
        std::fprintf(stderr, "writing failed with error %u\n", plat::GetLastError());
        return 2;
    }
    return 0;
}

}  // namespace

int Create(const std::u16string& file) {
    plat::Files& files = plat::files();
    const plat::Handle made = files.CreateFileW(file.c_str(), 0x40000000 /* GENERIC_WRITE */, 0,
                                                1 /* CREATE_NEW */, 0x80 /* FILE_ATTRIBUTE_NORMAL */);
    if (made == plat::kInvalidHandle) {
        std::fprintf(stderr, "creating failed with error %u\n", plat::GetLastError());
        return 2;
    }
    uint32_t written = 0;
    const bool ok = files.WriteFile(made, "made", 4, &written) && written == 4;
    files.CloseHandle(made);
    return ok ? 0 : 2;
}

int ProgramMain(const std::vector<std::u16string>& args) {
    if (args.size() == 3 && args[1] == u"create") {
        return Create(args[2]);
    }
    if (args.size() == 6 && args[1] == u"set") {
        return SetOne(args[2], args[3], args[4], args[5]);
    }
    if (args.size() != 5 && !(args.size() == 6 && args[5] == u"drop-even")) {
        std::fprintf(stderr, "usage: profile_writer FILE SECTION PREFIX COUNT [drop-even]\n");
        return 3;
    }
    const std::u16string& file = args[1];
    const std::u16string& section = args[2];
    const std::u16string& prefix = args[3];
    const int count = std::stoi(Utf8(args[4]));
    const bool dropEven = args.size() == 6;
    plat::Profile& profile = plat::profile();
    auto keyOf = [&](int i) { return prefix + plat::sim::FromUtf8(std::to_string(i)); };
    for (int i = 1; i <= count; ++i) {
        const std::u16string key = keyOf(i);
        if (!profile.WritePrivateProfileStringW(section.c_str(), key.c_str(), ValueOf(key).c_str(),
                                                file.c_str())) {
            std::fprintf(stderr, "writing %s failed with error %u\n", Utf8(key).c_str(),
                         plat::GetLastError());
            return 2;
        }
    }
    for (int i = 2; dropEven && i <= count; i += 2) {
        const std::u16string key = keyOf(i);
        if (!profile.WritePrivateProfileStringW(section.c_str(), key.c_str(), nullptr, file.c_str())) {
            std::fprintf(stderr, "deleting %s failed with error %u\n", Utf8(key).c_str(),
                         plat::GetLastError());
            return 2;
        }
    }
    int wrong = 0;
    for (int i = 1; i <= count; ++i) {
        const std::u16string key = keyOf(i);
        const bool kept = !dropEven || i % 2 == 1;
        char16_t value[260] = {};
        profile.GetPrivateProfileStringW(section.c_str(), key.c_str(), u"(none)", value, 260, file.c_str());
        const std::u16string expected = kept ? ValueOf(key) : u"(none)";
        if (value != expected) {
            std::fprintf(stderr, "%s reads \"%s\", not \"%s\"\n", Utf8(key).c_str(), Utf8(value).c_str(),
                         Utf8(expected).c_str());
            ++wrong;
        }
    }
    return wrong == 0 ? 0 : 1;
}
