/*
 * Keeps one stop token per thread. StopScope swaps in a new token and restores the previous one on
 * destruction, so scopes nest.
 */
#include "db/StopToken.h"

#include <utility>

namespace {
thread_local std::stop_token threadToken;
}

bool stopRequested() { return threadToken.stop_requested(); }

std::stop_token currentStopToken() { return threadToken; }

StopScope::StopScope(std::stop_token token) : previous_(std::exchange(threadToken, std::move(token))) {}

StopScope::~StopScope() { threadToken = std::move(previous_); }
