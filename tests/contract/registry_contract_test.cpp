// What the programs rely on from the registry, the same on Windows and on the simulated machine: keys
// created and opened, text and number values written and read back, and keys deleted.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/constants.h"
#include "platform/platform.h"
#include "tests/contract/env.h"

namespace {

using namespace plat;

// Gives text in the form REG_SZ data has: two bytes for each unit and a terminator that counts in
// the size. "Ombra" becomes 12 bytes, an empty text 2. The vector starts as zeros and the copy
// leaves the last two alone, which makes the terminator.
std::vector<uint8_t> Text(const std::u16string& text) {
    std::vector<uint8_t> bytes((text.size() + 1) * 2, 0);
    std::memcpy(bytes.data(), text.data(), text.size() * 2);
    return bytes;
}

std::u16string Number(uint32_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

class RegistryContract : public contract::PlatformTest {
  protected:
    void SetUp() override {
        // The process id keeps runs at the same time apart, and the tick count helps when a later
        // run gets the same id.
        PlatformTest::SetUp();
        // A key of this run only, below the current user's software.
        base_ = u"Software\\dorvo-contract-" + Number(processes().GetCurrentProcessId()) + u"-" +
                Number(plat::clock().GetTickCount());
    }
    void TearDown() override {
        // The deepest key comes first, because a key that still has keys below it cannot be
        // deleted. Results are ignored: a test may not have made these keys, or may have deleted
        // them itself.
        for (const std::u16string& key : {base_ + u"\\parent\\child", base_ + u"\\parent", base_}) {
            registry().RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
        }
        PlatformTest::TearDown();
    }

    // Opens the key if it exists and creates it otherwise; disposition tells which. A failure is
    // recorded but does not end the test, so callers check for a null handle before they go on.
    // They also close the handle.
    Handle Create(Handle root, const std::u16string& path, uint32_t* disposition = nullptr) {
        Handle key = nullptr;
        EXPECT_EQ(registry().RegCreateKeyExW(root, path.c_str(), 0, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                             &key, disposition),
                  0);
        return key;
    }
    // Returns the error code instead of checking it, so that a test can also expect a write to
    // fail.
    static int32_t Set(Handle key, const char16_t* name, uint32_t type, const std::vector<uint8_t>& data) {
        return registry().RegSetValueExW(key, name, 0, type, data.data(), static_cast<uint32_t>(data.size()));
    }

    std::u16string base_;
};

TEST_F(RegistryContract, ValuesComeBackAsTheyWereWritten) {
    uint32_t disposition = 0;
    Handle key = Create(HKEY_CURRENT_USER, base_, &disposition);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    // A second handle to the same key. Closing it leaves the first one usable for the rest of the
    // test.
    Handle again = Create(HKEY_CURRENT_USER, base_, &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(registry().RegCloseKey(again), 0);

    const uint32_t size = 1464;
    std::vector<uint8_t> number(4);
    std::memcpy(number.data(), &size, 4);
    // The empty name stands for the key's default value. The binary data begins with a zero byte,
    // so it comes back whole only if its length is kept and no terminator is looked for.
    const struct {
        const char16_t* name;
        uint32_t type;
        std::vector<uint8_t> data;
    } values[] = {
        {u"DisplayName", REG_SZ, Text(u"Ombra Image Printer")},
        {u"UninstallString", REG_SZ, Text(u"\"C:\\Program Files\\dorvo40\\uninstall.exe\"")},
        {u"EstimatedSize", REG_DWORD, number},
        {u"", REG_SZ, Text(u"the default value")},
        {u"Raw", REG_BINARY, {0, 1, 0xFE, 0xFF}},
    };
    for (const auto& v : values) {
        ASSERT_EQ(Set(key, v.name, v.type, v.data), 0);
    }
    // Another write replaces the value.
    ASSERT_EQ(Set(key, u"DisplayName", REG_SZ, Text(u"Ombra")), 0);
    for (const auto& v : values) {
        SCOPED_TRACE(testing::PrintToString(std::u16string(v.name)));
        const std::vector<uint8_t> expected =
            std::u16string(v.name) == u"DisplayName" ? Text(u"Ombra") : v.data;
        uint32_t type = 0;
        uint32_t needed = 0;
        // Without a data buffer the call only reports the type and the size needed, and succeeds.
        ASSERT_EQ(registry().RegQueryValueExW(key, v.name, nullptr, &type, nullptr, &needed), 0);
        EXPECT_EQ(type, v.type);
        EXPECT_EQ(needed, expected.size());
        // The buffer has 8 bytes more than needed and room starts at that larger size, so the call
        // must set room to the true length. The resize then cuts off the filler before the
        // comparison.
        std::vector<uint8_t> data(needed + 8, 0xAB);
        uint32_t room = static_cast<uint32_t>(data.size());
        ASSERT_EQ(registry().RegQueryValueExW(key, v.name, nullptr, &type, data.data(), &room), 0);
        EXPECT_EQ(room, expected.size());
        data.resize(room);
        EXPECT_EQ(data, expected);
        // One byte too few gives an error, and the size is set to what is needed: for the 4 bytes
        // of Raw, 3 goes in and 4 comes out. No value in the table is empty, so the subtraction
        // cannot wrap.
        uint32_t small = needed - 1;
        EXPECT_EQ(registry().RegQueryValueExW(key, v.name, nullptr, &type, data.data(), &small),
                  ERROR_MORE_DATA);
        EXPECT_EQ(small, needed);
    }
    // Names are found in any letter case; a missing one is not.
    uint32_t needed = 0;
    EXPECT_EQ(registry().RegQueryValueExW(key, u"estimatedsize", nullptr, nullptr, nullptr, &needed), 0);
    EXPECT_EQ(needed, 4u);
    EXPECT_EQ(registry().RegQueryValueExW(key, u"Missing", nullptr, nullptr, nullptr, &needed),
              static_cast<int32_t>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(registry().RegCloseKey(key), 0);
}

TEST_F(RegistryContract, KeysAreDeletedFromTheBottomUp) {
    Handle child = Create(HKEY_CURRENT_USER, base_ + u"\\parent\\child");  // the keys above it are made too
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(Set(child, u"x", REG_SZ, Text(u"y")), 0);
    const std::u16string parent = base_ + u"\\parent";
    // Refused because child still exists below it.
    EXPECT_EQ(registry().RegDeleteKeyW(HKEY_CURRENT_USER, parent.c_str()),
              static_cast<int32_t>(ERROR_ACCESS_DENIED));
    // The value x inside the key and the handle still open on it do not prevent the deletion; only
    // keys below would.
    EXPECT_EQ(registry().RegDeleteKeyW(HKEY_CURRENT_USER, (parent + u"\\child").c_str()), 0);
    // The open handle of a deleted key is good for nothing more.
    EXPECT_EQ(Set(child, u"x", REG_SZ, Text(u"z")), static_cast<int32_t>(ERROR_KEY_DELETED));
    EXPECT_EQ(registry().RegCloseKey(child), 0);

    Handle opened = nullptr;
    EXPECT_EQ(
        registry().RegOpenKeyExW(HKEY_CURRENT_USER, (parent + u"\\CHILD").c_str(), 0, KEY_READ, &opened),
        static_cast<int32_t>(ERROR_FILE_NOT_FOUND));
    // Deleting a key a second time reports that it is missing, not success.
    EXPECT_EQ(registry().RegDeleteKeyW(HKEY_CURRENT_USER, (parent + u"\\child").c_str()),
              static_cast<int32_t>(ERROR_FILE_NOT_FOUND));
    // Through an open key of the parent's parent, in other letter case.
    Handle base = nullptr;
    ASSERT_EQ(registry().RegOpenKeyExW(HKEY_CURRENT_USER, base_.c_str(), 0, KEY_ALL_ACCESS, &base), 0);
    // The same key that was refused above can go now that child is gone.
    EXPECT_EQ(registry().RegDeleteKeyW(base, u"PARENT"), 0);
    EXPECT_EQ(registry().RegOpenKeyExW(HKEY_CURRENT_USER, parent.c_str(), 0, KEY_READ, &opened),
              static_cast<int32_t>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(registry().RegCloseKey(base), 0);
}

TEST_F(RegistryContract, TheListOfInstalledProgramsTakesAnEntry) {
    const std::u16string uninstall = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
    Handle list = Create(HKEY_LOCAL_MACHINE, uninstall);
    ASSERT_NE(list, nullptr);
    const std::u16string name = u"dorvo-contract-" + Number(processes().GetCurrentProcessId());
    // Created relative to the open list key, then opened below by its full path from the root,
    // which shows that both ways lead to the same key.
    Handle entry = Create(list, name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(Set(entry, u"DisplayName", REG_SZ, Text(u"Contract")), 0);
    EXPECT_EQ(registry().RegCloseKey(entry), 0);
    Handle opened = nullptr;
    ASSERT_EQ(registry().RegOpenKeyExW(HKEY_LOCAL_MACHINE, (uninstall + u"\\" + name).c_str(), 0, KEY_READ,
                                       &opened),
              0);
    EXPECT_EQ(registry().RegCloseKey(opened), 0);
    // This entry lies outside base_, so TearDown does not reach it and the test deletes it itself.
    // The list key stays, as other programs have their entries there.
    EXPECT_EQ(registry().RegDeleteKeyW(list, name.c_str()), 0);
    EXPECT_EQ(registry().RegCloseKey(list), 0);
}

}  // namespace
