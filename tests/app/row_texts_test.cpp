// The texts of the results rows: cut names, sizes, call durations, badges, captions.
#include "app/RowTexts.h"

#include <gtest/gtest.h>

using namespace quillmar::app;

// The cases expect a cut once the counted width reaches twice n (10 here), with an ideograph
// counting two, a letter one and a blank nothing, and "..." added only when something is dropped.
TEST(RowTexts, ShortenTextCutsByWidth) {
    struct Case {
        QString text;
        int n;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("一二三四"), 5, QStringLiteral("一二三四")},            // short enough: kept
        {QStringLiteral("一二三四五六七八"), 5, QStringLiteral("一二三四五...")},  // width 10 reached at the fifth
        {QStringLiteral("abcdefghijklmnop"), 5, QStringLiteral("abcdefghij...")},
        {QStringLiteral("abcdefg"), 5, QStringLiteral("abcdefg")},                // width 7 < 10: kept whole
        {QStringLiteral("a b c d e f g h i j k"), 5, QStringLiteral("a b c d e f g h i j...")},  // blanks are free
        {QString(), 5, QString()},
    };
    for (const Case& c : cases) EXPECT_EQ(ShortenText(c.text, c.n), c.expected) << c.text.toStdString();
}

// Each step divides by 1024, but the unit changes once the value would reach 1000. So 1000 bytes
// shows as 1000/1024 = 0.98 KB, while 1023999 bytes stays at 1000.00 KB because it is below 1024 ×
// 1000.
TEST(RowTexts, FileSizesChangeUnitAtAThousand) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {-5, "0 B"},          {0, "0 B"},          {999, "999 B"},       {1000, "0.98 KB"},
        {1023999, "1000.00 KB"}, {1048576, "1.00 MB"}, {1048576000, "0.98 GB"}, {1073741824, "1.00 GB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(FormatFileSize(bytes), QString::fromLatin1(text)) << bytes;
}

// Leading zero units are dropped, so 61 gives "1m1s" and 3725 = 3600 + 120 + 5 gives "1h2m5s";
// zero gives the "none" text alone.
TEST(RowTexts, CallDurations) {
    const DurationUnits u{QStringLiteral("none"), QStringLiteral("h"), QStringLiteral("m"), QStringLiteral("s")};
    EXPECT_EQ(CallDurationText(0, u), "none");
    EXPECT_EQ(CallDurationText(59, u), "59s");
    EXPECT_EQ(CallDurationText(61, u), "1m1s");
    EXPECT_EQ(CallDurationText(3599, u), "59m59s");
    EXPECT_EQ(CallDurationText(3725, u), "1h2m5s");
}

TEST(RowTexts, BadgesAndFileCaptions) {
    EXPECT_EQ(CountBadge(5, 0), "[5]");
    EXPECT_EQ(CountBadge(5, 2), "[5(2)]");
    EXPECT_EQ(FileCaption(QStringLiteral("IMG_1.JPG"), 1572864, 4032, 3024), "IMG_1.JPG(1.50 MB) 4032x3024");
    EXPECT_EQ(FileCaption(QStringLiteral("a.m4a"), 2048, 0, 0), "a.m4a(2.00 KB)");
    // Unlike FormatFileSize, the caption shows 1024 bytes as "1024 B"; zero width and height leave
    // the dimensions out.
    EXPECT_EQ(FileCaption(QStringLiteral("b"), 1024, 0, 0), "b(1024 B)");
    // The first n characters are kept and "...", added, the extension dropped with the rest; a
    // name of exactly n characters stays whole.
    EXPECT_EQ(ShortName(QStringLiteral("IMG_0001.HEIC"), 7), "IMG_000...");
    EXPECT_EQ(ShortName(QStringLiteral("IMG.PNG"), 7), "IMG.PNG");
}
