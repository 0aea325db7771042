/*
 * Turns time columns into seconds since 1970 and into local date text. toUnixSeconds holds the one
 * decision between Unix and 2001-based values, and both normaliseTime and FormatTimeTextA go
 * through it. FormatTimeText widens that text, while FormatAppleTimeText skips the decision by
 * adding the 2001 offset itself.
 */
#include "records/TimeText.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {
bool toLocal(int64_t seconds, std::tm& out) {
    // Values outside this range are refused before the cast to time_t and the local-time call.
    if (seconds < INT64_C(-67767976233316800) || seconds > INT64_C(67767976233316800)) return false;
    std::time_t t = static_cast<std::time_t>(seconds);
#ifdef _WIN32
    return localtime_s(&out, &t) == 0;
#else
    return localtime_r(&t, &out) != nullptr;
#endif
}

// Seconds since 1970 for a time column that may count from 1970 or from 2001 (in seconds
// or nanoseconds).
double toUnixSeconds(int64_t value) {
    std::tm tm{};
    // A value with no local time, or with a local year before 1993, is taken to count from 2001.
    if (toLocal(value, tm) && tm.tm_year + 1900 >= 1993) return static_cast<double>(value);
    double t = static_cast<double>(value);
    if (t > 4294967295.0) t /= 1000000000.0;
    return t + kAppleEpochOffset;
}
}  // namespace

double normaliseTime(int64_t value) { return toUnixSeconds(value); }

std::string FormatTimeTextA(int64_t value, int form) {
    double seconds = std::floor(toUnixSeconds(value));
    std::tm tm{};
    if (!(seconds > -9.2e18 && seconds < 9.2e18) || !toLocal(static_cast<int64_t>(seconds), tm))
        return {};
    char buf[64];
    if (form == 0)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d ", tm.tm_year + 1900,
                      tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

std::wstring FormatTimeText(int64_t value, int form) {
    std::string text = FormatTimeTextA(value, form);
    // Widening byte by byte is exact because the formatted text holds only ASCII digits, dashes,
    // colons and a blank.
    return std::wstring(text.begin(), text.end());
}

std::wstring FormatAppleTimeText(double appleSeconds, int form) {
    if (appleSeconds == 0 || !(appleSeconds > -9e18 && appleSeconds < 9e18)) return {};
    return FormatTimeText(static_cast<int64_t>(std::floor(appleSeconds + kAppleEpochOffset)), form);
}
