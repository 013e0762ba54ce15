/*
 * Checks that a number read from JSON either fits the requested type exactly or is refused, never
 * wrapped, rounded or clamped. The first test reads bare values through one helper as several
 * types; the second confirms that a stored record built on such numbers fails as a whole.
 */
#include "Quillmoor/Arming/Shared/StoredNumbers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "Quillmoor/Modules/SleepPower/StayOffWhenOpened/StayOffWhenOpened.h"

namespace {

// Text that does not parse and a value of the wrong type or range both come back as nullopt, since
// both throw a json exception.
template <class T>
std::optional<T> read(const char* text) {
    try {
        return storedNumber<T>(nlohmann::json::parse(text), "n");
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

TEST(StoredNumbers, AValueOutsideTheFieldsTypeReadsAsAWrongType) {
    struct Case {
        const char* text;
        std::optional<long long> asInt;
        std::optional<long long> asUInt32;
        std::optional<long long> asInt64;
    };
    // The rows sit on the type limits: 2147483648 is one past the largest int but fits uint32, and
    // 4294967296 is one past the largest uint32. A fraction of zero is accepted, so 2.0 reads as 2
    // while 2.5 is refused.
    const Case cases[] = {
        {"2", 2, 2, 2},
        {"-1", -1, std::nullopt, -1},
        {"2.0", 2, 2, 2},
        {"2.5", std::nullopt, std::nullopt, std::nullopt},
        {"1e300", std::nullopt, std::nullopt, std::nullopt},
        {"-1e300", std::nullopt, std::nullopt, std::nullopt},
        {"2147483648", std::nullopt, 2147483648LL, 2147483648LL},
        {"-2147483649", std::nullopt, std::nullopt, -2147483649LL},
        {"4294967296", std::nullopt, std::nullopt, 4294967296LL},
        {"9223372036854775808", std::nullopt, std::nullopt, std::nullopt},  // one past the largest int64
        {"9.3e18", std::nullopt, std::nullopt, std::nullopt},
        {"\"3\"", std::nullopt, std::nullopt, std::nullopt},
        {"true", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto i = read<int>(c.text);
        const auto u = read<std::uint32_t>(c.text);
        const auto l = read<std::int64_t>(c.text);
        EXPECT_EQ(i ? std::optional<long long>(*i) : std::nullopt, c.asInt);
        EXPECT_EQ(u ? std::optional<long long>(*u) : std::nullopt, c.asUInt32);
        EXPECT_EQ(l ? std::optional<long long>(*l) : std::nullopt, c.asInt64);
    }
    EXPECT_EQ(read<float>("0.25"), 0.25f);
    // Finite as a double but beyond the range of float, so it is refused too.
    EXPECT_EQ(read<float>("1e300"), std::nullopt);
}

// 4294967297 is 2^32 + 1, which would pass as 1 if cut to 32 bits. A bad "applied" also rejects
// the record instead of counting as absent.
TEST(StoredNumbers, AStayOffWhenOpenedEntryWithANumberOutOfRangeIsUnreadable) {
    for (const char* text : {R"({"requested":1e300,"confirmed":true})", R"({"requested":1,"confirmed":true,"applied":-1e300})",
                             R"({"requested":4294967297,"confirmed":true})"}) {
        EXPECT_THROW((void)nlohmann::json::parse(text).get<StayOffWhenOpenedRecord>(), nlohmann::json::exception) << text;
    }
    const auto fine = nlohmann::json::parse(R"({"requested":2,"confirmed":true,"applied":1})").get<StayOffWhenOpenedRecord>();
    EXPECT_EQ(fine.requested, 2);
    EXPECT_EQ(fine.applied, std::optional<int>(1));
}

}  // namespace
