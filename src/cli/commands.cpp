#include "cli/commands.h"

#include <algorithm>
#include <cstring>

namespace quillmar::cli {

std::vector<Command>& commands() {
    static std::vector<Command> list;
    return list;
}

CommandRegistrar::CommandRegistrar(const Command& c) {
    auto& list = commands();
    list.push_back(c);
    // Keep --help stable whatever the static initialisation order.
    std::sort(list.begin(), list.end(),
              [](const Command& a, const Command& b) { return std::strcmp(a.name, b.name) < 0; });
}

}  // namespace quillmar::cli
