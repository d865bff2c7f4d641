// The reader of the package setup.bin: an input is the restored image (the target stores its complement,
// as the packer does), and members are extracted by the names its directory holds and by names it lacks.
//
// What must hold: a member is extracted only from a package with the magic number and at most 20 members,
// and then holds exactly the bytes its slot names, all within the file; a member that is there and lies
// within the file is always found; a refused extraction writes no file.
#include <cstdint>
#include <string>
#include <vector>

#include "common/util_path.h"
#include "install/install_files.h"
#include "install/install_package.h"
#include "platform/platform.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr char16_t kPackage[] = u"C:\\setup\\setup.bin";
constexpr char16_t kTarget[] = u"C:\\placed\\member.out";

// The name of slot i as the directory holds it (up to its first 0 unit, at most 259 characters).
std::u16string SlotName(const std::string& image, size_t i) {
    const size_t at = INSTALL_PACKAGE_DIRECTORY_OFFSET + i * INSTALL_PACKAGE_SLOT_SIZE;
    std::u16string name;
    for (size_t k = 0; k < INSTALL_PACKAGE_NAME_CHARS && at + 2 * k + 1 < image.size(); ++k) {
        const auto c = static_cast<char16_t>(static_cast<uint8_t>(image[at + 2 * k]) |
                                             static_cast<uint8_t>(image[at + 2 * k + 1]) << 8);
        if (c == 0) {
            break;
        }
        name.push_back(c);
    }
    return name;
}

uint32_t Field(const std::string& image, size_t at) {
    return install_PackageReadU32(reinterpret_cast<const uint8_t*>(image.data()) + at);
}

void CheckMember(const std::string& image, const std::u16string& member) {
    fuzz::HostRemove(kTarget);
    const bool extracted = install_ExtractMember(kPackage, member.c_str(), kTarget);

    // What the layout says: the first slot in use whose name is the member's file-name part.
    const bool isPackage = image.size() >= INSTALL_PACKAGE_HEADER_SIZE &&
                           Field(image, 0) == INSTALL_PACKAGE_MAGIC &&
                           Field(image, INSTALL_PACKAGE_COUNT_OFFSET) <= INSTALL_PACKAGE_SLOTS;
    const std::u16string wanted = util_FileNamePart(member.c_str());
    long slot = -1;
    for (size_t i = 0; isPackage && slot < 0 && i < Field(image, INSTALL_PACKAGE_COUNT_OFFSET); ++i) {
        if (plat::text().lstrcmpiW(wanted.c_str(), SlotName(image, i).c_str()) == 0) {
            slot = static_cast<long>(i);
        }
    }
    const std::string shown = "member \"" + fuzz::ToUtf8(member) + "\"";
    if (slot < 0) {
        FUZZ_CHECK(!extracted, shown + " was extracted from a file that does not hold it");
        FUZZ_CHECK(!fuzz::HostExists(kTarget), shown + ": a refused extraction left a file");
        return;
    }
    const size_t at = INSTALL_PACKAGE_DIRECTORY_OFFSET + static_cast<size_t>(slot) * INSTALL_PACKAGE_SLOT_SIZE;
    const uint64_t offset = Field(image, at + INSTALL_PACKAGE_SLOT_OFFSET_FIELD);
    const uint64_t length = Field(image, at + INSTALL_PACKAGE_SLOT_LENGTH_FIELD);
    const bool within = offset + length <= image.size();
    FUZZ_CHECK(extracted == within, shown + (within ? " lies within the file but was refused"
                                                    : " reaches beyond the file but was extracted"));
    std::string placed;
    if (extracted) {
        FUZZ_CHECK(fuzz::HostRead(kTarget, &placed), shown + " was extracted but no file was written");
        FUZZ_CHECK(placed == image.substr(offset, length), shown + " was written with other bytes than its slot names");
    } else {
        FUZZ_CHECK(!fuzz::HostExists(kTarget), shown + ": a refused extraction left a file");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Machine();
    const std::string image(reinterpret_cast<const char*>(data), size);
    std::string stored(image);
    for (char& byte : stored) {
        byte = static_cast<char>(~static_cast<uint8_t>(byte));
    }
    fuzz::HostWrite(kPackage, stored);
    // The target's folder exists (the reader does not report whether its write succeeded).
    fuzz::HostWrite(kTarget, "");

    std::vector<std::u16string> members = {u"dorvo.ini", u"C:\\elsewhere\\UXDRV.DLL", u"", u"missing.dll"};
    for (size_t i = 0; i < INSTALL_PACKAGE_SLOTS && members.size() < 8; ++i) {
        if (INSTALL_PACKAGE_DIRECTORY_OFFSET + (i + 1) * INSTALL_PACKAGE_SLOT_SIZE <= image.size()) {
            members.push_back(SlotName(image, i));
        }
    }
    for (const std::u16string& member : members) {
        CheckMember(image, member);
    }
    return 0;
}
