#include "common/util_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "common/util_text.h"

namespace {

constexpr float kLargest = std::numeric_limits<float>::max();

TEST(ParseReal, ReadsTheLongestDecimalNumberAtTheStart) {
    struct Case {
        std::string text;
        float expected;
    };
    const Case cases[] = {
        {"1.5", 1.5f},
        {" \t\r\n+2.25xyz", 2.25f},
        {"-0.25", -0.25f},
        {".5", 0.5f},
        {"5.", 5.0f},
        {"00012.5000", 12.5f},
        {"2.5e1", 25.0f},
        {"2.5E+1", 25.0f},
        {"25e-1", 2.5f},
        {"1e-40", 1e-40f},  // a subnormal float
        {"3.4028234e38", kLargest},
        // An exponent without digits is not part of the number; nor is anything after a comma.
        {"3e", 3.0f},
        {"3e+", 3.0f},
        {"3E-x", 3.0f},
        {"1,5", 1.0f},
        {"7 8", 7.0f},
        // No digits: 0. Hexadecimal numbers and the names of special values are not read.
        {"", 0.0f},
        {"abc", 0.0f},
        {"-", 0.0f},
        {".", 0.0f},
        {"+.e5", 0.0f},
        {"- 1", 0.0f},
        {"0x10", 0.0f},
        {"inf", 0.0f},
        {"-infinity", 0.0f},
        {"nan", 0.0f},
        {"\xe9"
         "1",
         0.0f},
        // Beyond the float range: the largest float of the sign, whether or not a double holds the number.
        {"1e39", kLargest},
        {"-1e39", -kLargest},
        {"340282356779733661637539395458142568448", kLargest},
        {"1e999", kLargest},
        {"-1e999", -kLargest},
        {"0.001e400", kLargest},
        {"1e99999999999999999999", kLargest},
        // Too small for a float: 0 of the sign.
        {"1e-50", 0.0f},
        {"-1e-999", -0.0f},
        {"1000e-330", 0.0f},
        {"0e999999", 0.0f},
        {"-0", -0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        const float real = util_ParseReal(c.text.c_str());
        EXPECT_EQ(real, c.expected);
        EXPECT_EQ(std::signbit(real), std::signbit(c.expected)) << "sign";
    }
    EXPECT_EQ(util_ParseReal(nullptr), 0.0f);
}

TEST(ParseReal, TheLargestFloatSurvivesTwoDecimalsAndReadingBack) {
    for (const char* text : {"1e39", "-1e39", "1e999"}) {
        SCOPED_TRACE(text);
        const float real = util_ParseReal(text);
        char written[UTIL_TEXT_CAPACITY];
        ASSERT_EQ(util_FormatStringA(written, sizeof written, "%4.2f", real), UTIL_S_OK);
        EXPECT_EQ(std::string(written).find_first_not_of("-0123456789."), std::string::npos) << written;
        EXPECT_EQ(util_ParseReal(written), real) << written;
    }
}

}  // namespace
