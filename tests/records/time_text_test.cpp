#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "records/TimeText.h"

namespace {

// Local time is part of the rule; pin it so the texts are stable.
class TimeText : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        saved_ = tz ? tz : "";
        hadTz_ = tz != nullptr;
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        if (hadTz_) setenv("TZ", saved_.c_str(), 1); else unsetenv("TZ");
        tzset();
    }
    std::string saved_;
    bool hadTz_ = false;
};

TEST_F(TimeText, NormaliseTellsEpochsApart) {
    struct Case { int64_t value; double expected; } cases[] = {
        {0, 978307200.0},                          // 2001-01-01, not 1970
        {600000000, 1578307200.0},                 // seconds since 2001
        {INT64_C(600000000000000000), 1578307200.0},  // nanoseconds since 2001
        {1500000000, 1500000000.0},                // already Unix seconds (2017)
        {725846400, 725846400.0},                  // 1993-01-01: the first Unix year kept
        {725846399, 725846399.0 + 978307200.0},    // 1992-12-31 23:59:59: read as 2001-based
        {-31536000, 946771200.0},                  // before 2001 (2000-01-02), seconds
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(normaliseTime(c.value), c.expected) << c.value;
}

TEST_F(TimeText, FormatsBothFormsWithTheSameRule) {
    struct Case { int64_t value; int form; const char* expected; } cases[] = {
        {0, 0, "2001-01-01 00:00:00 "},
        {0, 1, "2001-01-01"},
        {600000000, 0, "2020-01-06 10:40:00 "},
        {INT64_C(600000000000000000), 0, "2020-01-06 10:40:00 "},
        {1500000000, 0, "2017-07-14 02:40:00 "},
        {1500000000, 1, "2017-07-14"},
        // Apple time before 2001 keeps its date instead of collapsing onto 2001-01-01.
        {-31622400, 1, "2000-01-01"},
        // A value with no calendar time gives no text.
        {INT64_MIN, 0, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatTimeTextA(c.value, c.form), c.expected) << c.value;
        std::string narrow = c.expected;
        EXPECT_EQ(FormatTimeText(c.value, c.form), std::wstring(narrow.begin(), narrow.end()));
    }
}

TEST_F(TimeText, FormattingANormalisedTimeGivesTheSameText) {
    for (int64_t v : {int64_t(0), int64_t(600000000), INT64_C(600000000000000000), int64_t(1500000000)})
        EXPECT_EQ(FormatTimeTextA(static_cast<int64_t>(normaliseTime(v)), 0), FormatTimeTextA(v, 0));
}

TEST_F(TimeText, UsesLocalTime) {
    setenv("TZ", "UTC-8", 1);  // POSIX sign: eight hours east
    tzset();
    EXPECT_EQ(FormatTimeTextA(0, 0), "2001-01-01 08:00:00 ");
}

}  // namespace
