#pragma once
// The one QApplication of a test program, made by the first test suite that needs it.
#include <QApplication>

namespace quillmar::testsupport {

inline void ensureQtApplication() {
    static int argc = 1;
    static char name[] = "test_app";
    static char* argv[] = {name, nullptr};
    if (!qApp) new QApplication(argc, argv);
}

}  // namespace quillmar::testsupport
