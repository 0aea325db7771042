// quillmar-cli list-backups [--root DIR]...: the backups found, one JSON object per line:
// {"path", "deviceName", "lastBackup", "date", "systemVersion", "productType", "model",
//  "size", "sizeText"}. Without --root the desktop program's roots are scanned: the
// backup folder of the settings, "backup" beside the program and the iTunes folder.
#include <cstdio>
#include <string>
#include <vector>

#include "backup/Discovery.h"
#include "cli/arg_parser.h"
#include "cli/commands.h"
#include "cli/json_writer.h"
#include "platform/Paths.h"
#include "platform/UserSettings.h"

namespace {

namespace fs = std::filesystem;
using namespace quillmar::backup;

int runListBackups(int argc, char** argv) {
    std::vector<std::string> rootArgs;
    quillmar::cli::ArgParser args("list-backups");
    args.values("--root", "DIR", "a folder to scan for backups (may be repeated)", rootArgs);
    if (auto status = args.parse(argc, argv)) return *status;
    std::vector<fs::path> roots(rootArgs.begin(), rootArgs.end());
    if (roots.empty()) {
        roots = BackupRoots(GetBackupPath(), quillmar::platform::executablePath().parent_path(),
                            quillmar::platform::appDataDir());
    }
    for (const BackupListEntry& e : ListBackups(roots, ReadDevconf())) {
        const uint64_t size = MeasureFolderSize(e.path);
        std::string line;
        quillmar::cli::JsonWriter json(line);
        json.beginObject()
            .field("path", e.path.string())
            .field("deviceName", e.deviceName)
            .field("lastBackup", e.lastBackup)
            .field("date", e.dateText)
            .field("systemVersion", e.systemVersion)
            .field("productType", e.productType)
            .field("model", e.deviceModel)
            .field("size", size)
            .field("sizeText", FormatByteSize(size))
            .endObject();
        line += '\n';
        std::fputs(line.c_str(), stdout);
    }
    return quillmar::cli::kExitOk;
}

const quillmar::cli::CommandRegistrar kRegistrar({
    "list-backups",
    "list-backups [--root DIR]...",
    "backups found under the roots (default: backup folder, program folder, iTunes folder), one JSON object each",
    runListBackups,
});

}  // namespace
