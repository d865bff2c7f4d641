// What the programs rely on from starting processes, waiting for them and the process status calls, the
// same on Windows and on the simulated machine. The child is contract_child, built for the platform under
// test and copied into the scratch folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/constants.h"
#include "platform/platform.h"
#include "tests/contract/env.h"

namespace {

using namespace plat;
using contract::ReadBytes;

std::u16string Lower(std::u16string text) {
    for (char16_t& c : text) {
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c - u'A' + u'a');
        }
    }
    return text;
}

std::vector<uint32_t> RunningProcessIds() {
    std::vector<uint32_t> ids(4096);
    uint32_t bytes = 0;
    EXPECT_TRUE(
        processes().EnumProcesses(ids.data(), static_cast<uint32_t>(ids.size() * sizeof(uint32_t)), &bytes));
    ids.resize(bytes / sizeof(uint32_t));
    return ids;
}

bool IsRunning(uint32_t pid) {
    const std::vector<uint32_t> ids = RunningProcessIds();
    return std::find(ids.begin(), ids.end(), pid) != ids.end();
}

class ProcessesContract : public contract::PlatformTest {
  protected:
    void SetUp() override {
        PlatformTest::SetUp();
        child_ = Scratch(u"child.exe");
        ASSERT_TRUE(contract::PlaceChildProgram(child_)) << GetLastError();
    }

    // Starts a command line as util_StartProgram does (uninstall's copy inherits handles); the process and
    // thread handles go into info.
    bool Start(std::u16string commandLine, PROCESS_INFORMATION* info, bool inheritHandles = false) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        *info = PROCESS_INFORMATION{};
        return processes().CreateProcessW(nullptr, commandLine.data(), inheritHandles, 0, nullptr, &startup,
                                          info);
    }
    // Starts the child with these arguments.
    void StartChild(const std::u16string& arguments, PROCESS_INFORMATION* info, bool inheritHandles = false) {
        ASSERT_TRUE(Start(u"\"" + child_ + u"\" " + arguments, info, inheritHandles)) << GetLastError();
        ASSERT_NE(info->hProcess, nullptr);
        ASSERT_NE(info->dwProcessId, 0u);
    }
    // Waits for the process to end and gives its exit code.
    uint32_t ExitCodeOf(const PROCESS_INFORMATION& info) {
        EXPECT_EQ(processes().WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
        uint32_t code = 12345;
        EXPECT_TRUE(processes().GetExitCodeProcess(info.hProcess, &code)) << GetLastError();
        return code;
    }
    // Ends a running process as install_TerminateProcesses does.
    void Terminate(uint32_t processId, uint32_t exitCode) {
        Handle terminate = processes().OpenProcess(PROCESS_TERMINATE, false, processId);
        ASSERT_NE(terminate, nullptr) << GetLastError();
        EXPECT_TRUE(processes().TerminateProcess(terminate, exitCode)) << GetLastError();
        EXPECT_TRUE(processes().CloseHandle(terminate));
    }
    void Close(const PROCESS_INFORMATION& info) {
        EXPECT_TRUE(processes().CloseHandle(info.hThread));
        EXPECT_TRUE(processes().CloseHandle(info.hProcess));
    }

    std::u16string child_;
};

TEST_F(ProcessesContract, AStartedProgramEndsWithItsExitCode) {
    // Exit codes the simulated machine can pass: host processes keep 8 bits.
    for (const uint32_t code : {0u, 7u, 255u}) {
        SCOPED_TRACE(code);
        PROCESS_INFORMATION info;
        const std::string number = std::to_string(code);
        StartChild(u"exit " + std::u16string(number.begin(), number.end()), &info);
        EXPECT_EQ(ExitCodeOf(info), code);
        // Waiting again on an ended process returns at once.
        EXPECT_EQ(processes().WaitForSingleObject(info.hProcess, 0), WAIT_OBJECT_0);
        Close(info);
    }
}

