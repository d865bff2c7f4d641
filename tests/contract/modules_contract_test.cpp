// What the programs rely on from libraries loaded at run time and the Terminal Services calls reached
// through them, the same on Windows and on the simulated machine.
#include <gtest/gtest.h>

#include <string>

#include "platform/constants.h"
#include "platform/platform.h"
#include "tests/contract/env.h"

namespace {

using namespace plat;

class ModulesContract : public contract::PlatformTest {};

TEST_F(ModulesContract, TheSystemLibraryLoadsOnceAndNamesItsFunctions) {
    Handle kernel = modules().LoadLibraryW(u"kernel32.dll");
    ASSERT_NE(kernel, nullptr) << GetLastError();
    Handle again = modules().LoadLibraryW(u"KERNEL32");
    EXPECT_EQ(again, kernel);

    // Windows XP and later have it, and so do Wine and the default simulated machine.
    const ProcAddress console = modules().GetProcAddress(kernel, "WTSGetActiveConsoleSessionId");
    ASSERT_NE(console, nullptr) << GetLastError();
    EXPECT_NE(sessions().WTSGetActiveConsoleSessionId(console), 0xFFFFFFFFu);

    SetLastError(0);
    EXPECT_EQ(modules().GetProcAddress(kernel, "NoSuchFunctionAnywhere"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_TRUE(modules().FreeLibrary(again));
    EXPECT_TRUE(modules().FreeLibrary(kernel));
}

TEST_F(ModulesContract, WhatIsNoLibraryDoesNotLoad) {
    ASSERT_TRUE(contract::WriteBytes(Scratch(u"text.dll"), "this is not a library\r\n"));
    const struct {
        const char* what;
        std::u16string name;
        uint32_t error;
    } cases[] = {
        {"a missing library", u"dorvo-no-such-library.dll", ERROR_MOD_NOT_FOUND},
        {"a missing file", Scratch(u"missing.dll"), ERROR_MOD_NOT_FOUND},
        {"a text file", Scratch(u"text.dll"), ERROR_BAD_EXE_FORMAT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetLastError(0);
        EXPECT_EQ(modules().LoadLibraryW(c.name.c_str()), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(ModulesContract, StringsComeFromTheLibrarysStringTable) {
    const std::u16string path = Scratch(u"strings.dll");
    ASSERT_TRUE(contract::PlaceStringLibrary(path)) << GetLastError();
    Handle library = modules().LoadLibraryW(path.c_str());
    ASSERT_NE(library, nullptr) << GetLastError();
    const struct {
        uint32_t id;
        int size;
        int length;
        std::u16string text;
    } cases[] = {
        {1292, 260, 21, u"Contract Product Name"},
        {1292, 5, 4, u"Cont"},  // cut to the size, terminated
        {7, 260, 5, u"seven"},
        {4711, 260, 0, u""},  // no such string
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        char16_t buffer[260] = {};
        EXPECT_EQ(modules().LoadStringW(library, c.id, buffer, c.size), c.length);
        EXPECT_EQ(std::u16string(buffer), c.text);
    }
    EXPECT_TRUE(modules().FreeLibrary(library));
}

TEST_F(ModulesContract, TheSessionsAreListedAndTheirBlocksFreed) {
    Handle library = modules().LoadLibraryW(u"wtsapi32.dll");
    ASSERT_NE(library, nullptr) << GetLastError();
    const ProcAddress enumerate = modules().GetProcAddress(library, "WTSEnumerateSessionsW");
    const ProcAddress free = modules().GetProcAddress(library, "WTSFreeMemory");
    ASSERT_NE(enumerate, nullptr);
    ASSERT_NE(free, nullptr);
    // Wine lists no session at all; Windows and the simulated machine list at least the console's.
    WTS_SESSION_INFOW* listed = nullptr;
    uint32_t count = 12345;
    ASSERT_TRUE(sessions().WTSEnumerateSessionsW(enumerate, WTS_CURRENT_SERVER_HANDLE, 0, 1, &listed, &count))
        << GetLastError();
    EXPECT_LT(count, 12345u);
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_NE(listed[i].pWinStationName, nullptr);
    }
    sessions().WTSFreeMemory(free, listed);
    EXPECT_TRUE(modules().FreeLibrary(library));
}

}  // namespace
