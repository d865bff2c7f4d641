// The print server channel of the Windows build on the real system (run under Wine): the stand-in print
// server placed in the install folder is started on demand, answers a command, and is terminated by name.
#include <gtest/gtest.h>

#include <string>

#include "common/util_channel.h"
#include "common/util_os.h"
#include "common/util_path.h"
#include "common/util_text.h"
#include "install/install_processes.h"
#include "platform/constants.h"
#include "platform/platform.h"

namespace {

class ChannelOnWindows : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(plat::OpenDefault());
        char16_t module[260] = {};
        ASSERT_NE(plat::files().GetModuleFileNameW(nullptr, module, 260), 0u);
        char16_t source[260] = {};
        util_FolderOfPath(module, source);
        ASSERT_EQ(util_AppendString(source, 260, u"\\dorvosrv.exe"), UTIL_S_OK);
        ASSERT_EQ(util_InstallFilePath(u"dorvosrv.exe", server_), 0u);
        ASSERT_TRUE(util_CreateFolderPath(server_, true));
        ASSERT_TRUE(plat::files().CopyFileW(source, server_, false)) << plat::GetLastError();
        printer_ =
            u"Channel Test " +
            std::u16string(1, static_cast<char16_t>(u'A' + plat::processes().GetCurrentProcessId() % 26));
    }
    void TearDown() override {
        install_TerminateProcesses();
        for (int i = 0; i < 100 && !plat::files().DeleteFileW(server_); ++i) {
            plat::clock().Sleep(50);  // until the terminated server has let go of its file
        }
    }

    char16_t server_[260] = {};
    std::u16string printer_;
};

TEST_F(ChannelOnWindows, AServerStartedOnDemandAnswersAndIsTerminated) {
    CommandRecord record{};
    record.command = COMMAND_START_SERVER;
    const std::string input = "wine";
    uint8_t output[6] = {};
    record.inputLength = 4;
    record.outputCapacity = 6;
    ASSERT_TRUE(util_SendCommandToServer(1, printer_.c_str(), &record, input.data(), output));
    EXPECT_TRUE(util_ServerRunning(printer_.c_str(), ONDEMAND_SESSION_ID));
    EXPECT_EQ(record.result1, COMMAND_START_SERVER);
    EXPECT_EQ(record.result2, 4u);
    EXPECT_EQ(record.result3, static_cast<uint32_t>('w' + 'i' + 'n' + 'e'));
    for (size_t i = 0; i < sizeof output; ++i) {
        EXPECT_EQ(output[i], static_cast<uint8_t>(input[i % 4] ^ 0x5A)) << i;
    }

    install_TerminateProcesses();
    bool ended = false;
    for (int i = 0; i < 100 && !ended; ++i) {
        ended = !util_ServerRunning(printer_.c_str(), ONDEMAND_SESSION_ID);
        if (!ended) {
            plat::clock().Sleep(50);  // the terminated process's objects go with it
        }
    }
    EXPECT_TRUE(ended);
}

}  // namespace
