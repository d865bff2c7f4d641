// The listings of dorvocfg, in-process: where the examples pause.
#include "cfg/cfg_output.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/cfg/cfg_machine.h"

namespace {

class CfgOutputTest : public cfgtest::CfgMachineTest {};

TEST_F(CfgOutputTest, TheExamplesPauseOnceRightAfterThePromptOfTheSixth) {
    std::ifstream file(std::string(CFG_TEST_DATA) + "/examples.txt", std::ios::binary);
    std::ostringstream expected;
    expected << file.rdbuf();
    const std::string prompt = "Press any key to continue";
    const size_t at = expected.str().find(prompt);
    ASSERT_NE(at, std::string::npos);

    cfg_PrintExamples();

    EXPECT_EQ(console.output, expected.str());
    ASSERT_EQ(console.outputAtKeys.size(), 1u) << "one pause";
    EXPECT_EQ(console.outputAtKeys[0], expected.str().substr(0, at + prompt.size()));
}

}  // namespace
