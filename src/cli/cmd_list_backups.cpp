// quillmar-cli list-backups [--root DIR]...: the backups found, one JSON object per line:
// {"path", "deviceName", "lastBackup", "date", "systemVersion", "productType", "model",
//  "size", "sizeText", "encrypted"}. Without --root the desktop program's roots are scanned: the
// backup folder of the settings, "backup" beside the program and the iTunes folder.
#include <cstdio>
#include <string>
#include <vector>

#include "backup/Discovery.h"
#include "cli/commands.h"
#include "cli/json_text.h"
#include "platform/Paths.h"
#include "platform/UserSettings.h"

namespace {

namespace fs = std::filesystem;
using namespace quillmar::backup;

std::string Quote(const std::string& text) { return quillmar::cli::jsonString(text); }

int runListBackups(int argc, char** argv) {
    std::vector<fs::path> roots;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--root" && i + 1 < argc) {
            roots.emplace_back(argv[++i]);
        } else if (a == "--help") {
            std::printf("usage: quillmar-cli list-backups [--root DIR]...\n");
            return 0;
        } else {
            std::fprintf(stderr, "list-backups: unexpected argument %s\nusage: quillmar-cli list-backups [--root DIR]...\n",
                         a.c_str());
            return 2;
        }
    }
    if (roots.empty()) {
        roots = BackupRoots(GetBackupPath(), quillmar::platform::executablePath().parent_path(),
                            quillmar::platform::appDataDir());
    }
    for (const BackupListEntry& e : ListBackups(roots, ReadDevconf())) {
        const uint64_t size = MeasureFolderSize(e.path);
        std::printf("{\"path\": %s, \"deviceName\": %s, \"lastBackup\": %lld, \"date\": %s, \"systemVersion\": %s, "
                    "\"productType\": %s, \"model\": %s, \"size\": %llu, \"sizeText\": %s, \"encrypted\": %s}\n",
                    Quote(e.path.string()).c_str(), Quote(e.deviceName).c_str(), static_cast<long long>(e.lastBackup),
                    Quote(e.dateText).c_str(), Quote(e.systemVersion).c_str(), Quote(e.productType).c_str(),
                    Quote(e.deviceModel).c_str(), static_cast<unsigned long long>(size),
                    Quote(FormatByteSize(size)).c_str(), e.encrypted ? "true" : "false");
    }
    return 0;
}

const quillmar::cli::CommandRegistrar kRegistrar({
    "list-backups",
    "list-backups [--root DIR]...",
    "backups found under the roots (default: backup folder, program folder, iTunes folder), one JSON object each",
    runListBackups,
});

}  // namespace
