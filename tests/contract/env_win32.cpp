// The Windows side of the contract tests: the real system, with a fresh scratch folder per test under
// the account's temporary folder, removed with everything in it afterwards. Everything goes through the
// seam, as the programs do.
#include <string>

#include "platform/platform.h"
#include "tests/contract/env.h"

#include "tests/contract/env_common.inc"

namespace contract {

namespace {

constexpr uint32_t kAttributeReadOnly = 0x1;
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeNormal = 0x80;
constexpr uint32_t kInvalidAttributes = 0xFFFFFFFF;
constexpr uint32_t kErrorAlreadyExists = 183;

std::u16string CurrentFolder() {
    char16_t buffer[1024] = {};
    const uint32_t length = plat::files().GetCurrentDirectoryW(1024, buffer);
    return length > 0 && length < 1024 ? std::u16string(buffer, length) : std::u16string();
}

// Removes a folder and everything in it; read-only entries are made writable first.
void RemoveTree(const std::u16string& folder) {
    plat::WIN32_FIND_DATAW data{};
    plat::Handle search = plat::files().FindFirstFileW((folder + u"\\*").c_str(), &data);
    if (search != plat::kInvalidHandle) {
        do {
            const std::u16string name(data.cFileName);
            if (name == u"." || name == u"..") {
                continue;
            }
            const std::u16string path = folder + u"\\" + name;
            if ((data.dwFileAttributes & kAttributeReadOnly) != 0) {
                plat::files().SetFileAttributesW(path.c_str(), kAttributeNormal);
            }
            if ((data.dwFileAttributes & kAttributeDirectory) != 0) {
                RemoveTree(path);
            } else {
                plat::files().DeleteFileW(path.c_str());
            }
        } while (plat::files().FindNextFileW(search, &data));
        plat::files().FindClose(search);
    }
    plat::files().RemoveDirectoryW(folder.c_str());
}

}  // namespace

// Wine's system folder holds its own boot program, which no Windows has.
bool UnderWine() {
    char16_t system[300] = {};
    const uint32_t length = plat::files().GetSystemDirectoryW(system, 300);
    if (length == 0 || length >= 300) {
        return false;
    }
    const std::u16string boot = std::u16string(system, length) + u"\\wineboot.exe";
    return plat::files().GetFileAttributesW(boot.c_str()) != kInvalidAttributes;
}

bool PlaceStringLibrary(const std::u16string& path) {
    const std::u16string source = BesideTheTest(u"contract_strings.dll");
    return !source.empty() && plat::files().CopyFileW(source.c_str(), path.c_str(), false);
}

struct PlatformTest::State {
    std::u16string folder;         // the scratch folder, without a final backslash
    std::u16string currentFolder;  // the process's current folder before the test
};

void PlatformTest::SetUp() {
    state_ = new State;
    ASSERT_TRUE(plat::OpenDefault());
    state_->currentFolder = CurrentFolder();

    char16_t temp[300] = {};
    const uint32_t length = plat::files().GetTempPathW(300, temp);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, 300u);
    // A unique name from the system, taken over by a folder of the same name.
    for (int attempt = 0; attempt < 100 && state_->folder.empty(); ++attempt) {
        char16_t name[300] = {};
        ASSERT_NE(plat::files().GetTempFileNameW(temp, u"dct", 0, name), 0u);
        ASSERT_TRUE(plat::files().DeleteFileW(name));
        if (plat::files().CreateDirectoryW(name)) {
            state_->folder = name;
        } else {
            ASSERT_EQ(plat::GetLastError(), kErrorAlreadyExists);
        }
    }
    ASSERT_FALSE(state_->folder.empty());
    ASSERT_NE(plat::files().GetFileAttributesW(state_->folder.c_str()), kInvalidAttributes);
    scratch_ = state_->folder + u"\\";
}

void PlatformTest::TearDown() {
    if (state_ != nullptr) {
        // A test may leave the process inside the scratch folder, which then could not be removed.
        if (!state_->currentFolder.empty()) {
            plat::files().SetCurrentDirectoryW(state_->currentFolder.c_str());
        }
        if (!state_->folder.empty()) {
            RemoveTree(state_->folder);
        }
        delete state_;
        state_ = nullptr;
    }
    plat::SetCurrent(nullptr);
}

}  // namespace contract
