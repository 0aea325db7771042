// quillmar-cli find BACKUP --domain D --path P [--records]: one file-index lookup.
// Prints the disk paths one per line, or with --records one JSON document
// {"records": [{"fileID", "domain", "relativePath", "diskPath", "size", "birth", ...}]}.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "backup/FileListDB.h"
#include "cli/arg_parser.h"
#include "cli/backup_options.h"
#include "cli/commands.h"
#include "cli/json_writer.h"
#include "records/TextConv.h"

namespace {

// Checks the folder, opens its file index, then runs one lookup: without --records the matching
// disk paths, one per line; with it the full records as a single JSON document on stdout.
int runFind(int argc, char** argv) {
    // The domain defaults to "%", the LIKE pattern that matches any domain, so only --path narrows
    // the lookup unless --domain is given.
    std::string backup, domain = "%", path;
    bool records = false;
    quillmar::cli::BackupAccess access;
    quillmar::cli::ArgParser args("find");
    args.positional("BACKUP", "backup folder", "the backup's folder", backup);
    args.value("--domain", "D", "the file's domain (SQL LIKE pattern; default: every domain)", domain);
    args.value("--path", "P", "the file's relative path (SQL LIKE pattern)", path).required();
    args.flag("--records", "print the file records as one JSON document", records);
    quillmar::cli::addBackupAccessOptions(args, access);
    if (auto status = args.parse(argc, argv)) return *status;
    std::error_code ec;
    if (!std::filesystem::is_directory(backup, ec)) {
        std::fprintf(stderr, "quillmar-cli find: %s is not a folder\n", backup.c_str());
        return quillmar::cli::kExitBadInput;
    }

    CFileListDB index;
    if (!index.Open(backup, 0)) {
        std::fprintf(stderr, "quillmar-cli find: the file index of %s cannot be read\n", backup.c_str());
        return quillmar::cli::kExitBadInput;
    }
    const bool hasIndex = index.openMode != 2;  // a loose folder reports a count instead

    if (!records) {
        std::vector<std::string> paths;
        // Argument order differs between the two lookups: path before domain here, domain before
        // path in findFileRecords below.
        int result = index.findFilePaths(path, domain, paths, 1);
        // Zero counts as a query failure only for an opened index; for a loose folder it is the
        // count of matches, so an empty result still exits with kExitOk.
        if (hasIndex && result == 0) {
            std::fprintf(stderr, "quillmar-cli find: the file index of %s cannot be queried\n", backup.c_str());
            return quillmar::cli::kExitBadInput;
        }
        for (const std::string& p : paths) std::printf("%s\n", p.c_str());
        return quillmar::cli::kExitOk;
    }

    std::vector<DBITEM_FileList*> found;
    int result = index.findFileRecords(1, domain, path, found, 1);
    // The records are handed to unique_ptr owners straight after the call, so they are freed on
    // every return, including the query-error one just below.
    const std::vector<std::unique_ptr<DBITEM_FileList>> owned(found.begin(), found.end());
    if (hasIndex && result == 0) {
        std::fprintf(stderr, "quillmar-cli find: the file index of %s cannot be queried\n", backup.c_str());
        return quillmar::cli::kExitBadInput;
    }
    std::string out;
    quillmar::cli::JsonWriter json(out);
    json.beginObject().key("records").beginArray(quillmar::cli::JsonWriter::Items::Block);
    for (const auto& record : owned) {
        const DBITEM_FileList& r = *record;
        // Only fileID passes through utf8ToAnsi; the other fields go to the writer as the index
        // returned them.
        json.beginObject()
            .field("fileID", utf8ToAnsi(r.fileID))
            .field("domain", r.domain)
            .field("relativePath", r.relativePath)
            .field("diskPath", r.diskPath)
            .field("size", r.size)
            .field("birth", r.birth)
            .field("lastModified", r.lastModified)
            .endObject();
    }
    json.endArray().endObject();
    // The document is built whole in memory and written with one call, ended by a newline.
    out += '\n';
    std::fputs(out.c_str(), stdout);
    return quillmar::cli::kExitOk;
}

// Registers the command during static initialisation, as the other cmd_ files do.
const quillmar::cli::CommandRegistrar registrar{
    {"find", "find BACKUP --domain D --path P [--records]",
     "file index lookup: disk paths, or file records as JSON", runFind}};

}  // namespace
