/*
 * Keeps one progress sink per thread; each scope swaps its own sink in and puts the previous one
 * back when it ends, so scopes nest.
 */
#include "apple/Progress.h"

namespace quillmar::apple {

namespace {
thread_local ProgressSink currentSink;
}

ProgressScope::ProgressScope(ProgressSink sink) : previous_(std::move(currentSink)) {
    currentSink = std::move(sink);
}

ProgressScope::~ProgressScope() { currentSink = std::move(previous_); }

void reportProgress(float percent) {
    if (currentSink) currentSink(percent);
}

}  // namespace quillmar::apple
