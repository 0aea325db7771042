/*
 * Turns a record's numbers and long texts into the short strings the results rows show:
 * width-limited cuts, file sizes, call durations, count badges and file captions. Each function
 * works on its arguments alone.
 */
#include "app/RowTexts.h"

namespace quillmar::app {

namespace {
constexpr char16_t kFirstWideCode = 0x100;  // from here a character counts twice
constexpr std::int64_t kKiB = 1024, kMiB = kKiB * 1024;
constexpr std::int64_t kUnitStep = 1000;    // a unit is used from 1000 of the one below
}  // namespace

QString ShortenText(const QString& text, int n) {
    if (n <= 0 || text.size() <= n) return text;
    int width = 0;
    // Blanks and line breaks add no width. So eight Latin letters with n=5 reach only width 8 and
    // stay whole, while eight ideographs reach 10 at the fifth and give five plus "...".
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.unicode() >= kFirstWideCode) width += 2;
        else if (c != u'\r' && c != u'\n' && c != u' ') width += 1;
        if (width >= 2 * n) return text.left(i + 1) + QStringLiteral("...");
    }
    return text;
}

QString FormatFileSize(std::int64_t v) {
    if (v <= 0) return QStringLiteral("0 B");
    // Whole mebibytes are divided first, so any part below one MiB is dropped from the GB figure.
    if (v / kMiB >= kUnitStep) return QStringLiteral("%1 GB").arg(static_cast<double>(v / kMiB) / 1024.0, 0, 'f', 2);
    // With 1048576 bytes, 1024 KiB is not below 1000, so it falls through to "1.00 MB". With 1000
    // bytes, 0 KiB but at least 1000 bytes gives "0.98 KB".
    if (v / kKiB < kUnitStep) {
        if (v >= kUnitStep) return QStringLiteral("%1 KB").arg(static_cast<double>(v) / 1024.0, 0, 'f', 2);
        return QStringLiteral("%1 B").arg(v);
    }
    return QStringLiteral("%1 MB").arg(static_cast<double>(v / kKiB) / 1024.0, 0, 'f', 2);
}

QString CallDurationText(std::int64_t s, const DurationUnits& u) {
    if (s <= 0) return u.noAnswer;
    if (s < 60) return QString::number(s) + u.second;
    // The minutes shown are m - 60h. For 3725 s: h=1, m=62, r=5, so 1, 2 and 5 with the unit
    // words.
    const std::int64_t m = s / 60, r = s % 60, h = s / 3600;
    if (h > 0) return QString::number(h) + u.hour + QString::number(m - 60 * h) + u.minute + QString::number(r) + u.second;
    return QString::number(m) + u.minute + QString::number(r) + u.second;
}

QString CountBadge(std::size_t count, std::size_t deleted) {
    return deleted > 0 ? QStringLiteral("[%1(%2)]").arg(count).arg(deleted) : QStringLiteral("[%1]").arg(count);
}

QString FileCaption(const QString& name, std::int64_t bytes, int width, int height) {
    QString size;
    // These limits are strict and in binary units, so exactly 1024 bytes stays "1024 B", unlike
    // FormatFileSize.
    if (bytes > kMiB) size = QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / kMiB, 0, 'f', 2);
    else if (bytes > kKiB) size = QStringLiteral("%1 KB").arg(static_cast<double>(bytes) / kKiB, 0, 'f', 2);
    else size = QStringLiteral("%1 B").arg(bytes < 0 ? 0 : bytes);
    QString out = QStringLiteral("%1(%2)").arg(name, size);
    if (width > 0 && height > 0) out += QStringLiteral(" %1x%2").arg(width).arg(height);
    return out;
}

QString ShortName(const QString& name, int n) { return name.size() > n ? name.left(n) + QStringLiteral("...") : name; }

}  // namespace quillmar::app