TEST_F(ProcessesContract, TheProgramGetsItsCommandLineSplitIntoArguments) {
    PROCESS_INFORMATION info;
    const std::u16string report = Scratch(u"report.txt");
    StartChild(u"report \"" + report + u"\" plain \"two words\" say\\\"hi\\\" \"\"", &info);
    EXPECT_EQ(ExitCodeOf(info), 0u);
    Close(info);
    std::string lines;
    ASSERT_TRUE(ReadBytes(report, &lines));
    size_t arguments = 0;  // after the path, the session and the account
    for (int line = 0; line < 3 && arguments != std::string::npos; ++line) {
        arguments = lines.find('\n', arguments);
        arguments = arguments == std::string::npos ? arguments : arguments + 1;
    }
    ASSERT_NE(arguments, std::string::npos) << lines;
    EXPECT_EQ(lines.substr(arguments), "plain\ntwo words\nsay\"hi\"\n\n");
}

TEST_F(ProcessesContract, AnUnquotedPathWithBlanksRunsTheFirstProgramItsWordsName) {
    // Unquoted, "C:\...\my child.exe" is tried as "C:\...\my" (with ".exe") first.
    const std::u16string spaced = Scratch(u"my child.exe");
    ASSERT_TRUE(contract::PlaceChildProgram(spaced));
    const std::u16string report = Scratch(u"ran.txt");
    auto programThatRan = [&](const std::u16string& commandLine) {
        PROCESS_INFORMATION info;
        EXPECT_TRUE(Start(commandLine + u" report \"" + report + u"\"", &info)) << GetLastError();
        EXPECT_EQ(ExitCodeOf(info), 0u);
        Close(info);
        std::string lines;
        EXPECT_TRUE(ReadBytes(report, &lines));
        std::u16string path(lines.begin(), lines.begin() + static_cast<long>(lines.find('\n')));
        return Lower(path.substr(path.find_last_of(u'\\') + 1));
    };
    EXPECT_EQ(programThatRan(spaced), u"my child.exe");  // the only program that the words name
    ASSERT_TRUE(contract::PlaceChildProgram(Scratch(u"my.exe")));
    EXPECT_EQ(programThatRan(spaced), u"my.exe");  // "my" names a program now
    EXPECT_EQ(programThatRan(u"\"" + spaced + u"\""), u"my child.exe");
}

