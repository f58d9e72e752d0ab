#include "core/text/IsoDate.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using namespace std::chrono;

TEST(IsoDate, FormatsUtcWithWholeSecondsAndParsesBack)
{
    struct Case {
        Timestamp at;
        const char* text;
    };
    const Case cases[] = {
        {sys_days{2025y / March / 1} + 9h + 30min, "2025-03-01T09:30:00Z"},
        {Timestamp{}, "1970-01-01T00:00:00Z"},
        {sys_days{2024y / February / 29} + 23h + 59min + 59s, "2024-02-29T23:59:59Z"},
        {sys_days{1969y / December / 31} + 1s, "1969-12-31T00:00:01Z"},
        {sys_days{9999y / December / 31}, "9999-12-31T00:00:00Z"},
        {sys_days{0y / January / 1}, "0000-01-01T00:00:00Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatIsoDate(c.at), c.text);
        EXPECT_EQ(parseIsoDate(c.text), c.at) << c.text;
    }
}

TEST(IsoDate, ParseRefusesOtherFormsAndImpossibleFields)
{
    const char* cases[] = {
        "",
        "2025-02-30T00:00:00Z", // no such day
        "2023-02-29T00:00:00Z", // not a leap year
        "2025-04-31T00:00:00Z",
        "2025-13-01T00:00:00Z",
        "2025-00-10T00:00:00Z",
        "2025-01-00T00:00:00Z",
        "2025-01-01T24:00:00Z",
        "2025-01-01T10:60:00Z",
        "2025-01-01T10:00:60Z", // leap seconds are not written
        "2025-01-01T10:00:00",
        "2025-01-01T10:00:00z",
        "2025-01-01t10:00:00Z",
        "2025-01-01 10:00:00Z",
        "2025-01-01T10:00:00.5Z",
        "2025-01-01T10:00:00+00:00",
        "2025-01-01T10:00:00ZZ",
        " 2025-01-01T10:00:00Z",
        "2025-1-01T10:00:00Z0",
        "+025-01-01T10:00:00Z",
        "2025-01-01",
    };
    for (const char* text : cases) EXPECT_FALSE(parseIsoDate(text).has_value()) << '"' << text << '"';
}

TEST(IsoDate, CurrentTimestampIsNowInWholeSeconds)
{
    const auto before = floor<seconds>(system_clock::now());
    const Timestamp now = currentTimestamp();
    const auto after = system_clock::now();
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
    EXPECT_EQ(parseIsoDate(formatIsoDate(now)), now);
}

} // namespace
} // namespace korvane
