#pragma once
// Cancellation of row loops. The analysis worker installs its std::stop_token for the
// thread that runs the extractors:
//
//     void worker(std::stop_token st) {
//         StopScope scope(st);   // every row loop on this thread now checks `st`
//         ...
//     }
//
// The row loops of CDbSqlite (and any other long loop: carving, file walks) call
// stopRequested() between rows and end early, keeping what they have collected; a
// statement that is slow to produce a row is interrupted inside SQLite, and no new query
// starts once a stop was requested. An extractor may also be given a token of its own
// (CDbSqlite::setStopToken).
#include <stop_token>

// True when the stop token installed on this thread has been asked to stop.
bool stopRequested();

// Installs a stop token for the current thread until destroyed (restores the previous).
class StopScope {
public:
    explicit StopScope(std::stop_token token);
    ~StopScope();
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;

private:
    std::stop_token previous_;
};

// The token installed on this thread (an empty token when none).
std::stop_token currentStopToken();
