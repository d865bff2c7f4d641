// Writes the package setup.bin from a list of members (see install/install_package.h for its layout).
// Standard library only: the packer is built for the build host, whichever platform the programs target.
#pragma once

#include <string>
#include <vector>

namespace packer {

struct Member {
    std::u16string name;  // the member's name, at most 259 characters
    std::string data;
};

// The package image as it is stored: header, directory and data, every byte complemented. False, with
// the reason in *error, for more than 20 members, an empty or too long name, a name given twice (letter
// case of the Latin, Greek and Cyrillic alphabets ignored, as the installer ignores it when it looks a
// member up) or a package beyond 4 GiB.
bool BuildPackage(const std::vector<Member>& members, std::string* image, std::string* error);

// The UTF-16 form of a UTF-8 file name; false for a name that is not UTF-8.
bool Utf8ToUtf16(const std::string& utf8, std::u16string* utf16);

}  // namespace packer
