#include "tests/support/sim_machine_test.h"

#include <cstdlib>
#include <filesystem>

#include "platform/sim/encoding.h"
#include "platform/sim/host_fs.h"

namespace testsupport {

void SimMachineTest::SetUp() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/dorvo-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    std::string error;
    machine_ = plat::sim::Machine::Open(root_ + "/machine", &error);
    ASSERT_NE(machine_, nullptr) << error;
    platform_ = machine_->platform();
    plat::SetCurrent(&platform_);
}

void SimMachineTest::TearDown() {
    plat::SetCurrent(nullptr);
    machine_.reset();
    if (!root_.empty()) {
        // Read-only files inside do not stop the removal: permissions are given back first.
        std::error_code ignored;
        for (auto it = std::filesystem::recursive_directory_iterator(root_, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(root_, ignored);
    }
}

std::string SimMachineTest::HostPath(std::u16string_view windowsPath) const {
    plat::sim::HostPath path;
    uint32_t error = 0;
    if (!machine_->MapPath(windowsPath, &path, &error)) {
        ADD_FAILURE() << "cannot map " << Utf8(windowsPath) << ": error " << error;
        return {};
    }
    return path.host;
}

bool SimMachineTest::HostWrite(std::u16string_view windowsPath, std::string_view bytes) const {
    const std::string path = HostPath(windowsPath);
    const size_t slash = path.rfind('/');
    if (path.empty() || slash == std::string::npos || !plat::sim::MakeHostFolders(path.substr(0, slash))) {
        return false;
    }
    return plat::sim::WriteHostFileAtomic(path, std::string(bytes));
}

std::string SimMachineTest::HostRead(std::u16string_view windowsPath) const {
    std::string bytes;
    plat::sim::ReadHostFile(HostPath(windowsPath), &bytes);
    return bytes;
}

bool SimMachineTest::HostExists(std::u16string_view windowsPath) const {
    plat::sim::HostPath path;
    uint32_t error = 0;
    return machine_->MapPath(windowsPath, &path, &error) && path.exists;
}

void SimMachineTest::SetMachineConfig(std::u16string_view section, std::u16string_view key,
                                      std::u16string_view value) {
    ASSERT_TRUE(machine_->SetConfig(section, key, value));
}

std::string Utf8(std::u16string_view text) {
    return plat::sim::ToUtf8(text);
}
std::u16string Utf16(std::string_view utf8) {
    return plat::sim::FromUtf8(utf8);
}

}  // namespace testsupport
