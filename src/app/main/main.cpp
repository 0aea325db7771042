// The desktop program.
#include "app/MainFrame.h"

int main(int argc, char** argv) { return quillmar::app::RunApplication(argc, argv); }
