#pragma once
// Progress of a long extraction, reported to whoever runs it. The analysis worker
// installs a sink for its thread; an extractor reports percents of the whole run as it
// goes (the messages extractor: live rows read, then carving from there up to 90).
#include <functional>

namespace quillmar::apple {

using ProgressSink = std::function<void(float percent)>;

// Installs `sink` for the current thread until destroyed (restores the previous one).
class ProgressScope {
public:
    explicit ProgressScope(ProgressSink sink);
    ~ProgressScope();
    ProgressScope(const ProgressScope&) = delete;
    ProgressScope& operator=(const ProgressScope&) = delete;

private:
    ProgressSink previous_;
};

// Sends a percent to the sink of this thread; nothing when none is installed.
void reportProgress(float percent);

}  // namespace quillmar::apple
