#include "core/text/IsoDate.h"

#include <cstdio>

namespace korvane {

using namespace std::chrono;

Timestamp currentTimestamp()
{
    return floor<seconds>(system_clock::now());
}

std::string formatIsoDate(Timestamp timestamp)
{
    const auto day = floor<days>(timestamp);
    const year_month_day ymd{day};
    const hh_mm_ss hms{timestamp - day};
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()));
    return buffer;
}

std::optional<Timestamp> parseIsoDate(std::string_view text)
{
    // YYYY-MM-DDTHH:MM:SSZ, nothing more and nothing less.
    static constexpr std::string_view layout = "0000-00-00T00:00:00Z";
    if (text.size() != layout.size()) return std::nullopt;
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const bool digitExpected = layout[i] == '0';
        const bool isDigit = text[i] >= '0' && text[i] <= '9';
        if (digitExpected ? !isDigit : text[i] != layout[i]) return std::nullopt;
    }
    auto number = [&](std::size_t at, std::size_t count) {
        int value = 0;
        for (std::size_t i = at; i < at + count; ++i) value = value * 10 + (text[i] - '0');
        return value;
    };
    const year_month_day ymd{year{number(0, 4)}, month{static_cast<unsigned>(number(5, 2))},
                             day{static_cast<unsigned>(number(8, 2))}};
    const int hour = number(11, 2);
    const int minute = number(14, 2);
    const int second = number(17, 2);
    if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    return sys_days{ymd} + hours{hour} + minutes{minute} + seconds{second};
}

} // namespace korvane
