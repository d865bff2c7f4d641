// dorvo-pack: writes the package setup.bin from files.
//
//   dorvo-pack OUTPUT FILE...
//
// Each file becomes a member named after its file name (the part after the last slash or backslash).
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/packer/package_writer.h"

namespace {

// Hands back the exit code 1 so that main can report and leave in one statement; wrong usage has
// the code 2.
int Fail(const std::string& reason) {
    std::fprintf(stderr, "dorvo-pack: %s\n", reason.c_str());
    return 1;
}

// Both kinds of slash count on any host. A path that ends in one gives an empty name, which
// BuildPackage refuses.
std::string FileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
    // Only OUTPUT is required: without a FILE the result is a package with no members.
    if (argc < 2) {
        std::fprintf(stderr, "usage: dorvo-pack OUTPUT FILE...\n");
        return 2;
    }
    std::vector<packer::Member> members;
    for (int i = 2; i < argc; ++i) {
        const std::string path = argv[i];
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            return Fail("cannot read " + path);
        }
        packer::Member member;
        member.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) {
            return Fail("cannot read " + path);
        }
        if (!packer::Utf8ToUtf16(FileNameOf(path), &member.name)) {
            return Fail("the name of " + path + " is not UTF-8");
        }
        members.push_back(std::move(member));
    }
    std::string image;
    std::string error;
    if (!packer::BuildPackage(members, &image, &error)) {
        return Fail(error);
    }
    const std::string output = argv[1];
    // The image goes to a side file first and takes the output name only when complete, so a
    // failed write leaves no partial package under that name.
    const std::string temporary = output + ".part";
    {
        // The inner block ends the stream's life, and so closes the file, before it is renamed.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(image.data(), static_cast<std::streamsize>(image.size()));
        // Flushing brings out write errors, such as a full disk, while they can still be reported.
        if (!out.flush()) {
            std::remove(temporary.c_str());
            return Fail("cannot write " + output);
        }
    }
    if (std::rename(temporary.c_str(), output.c_str()) != 0) {
        std::remove(temporary.c_str());
        return Fail("cannot write " + output);
    }
    return 0;
}