TEST_F(ProcessesContract, WhatCannotBeStartedFailsWithTheSystemsError) {
    ASSERT_TRUE(contract::WriteBytes(Scratch(u"text.exe"), "this is not a program\r\n"));
    const struct {
        const char* what;
        std::u16string commandLine;
        uint32_t error;
    } cases[] = {
        {"a missing program", u"\"" + Scratch(u"missing.exe") + u"\" x", ERROR_FILE_NOT_FOUND},
        {"a text file", u"\"" + Scratch(u"text.exe") + u"\" x", ERROR_BAD_EXE_FORMAT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PROCESS_INFORMATION info;
        SetLastError(0);
        EXPECT_FALSE(Start(c.commandLine, &info));
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST_F(ProcessesContract, ARunningProgramIsListedNamedAndTerminated) {
    PROCESS_INFORMATION info;
    StartChild(u"wait", &info);
    uint32_t code = 0;
    EXPECT_TRUE(processes().GetExitCodeProcess(info.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(processes().WaitForSingleObject(info.hProcess, 0), WAIT_TIMEOUT);
    EXPECT_EQ(processes().WaitForSingleObject(info.hProcess, 200), WAIT_TIMEOUT);
    EXPECT_TRUE(IsRunning(info.dwProcessId));

    // Its executable's name, as install_TerminateProcesses reads it.
    Handle query =
        processes().OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, false, info.dwProcessId);
    ASSERT_NE(query, nullptr) << GetLastError();
    Handle modules[1] = {};
    uint32_t needed = 0;
    ASSERT_TRUE(processes().EnumProcessModules(query, modules, sizeof modules, &needed)) << GetLastError();
    EXPECT_GE(needed, sizeof(Handle));
    char16_t name[260] = {};
    EXPECT_EQ(processes().GetModuleBaseNameW(query, modules[0], name, 260), 9u);
    EXPECT_EQ(Lower(name), u"child.exe");
    // Cut to the size, the name's beginning is copied and its length returned. How it ends differs:
    // Windows may leave the units unterminated, Wine 8 writes a terminator one unit beyond the size, and
    // the simulated machine keeps the terminator within the size. Callers give one unit less than their
    // buffer and terminate at the result.
    char16_t cut[8] = {u'#', u'#', u'#', u'#', u'#', u'#', u'#', 0};
    const uint32_t copied = processes().GetModuleBaseNameW(query, modules[0], cut, 4);
    EXPECT_TRUE(copied == 3 || copied == 4) << copied;
    EXPECT_EQ(Lower(std::u16string(cut, copied)), std::u16string(u"chil").substr(0, copied));
    // That handle may not end it.
    SetLastError(0);
    EXPECT_FALSE(processes().TerminateProcess(query, 1));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(processes().CloseHandle(query));

    Terminate(info.dwProcessId, 3);
    EXPECT_EQ(ExitCodeOf(info), 3u);
    Close(info);
    EXPECT_FALSE(IsRunning(info.dwProcessId));
}

TEST_F(ProcessesContract, TheOwnProcessOpensAndOnlyExistingProcessesDo) {
    const uint32_t self = processes().GetCurrentProcessId();
    EXPECT_TRUE(IsRunning(self));
    Handle own = processes().OpenProcess(SYNCHRONIZE, true, self);
    ASSERT_NE(own, nullptr) << GetLastError();
    EXPECT_EQ(processes().WaitForSingleObject(own, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(processes().CloseHandle(own));

    SetLastError(0);
    EXPECT_EQ(processes().OpenProcess(SYNCHRONIZE, false, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// The uninstaller's copy waits for the first instance through the handle it inherited, whose value its
// command line carries: the child waits while the process runs, and ends once it has been ended.
TEST_F(ProcessesContract, AnInheritableProcessHandleReachesAChildUnderItsValue) {
    PROCESS_INFORMATION waiting;
    StartChild(u"wait", &waiting);
    Handle handle = processes().OpenProcess(SYNCHRONIZE, true, waiting.dwProcessId);
    ASSERT_NE(handle, nullptr) << GetLastError();
    const std::string value = std::to_string(reinterpret_cast<uintptr_t>(handle));
    PROCESS_INFORMATION waiter;
    StartChild(u"waitfor " + std::u16string(value.begin(), value.end()), &waiter, true);
    EXPECT_EQ(processes().WaitForSingleObject(waiter.hProcess, 300), WAIT_TIMEOUT);

    Terminate(waiting.dwProcessId, 0);
    EXPECT_EQ(ExitCodeOf(waiter), 0u);
    Close(waiter);
    EXPECT_TRUE(processes().CloseHandle(handle));
    ExitCodeOf(waiting);
    Close(waiting);
}

// The uninstaller started from the install folder cannot delete its own executable.
TEST_F(ProcessesContract, ARunningProgramsExecutableIsReadButNeitherDeletedNorWrittenOver) {
    PROCESS_INFORMATION info;
    StartChild(u"wait", &info);
    const std::u16string copy = Scratch(u"copy.exe");
    EXPECT_TRUE(files().CopyFileW(child_.c_str(), copy.c_str(), false)) << GetLastError();
    SetLastError(0);
    EXPECT_FALSE(files().DeleteFileW(child_.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    SetLastError(0);
    EXPECT_FALSE(files().CopyFileW(copy.c_str(), child_.c_str(), false));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);

    Terminate(info.dwProcessId, 0);
    ExitCodeOf(info);
    Close(info);
    EXPECT_TRUE(files().DeleteFileW(child_.c_str())) << GetLastError();
}

TEST_F(ProcessesContract, TheListFillsTheRoomItIsGiven) {
    const std::vector<uint32_t> all = RunningProcessIds();
    ASSERT_GE(all.size(), 1u);
    uint32_t one[1] = {};
    uint32_t bytes = 0;
    ASSERT_TRUE(processes().EnumProcesses(one, sizeof one, &bytes));
    EXPECT_EQ(bytes, sizeof one);
}

}  // namespace
