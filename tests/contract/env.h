// The platform under test for the seam's contract tests: natively a fresh simulated machine per test,
// on Windows (and under Wine) the real system. Each test gets a fresh, empty scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace contract {

class PlatformTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // The scratch folder's Windows path with a final backslash, followed by name.
    std::u16string Scratch(std::u16string_view name = u"") const { return scratch_ + std::u16string(name); }

  private:
    std::u16string scratch_;
    struct State;
    State* state_ = nullptr;
};

// Writes bytes into a file through the seam (created or replaced); false on failure.
bool WriteBytes(const std::u16string& path, const std::string& bytes);
// Reads a whole file through the seam; false on failure.
bool ReadBytes(const std::u16string& path, std::string* bytes);

// True when the tests run under Wine rather than on Windows or the simulated machine. Rows where Wine is
// known to differ from Windows expect what Wine does there, and say so.
bool UnderWine();
// Copies the contract tests' child program (contract_child, built beside the running test) to path, a
// Windows path on the platform under test; false when it cannot be copied.
bool PlaceChildProgram(const std::u16string& path);
// Copies a program built beside the running test (its file name, such as "objects_child.exe") to path.
bool PlaceBuiltProgram(std::u16string_view fileName, const std::u16string& path);

// Places a resource library at path whose string table holds 7 "seven" and 1292 "Contract Product Name":
// on Windows the library contract_strings.dll built beside the running test, on the simulated machine
// its stand-in. False when it cannot be placed.
bool PlaceStringLibrary(const std::u16string& path);

// True when a file whose read-only attribute is set cannot be opened for writing. Windows and the
// simulated machine always enforce it; Wine run by root does not, since root may write any file.
bool ReadOnlyIsEnforced(const std::u16string& readOnlyFile);

}  // namespace contract
