#pragma once
// What an extractor is given by whoever runs it: the stop request and the progress sink.
// Both are passed explicitly to every thread an extractor starts (its row builder, its
// carving scan), never through thread-locals a second thread cannot see.
//
//   ExtractContext ctx{stopToken, [&](float percent) { post(percent); }};
//   extractor.load(database, ctx);      // checks ctx.stopRequested() between rows
#include <functional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace quillmar::extract {

struct ExtractContext {
    std::stop_token stop;
    // Percent of the whole run (0..100); empty when nobody listens.
    std::function<void(float percent)> progress;

    bool stopRequested() const { return stop.stop_requested(); }
    void report(float percent) const {
        if (progress) progress(percent);
    }
};

// What an extractor noticed, as a value: a blocking problem means the category could
// not be read at all (its database missing or not a database: the user has to act); a
// note says the result is partial or lacks something (no contact names).
struct Problem {
    enum class Severity { Note, Blocking };
    Severity severity = Severity::Note;
    std::string text;

    static Problem note(std::string t) { return {Severity::Note, std::move(t)}; }
    static Problem blocking(std::string t) { return {Severity::Blocking, std::move(t)}; }
    bool blocks() const { return severity == Severity::Blocking; }
};

using Problems = std::vector<Problem>;

}  // namespace quillmar::extract
