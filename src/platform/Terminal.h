#pragma once
// The terminal: whether a standard stream is one, and reading a secret line from it
// without echo (the input is read from standard input, the prompt written to stderr).
#include <cstdio>
#include <string>

namespace quillmar::platform {

bool isTerminal(std::FILE* stream);
// Shows `prompt` on stderr and reads one line from a terminal on standard input with
// echo off (restored afterwards, also when reading fails). False when standard input is
// no terminal or the input ended. The line ending is not kept.
bool readSecretLine(const char* prompt, std::string& line);

}  // namespace quillmar::platform
