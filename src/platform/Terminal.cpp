/*
 * Tells whether a standard stream is a terminal and reads one line from standard input with echo
 * off. It uses the console mode on Windows and termios elsewhere, and restores the saved mode
 * right after the read.
 */
#include "platform/Terminal.h"

#include <iostream>

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace quillmar::platform {

bool isTerminal(std::FILE* stream) {
#if defined(_WIN32)
    return _isatty(_fileno(stream)) != 0;
#else
    return ::isatty(::fileno(stream)) != 0;
#endif
}

bool readSecretLine(const char* prompt, std::string& line) {
    // Returns false before any prompt is shown, so piped input is never consumed.
    if (!isTerminal(stdin)) return false;
    std::fputs(prompt, stderr);
    std::fflush(stderr);
#if defined(_WIN32)
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    GetConsoleMode(in, &mode);
    SetConsoleMode(in, mode & ~ENABLE_ECHO_INPUT);
    const bool ok = static_cast<bool>(std::getline(std::cin, line));
    SetConsoleMode(in, mode);
#else
    termios saved{};
    // When tcgetattr fails, the line is read with echo on and nothing is restored.
    const bool restore = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (restore) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the newline, so output after Enter starts on a new line.
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const bool ok = static_cast<bool>(std::getline(std::cin, line));
    if (restore) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
#endif
    // Drops a CR left behind by a CR LF line end.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return ok;
}

}  // namespace quillmar::platform
