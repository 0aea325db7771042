#pragma once
// How the rows of the results page write a record's numbers and long texts: texts cut to
// a width (an ideograph counts twice a Latin letter), file sizes, call durations, the
// message badge of a conversation and the caption of a file preview.
//
//   ShortenText(L"一二三四五六七八", 5)  == "一二三四五..."
//   FormatFileSize(1048576)            == "1.00 MB"
//   CallDurationText(3725, units)      == "1h 2min 5s" (with the language's unit words)
#include <QString>

#include <cstdint>

namespace quillmar::app {

// A text of more than n characters cut where its width reaches 2n (2 per character from
// U+0100 on, 0 for blanks and line breaks, 1 otherwise), followed by "..."; a shorter one
// is kept as it is.
QString ShortenText(const QString& text, int n);

// "999 B", "0.98 KB", "1.00 MB", "0.98 GB": two decimals from 1000 bytes on.
QString FormatFileSize(std::int64_t bytes);

// The language's words for the call duration.
struct DurationUnits {
    QString noAnswer, hour, minute, second;
};
// 0 seconds: the "no answer" text; below a minute "%d<s>"; below an hour "%d<min>%d<s>";
// else "%d<h>%d<min>%d<s>".
QString CallDurationText(std::int64_t seconds, const DurationUnits& units);

// "[12]" or, with deleted members, "[12(3)]".
QString CountBadge(std::size_t count, std::size_t deleted);

// A file's caption: its name and size in brackets ("IMG_1.JPG(1.50 MB)", "(2.00 KB)",
// "(12 B)"), followed for a picture with known size by " WxH".
QString FileCaption(const QString& name, std::int64_t bytes, int width, int height);

// The first `n` characters of a name, followed by "..." when it is longer.
QString ShortName(const QString& name, int n);

}  // namespace quillmar::app
