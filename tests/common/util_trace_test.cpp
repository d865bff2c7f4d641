/*
 * Checks what util_Trace and util_TraceW return and what text they send to the debugger output.
 * The tests call them with a printf-like format, then read the simulated machine's debug.log back
 * through DebugTexts, so a result is judged by the lines that arrived there. True goes with a text
 * that arrived whole. False goes with one that was cut, could not be rendered to its end, or had
 * no format.
 */
#include "common/util_trace.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/sim_machine_test.h"

namespace {

class TraceTest : public testsupport::SimMachineTest {
  protected:
    // The texts of the machine's debugger output, one per call, without the viewer's process prefix.
    std::vector<std::string> DebugTexts() const {
        std::ifstream log(machineFolder() + "/debug.log", std::ios::binary);
        std::vector<std::string> texts;
        std::string line;
        while (std::getline(log, line)) {
            // The first "] " ends the prefix, so a later one inside the text stays; a line without
            // it is kept whole.
            const size_t prefix = line.find("] ");
            texts.push_back(prefix == std::string::npos ? line : line.substr(prefix + 2));
        }
        return texts;
    }
};

struct TraceCase {
    bool wide;
    size_t length;  // of the text that the format renders
    bool result;
    size_t shown;  // characters that reach the debugger output
};

TEST_F(TraceTest, SendsTheFormattedTextWholeOrCut) {
    const std::vector<TraceCase> cases = {
        {false, 10, true, 10},          {false, 1500, true, 1500},  // beyond the first buffer of 1,024
        {false, 524288, true, 524288},                              // the largest buffer takes it whole
        {false, 600000, false, 524288}, {true, 10, true, 10},
        {true, 260, true, 260},         {true, 300, false, 260},
    };
    for (const TraceCase& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.wide ? "wide " : "narrow ") << c.length);
        // The log grows over the rounds, so the count before the call shows that exactly one entry
        // was added.
        const size_t before = DebugTexts().size();
        bool result = false;
        std::string expected;
        if (c.wide) {
            // One letter fewer than the length, since %d adds the digit 7: length 300 gives 299
            // letters and the 7, of which the first 260 are expected.
            std::u16string text(c.length - 1, u'w');
            result = util_TraceW(u"%s%d", text, 7);
            expected = (std::string(c.length - 1, 'w') + "7").substr(0, c.shown);
        } else {
            std::string text(c.length - 1, 'n');
            result = util_Trace("%s%d", text, 7);
            expected = (text + "7").substr(0, c.shown);
        }
        EXPECT_EQ(result, c.result);
        const std::vector<std::string> texts = DebugTexts();
        ASSERT_EQ(texts.size(), before + 1);
        EXPECT_EQ(texts.back().size(), expected.size());
        // A plain truth check keeps a mismatch of up to 524,288 characters out of the failure
        // message.
        EXPECT_TRUE(texts.back() == expected);
    }
}

TEST_F(TraceTest, KeepsTheTextAsWritten) {
    EXPECT_TRUE(util_Trace("DeletePrinter: GetLastError()=%d\n", 3001));
    EXPECT_TRUE(util_TraceW(u"command_line=%s", u"\"C:\\Program Files\\dorvo40\\termid.exe\" é"));
    EXPECT_TRUE(util_Trace("ansi %s", "\xE9"));
    // The line break that ends the first format gives no extra entry, and the narrow byte 0xE9
    // comes back as the same é that the wide call sends.
    EXPECT_EQ(DebugTexts(), (std::vector<std::string>{
                                "DeletePrinter: GetLastError()=3001",
                                "command_line=\"C:\\Program Files\\dorvo40\\termid.exe\" é", "ansi é"}));
}

TEST_F(TraceTest, WithoutFormatNothingIsSent) {
    EXPECT_FALSE(util_Trace(nullptr));
    EXPECT_FALSE(util_TraceW(nullptr, 1));
    EXPECT_TRUE(DebugTexts().empty());
}

TEST_F(TraceTest, AFormatThatCannotBeRenderedIsSentAsFarAsItGoes) {
    // The string given for %d stops the rendering, yet the text before it is still sent.
    EXPECT_FALSE(util_Trace("code=%d", "text"));
    EXPECT_FALSE(util_TraceW(u"name=%s", 5));
    EXPECT_EQ(DebugTexts(), (std::vector<std::string>{"code=", "name="}));
}

}  // namespace
