/*
 * Formats and parses HTTP dates in the fixed 29-character form, always in GMT, with whole seconds.
 */
#include "http/dates.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace http {

namespace {

using namespace std::chrono;

constexpr std::array<std::string_view, 7> dayNames = {"Sun", "Mon", "Tue", "Wed",
                                                      "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> monthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The decimal number in text[at, at + width); -1 unless every character is a digit.
int digits(std::string_view text, std::size_t at, std::size_t width) {
    // Callers pass widths of 2 or 4, so n stays far below int's range.
    int n = 0;
    for (char c : text.substr(at, width)) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

}  // namespace

std::string httpDate(Seconds t) {
    // floor, not truncation, keeps the time of day non-negative for instants before 1970.
    const auto day = floor<days>(t);
    const year_month_day date{day};
    const hh_mm_ss time{t - day};
    return fmt::format("{}, {:02} {} {:04} {:02}:{:02}:{:02} GMT",
                       dayNames[weekday{day}.c_encoding()], unsigned(date.day()),
                       monthNames[unsigned(date.month()) - 1], int(date.year()),
                       time.hours().count(), time.minutes().count(), time.seconds().count());
}

std::optional<Seconds> parseHttpDate(std::string_view text) {
    // "Sun, 06 Nov 1994 08:49:37 GMT"
    if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' ||
        text[16] != ' ' || text[19] != ':' || text[22] != ':' || text.substr(25) != " GMT")
        return std::nullopt;
    // The day name must be one of the seven, but it is not checked against the date.
    if (std::ranges::find(dayNames, text.substr(0, 3)) == dayNames.end()) return std::nullopt;
    const auto month = std::ranges::find(monthNames, text.substr(8, 3));
    const int d = digits(text, 5, 2), y = digits(text, 12, 4);
    const int h = digits(text, 17, 2), m = digits(text, 20, 2), s = digits(text, 23, 2);
    // The day of month is range-checked later by date.ok().
    if (month == monthNames.end() || d < 0 || y < 0 || h < 0 || h > 23 || m < 0 || m > 59 ||
        s < 0 || s > 60)
        return std::nullopt;
    const year_month_day date{year{y}, std::chrono::month(unsigned(month - monthNames.begin()) + 1),
                              day(unsigned(d))};
    // Rejects dates that do not exist, such as "31 Feb".
    if (!date.ok()) return std::nullopt;
    // A leap second is clamped: "23:59:60" gives 23:59:59 of the same day.
    return sys_days(date) + hours(h) + minutes(m) + seconds(std::min(s, 59));
}

}  // namespace http
