#pragma once
// Time values of phone databases: seconds since 1970, seconds since 2001-01-01 or
// nanoseconds since 2001-01-01, told apart by the calendar year they give.
#include <cstdint>
#include <string>

// Seconds between 1970-01-01 and 2001-01-01 (UTC).
inline constexpr double kAppleEpochOffset = 978307200.0;

// Seconds since 2001-01-01 (Core Data dates: Notes, WhatsApp) to seconds since 1970; 0
// (no date) stays 0. Such dates are converted when read: since 2024 their values are
// large enough to pass for Unix seconds of 1993, so they cannot be told apart later.
inline double appleSecondsToUnix(int64_t seconds) { return seconds ? static_cast<double>(seconds) + kAppleEpochOffset : 0.0; }

// A 64-bit time column to seconds since 1970: when the value read as Unix seconds gives a
// local year of 1993 or later it is kept; otherwise it counts from 2001-01-01 (divided by
// 10^9 first when it exceeds 4294967295) and 978307200 is added.
double normaliseTime(int64_t value);

// Date text of a time value, applying the same decision as normaliseTime, in local time.
// form 0: "YYYY-MM-DD hh:mm:ss " (with a trailing blank); form 1 (or any other): "YYYY-MM-DD".
// A value that has no local time gives the empty text.
std::wstring FormatTimeText(int64_t value, int form);
// The same text as UTF-8.
std::string FormatTimeTextA(int64_t value, int form);

// Date text of a time known to count seconds since 2001-01-01 (call, calendar and memo
// dates), whatever year the value would give read as Unix seconds (FormatTimeText would
// take 2024 and later for Unix times of 1993); 0 (no date) gives the empty text.
std::wstring FormatAppleTimeText(double appleSeconds, int form);
