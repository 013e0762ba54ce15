#include "QuillmoorCore/SMC/SMCKeys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Bytes = std::vector<uint8_t>;
SMCCode code(const char (&text)[5]) { return SMCCode::literal(text); }

TEST(SMCCode, FromString) {
    auto flt = SMCCode::fromString("flt ");
    ASSERT_TRUE(flt);
    EXPECT_EQ(flt->value, 0x666C7420u);
    EXPECT_EQ(flt->description(), "flt ");
    for (const char* bad : {"flt", "fltxx", "F0\tg", "F0\x7Fg", "\xC3\xA9t"}) {
        EXPECT_FALSE(SMCCode::fromString(bad)) << bad;
    }
    EXPECT_TRUE(SMCCode::fromString("    "));
    EXPECT_EQ(SMCCode(0x41FF4243).description(), "A\xEF\xBF\xBD" "BC");
    EXPECT_EQ(SMCCode(0x41C3A942).description(), "A\xC3\xA9" "B");
    EXPECT_EQ(SMCCode(0x4142C3FF).description(), "AB\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(SMCParamBlock, Builders) {
    const Bytes info = SMCParamBlock::keyInfoInput(code("ACLC"));
    Bytes expected(80, 0);
    expected[0] = 0x43, expected[1] = 0x4C, expected[2] = 0x43, expected[3] = 0x41, expected[42] = 9;
    EXPECT_EQ(info, expected);

    auto read = SMCParamBlock::readInput(code("F0Tg"), {2, SMCValue::fpe2Type()});
    ASSERT_TRUE(read);
    EXPECT_EQ((*read)[28], 2);
    EXPECT_EQ((*read)[42], 5);
    EXPECT_EQ((*read)[32], 0);  // the type is never sent
    EXPECT_FALSE(SMCParamBlock::readInput(code("F0Tg"), {0, SMCValue::fpe2Type()}));
    EXPECT_FALSE(SMCParamBlock::readInput(code("F0Tg"), {33, SMCValue::fpe2Type()}));

    auto write = SMCParamBlock::writeInput(code("ACLC"), {1, SMCValue::uint8Type()}, {4});
    ASSERT_TRUE(write);
    EXPECT_EQ((*write)[48], 4);
    EXPECT_EQ((*write)[42], 6);
    EXPECT_EQ((*write)[28], 1);
    EXPECT_FALSE(SMCParamBlock::writeInput(code("ACLC"), {1, SMCValue::uint8Type()}, {4, 0}));
    EXPECT_FALSE(SMCParamBlock::writeInput(code("ACLC"), {33, SMCValue::uint8Type()}, Bytes(33, 1)));
}

TEST(SMCParamBlock, Decoders) {
    Bytes reply(80, 0);
    reply[28] = 1;
    reply[32] = 0x20, reply[33] = 0x38, reply[34] = 0x69, reply[35] = 0x75;
    EXPECT_EQ(SMCParamBlock::keyInfo(reply), (SMCKeyInfo{1, code("ui8 ")}));

    Bytes notFound = reply;
    notFound[40] = 0x84;
    EXPECT_FALSE(SMCParamBlock::keyInfo(notFound));
    EXPECT_EQ(SMCParamBlock::result(notFound), 0x84);
    EXPECT_FALSE(SMCParamBlock::keyInfo(Bytes(79, 0)));
    EXPECT_FALSE(SMCParamBlock::result(Bytes(81, 0)));
    Bytes sizeZero(80, 0);
    EXPECT_FALSE(SMCParamBlock::keyInfo(sizeZero));
    Bytes tooBig(80, 0);
    tooBig[28] = 33;
    EXPECT_FALSE(SMCParamBlock::keyInfo(tooBig));

    Bytes data(80, 0);
    data[48] = 0x0F, data[49] = 0xA0, data[50] = 0xEE;
    EXPECT_EQ(SMCParamBlock::value(data, {2, SMCValue::fpe2Type()}), (SMCValue{SMCValue::fpe2Type(), {0x0F, 0xA0}}));
    EXPECT_FALSE(SMCParamBlock::value(data, {0, SMCValue::fpe2Type()}));
    EXPECT_FALSE(SMCParamBlock::value(notFound, {1, SMCValue::uint8Type()}));
    EXPECT_EQ(SMCParamBlock::commandFromRaw(9), SMCParamBlock::Command::getKeyInfo);
    EXPECT_FALSE(SMCParamBlock::commandFromRaw(7));
}

TEST(SMCValue, Number) {
    struct Case {
        SMCValue value;
        std::optional<double> expected;
    };
    const Case cases[] = {
        {{SMCValue::fpe2Type(), {0x0F, 0xA0}}, 1000.0},
        {{SMCValue::uint16Type(), {0x0F, 0xA0}}, 4000.0},
        {{SMCValue::floatType(), {0x00, 0x00, 0xFA, 0x44}}, 2000.0},
        {{SMCValue::uint8Type(), {0x07}}, 7.0},
        {{SMCValue::uint32Type(), {0x00, 0x01, 0x00, 0x02}}, 65538.0},
        {{SMCValue::uint8Type(), {0x01, 0x02}}, std::nullopt},
        {{SMCValue::floatType(), {0x00, 0x00, 0xFA}}, std::nullopt},
        {{code("si8 "), {0x01}}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.number(), c.expected) << c.value.type.description();
}

TEST(SMCValue, Encode) {
    struct Case {
        double value;
        SMCCode type;
        int size;
        std::optional<Bytes> expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {1000.3, SMCValue::fpe2Type(), 2, Bytes{0x0F, 0xA1}},
        {16383.75, SMCValue::fpe2Type(), 2, Bytes{0xFF, 0xFF}},
        {16384.0, SMCValue::fpe2Type(), 2, std::nullopt},
        {2000.0, SMCValue::floatType(), 4, Bytes{0x00, 0x00, 0xFA, 0x44}},
        {255, SMCValue::uint8Type(), 1, Bytes{0xFF}},
        {256, SMCValue::uint8Type(), 1, std::nullopt},
        {1.5, SMCValue::uint8Type(), 1, std::nullopt},
        {-0.0, SMCValue::uint16Type(), 2, Bytes{0x00, 0x00}},
        {65535, SMCValue::uint16Type(), 2, Bytes{0xFF, 0xFF}},
        {65536, SMCValue::uint16Type(), 2, std::nullopt},
        {2.5, SMCValue::uint16Type(), 2, std::nullopt},
        {-1, SMCValue::floatType(), 4, std::nullopt},
        {nan, SMCValue::floatType(), 4, std::nullopt},
        {inf, SMCValue::fpe2Type(), 2, std::nullopt},
        {7, SMCValue::uint32Type(), 4, std::nullopt},
        {2000.0, SMCValue::fpe2Type(), 4, std::nullopt},
        {1, code("si8 "), 1, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SMCValue::encode(c.value, c.type, c.size), c.expected) << c.value << " " << c.type.description();
    }
}

TEST(HelperFanKeys, Keys) {
    EXPECT_EQ(HelperFanKeys::modes(2), (std::vector<SMCCode>{code("F2Md"), code("F2md")}));
    EXPECT_TRUE(HelperFanKeys::modes(10).empty());
    EXPECT_TRUE(HelperFanKeys::modes(-1).empty());
    EXPECT_FALSE(HelperFanKeys::target(10));
    EXPECT_EQ(HelperFanKeys::target(0), code("F0Tg"));
    EXPECT_EQ(HelperFanKeys::minimum(9), code("F9Mn"));
    EXPECT_EQ(HelperFanKeys::maximum(3), code("F3Mx"));
    EXPECT_EQ(HelperFanKeys::actual(1), code("F1Ac"));
    EXPECT_EQ(HelperFanKeys::count(), code("FNum"));
}

}  // namespace
