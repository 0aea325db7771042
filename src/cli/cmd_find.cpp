// quillmar-cli find BACKUP --domain D --path P [--records] [--password-file FILE]
// [--key-file FILE]: one file-index lookup (an encrypted backup hands out decrypted files,
// removed when the command ends).
// Prints the disk paths one per line, or with --records one JSON document
// {"records": [{"fileID", "domain", "relativePath", "diskPath", "size", "birth", ...}]}.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/FileListDB.h"
#include "cli/backup_password.h"
#include "cli/commands.h"
#include "cli/json_text.h"
#include "records/TextConv.h"

namespace {

using quillmar::cli::jsonString;

int usage() {
    std::fprintf(stderr, "usage: quillmar-cli find BACKUP --domain D --path P [--records] %s\n",
                 quillmar::cli::kUnlockUsage);
    return 2;
}

int runFind(int argc, char** argv) {
    std::string backup, domain = "%", path;
    bool havePath = false, records = false;
    quillmar::cli::UnlockOptions unlock;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string problem;
        if (quillmar::cli::takeUnlockOption(argc, argv, i, unlock, problem)) {
            if (!problem.empty()) return usage();
        } else if (a == "--domain" && i + 1 < argc) {
            domain = argv[++i];
        } else if (a == "--path" && i + 1 < argc) {
            path = argv[++i];
            havePath = true;
        } else if (a == "--records") {
            records = true;
        } else if (a == "--help") {
            usage();
            return 0;
        } else if (a.rfind("--", 0) != 0 && backup.empty()) {
            backup = a;
        } else {
            return usage();
        }
    }
    if (backup.empty() || !havePath) return usage();
    std::error_code ec;
    if (!std::filesystem::is_directory(backup, ec)) {
        std::fprintf(stderr, "quillmar-cli find: %s is not a folder\n", backup.c_str());
        return 2;
    }

    if (int status = quillmar::cli::unlockIfEncrypted(backup, unlock, "quillmar-cli find")) return status;
    CFileListDB index;
    if (!index.Open(backup, 0)) {
        std::fprintf(stderr, "quillmar-cli find: the file index of %s cannot be read\n", backup.c_str());
        return 2;
    }
    const bool hasIndex = index.openMode != 2;  // a loose folder reports a count instead
    if (index.isEncrypted())
        std::fprintf(stderr, "quillmar-cli find: the paths are of decrypted copies, removed when this command ends\n");

    if (!records) {
        std::vector<std::string> paths;
        int result = index.findFilePaths(path, domain, paths, 1);
        if (hasIndex && result == 0) {
            std::fprintf(stderr, "quillmar-cli find: the file index of %s cannot be queried\n", backup.c_str());
            return 2;
        }
        for (const std::string& p : paths) std::printf("%s\n", p.c_str());
        return 0;
    }

    std::vector<DBITEM_FileList*> found;
    int result = index.findFileRecords(1, domain, path, found, 1);
    if (hasIndex && result == 0) {
        for (auto* r : found) delete r;
        std::fprintf(stderr, "quillmar-cli find: the file index of %s cannot be queried\n", backup.c_str());
        return 2;
    }
    std::string out = "{\"records\": [";
    for (size_t i = 0; i < found.size(); ++i) {
        const DBITEM_FileList& r = *found[i];
        out += i ? ",\n  {" : "\n  {";
        out += "\"fileID\": " + jsonString(utf8ToAnsi(r.fileID));
        out += ", \"domain\": " + jsonString(r.domain);
        out += ", \"relativePath\": " + jsonString(wideToUtf8(r.relativePath));
        out += ", \"diskPath\": " + jsonString(wideToUtf8(r.diskPath));
        out += ", \"size\": " + std::to_string(r.size);
        out += ", \"birth\": " + std::to_string(r.birth);
        out += ", \"lastModified\": " + std::to_string(r.lastModified) + "}";
        delete found[i];
    }
    out += found.empty() ? "]}\n" : "\n]}\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}

const quillmar::cli::CommandRegistrar registrar{
    {"find", "find BACKUP --domain D --path P [--records] [--password-file FILE] [--key-file FILE]",
     "file index lookup: disk paths, or file records as JSON", runFind}};

}  // namespace
