// quillmar-cli analyze BACKUP --category C [--json] [--export DIR] [--only-deleted] [--account ID]
// Runs one analysis of a backup folder, prints the records (a summary, or one JSON
// document on stdout) and optionally exports them as CSV and HTML table pages.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "analysis/AnalysisRun.h"
#include "backup/BackupProperties.h"
#include "cli/arg_parser.h"
#include "cli/backup_options.h"
#include "cli/backup_password.h"
#include "cli/commands.h"
#include "cli/json_writer.h"
#include "analysis/CategoryTable.h"
#include "export/ExportJob.h"
#include "export/FileCopy.h"
#include "messenger/WxAccounts.h"
#include "messenger/WxAnnex.h"
#include "platform/LangText.h"
#include "records/Records.h"
#include "records/TimeText.h"

#ifdef _WIN32
#include <io.h>
// isatty and fileno carry underscored names on Windows; these macros let the progress bar's
// terminal test compile on both.
#define QUILLMAR_ISATTY _isatty
#define QUILLMAR_FILENO _fileno
#else
#include <unistd.h>
#define QUILLMAR_ISATTY isatty
#define QUILLMAR_FILENO fileno
#endif

namespace {

namespace fs = std::filesystem;
using quillmar::analysis::CategoryOutput;

// Filled by declareOptions through ArgParser::parse; backup is the positional and category the
// required --category.
struct Options {
    std::string backup;
    std::string category;
    bool json = false;
    bool onlyDeleted = false;
    std::string exportDir;
    quillmar::cli::BackupAccess access;
};

// ---------------------------------------------------------------- JSON text

using quillmar::cli::JsonWriter;

// One field's value as the record holds it.
void fieldValue(JsonWriter& json, const FieldValue& v) {
    // FieldValue is a variant whose list alternative is a pointer to a vector of wide strings; it
    // is dereferenced so the writer gets the list itself, while every other alternative is passed
    // as it is.
    std::visit(
        [&json](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, const std::vector<std::wstring>*>)
                json.value(*x);
            else
                json.value(x);
        },
        v);
}

// One record through its kind's field list (the object stays open for more members).
void recordFields(JsonWriter& json, const BaseItem& r, FieldList fields) {
    // The object is left open so resultJson can add "members" to a group before closing it; each
    // field is written under its own name.
    json.beginObject();
    for (const Field& f : fields) fieldValue(json.key(f.name), f.get(r));
}

// ---------------------------------------------------------------- selection

// With --only-deleted: the deleted records (for groups: the groups with deleted members,
// each with only those members).
bool deletedOnly(const BaseItem& r) { return r.deleted != 0; }

// A group is kept when it passes itself or when one of its members does (a WeChat
// conversation is not deleted itself when some of its messages are).
ItemList select(const ItemList& records, RecordFilter filter, bool grouped) {
    // A group is kept whole here; which of its members appear is decided again, with the same
    // filter, by resultJson and printSummary. In grouped categories every record is treated as a
    // FriendItem, and the member loop stops at the first member that passes.
    ItemList chosen;
    for (BaseItem* r : records) {
        bool keep = keeps(filter, *r);
        if (!keep && grouped)
            for (const BaseItem* m : static_cast<const FriendItem*>(r)->members)
                if ((keep = keeps(filter, *m))) break;
        if (keep) chosen.push_back(r);
    }
    return chosen;
}

// "lost": deleted records the phone still counts whose content is gone.
void lostJson(JsonWriter& json, const quillmar::extract::LostRecords& lost) {
    // Written inside "lost" as a count plus a "gaps" array holding, for each gap, its first and
    // last key and its after and before values.
    json.key("lost").beginObject().field("count", lost.count);
    json.key("gaps").beginArray();
    for (const auto& g : lost.gaps)
        json.beginObject()
            .field("from", g.firstKey)
            .field("to", g.lastKey)
            .field("after", g.after)
            .field("before", g.before)
            .endObject();
    json.endArray().endObject();
}

// One line: how many deleted records are gone, and when, as far as the neighbours tell.
void printLost(const CategoryOutput& output, const quillmar::extract::LostRecords& lost) {
    const double from = lost.earliest(), to = lost.latest();
    std::printf("lost: %lld deleted %s whose content did not survive (%zu gaps", static_cast<long long>(lost.count),
                output.recordNoun, lost.gaps.size());
    const auto when = [](double t) {
        std::string text = wideToUtf8(FormatTimeText(static_cast<int64_t>(t), 0));
        while (!text.empty() && text.back() == ' ') text.pop_back();
        return text;
    };
    // The time span appears only when both ends are positive; each formatted time first loses its
    // trailing blanks.
    if (from > 0 && to > 0) std::printf(", between %s and %s", when(from).c_str(), when(to).c_str());
    std::printf(")\n");
}

// Builds the whole document in memory: category key and number, then "groups" with filtered
// "members" or "records", then "lost" when any are counted, then "export" when a folder was
// written. Ungrouped records use the category's record fields, or the base fields when it has
// none; a newline ends the text.
std::string resultJson(CategoryId category, const CategoryOutput& output, const ItemList& items,
                       RecordFilter filter, const ExportOutcome* exported, const FileCopyOutcome* copied,
                       const quillmar::extract::LostRecords& lost) {
    std::string out;
    JsonWriter json(out);
    json.beginObject().field("category", categoryKey(category)).field("id", toIndex(category));
    json.key(output.grouped() ? "groups" : "records").beginArray(JsonWriter::Items::Lines);
    for (const BaseItem* r : items) {
        if (!output.grouped()) {
            recordFields(json, *r, output.recordFields ? output.recordFields() : baseFields());
            json.endObject();
            continue;
        }
        // The group's fields, then its members in display order.
        recordFields(json, *r, output.groupFields());
        json.key("members").beginArray(JsonWriter::Items::Lines);
        for (const BaseItem* m : static_cast<const FriendItem*>(r)->members) {
            if (!keeps(filter, *m)) continue;
            recordFields(json, *m, output.recordFields());
            json.endObject();
        }
        json.endArray().endObject();
    }
    json.endArray();
    if (lost.count > 0) lostJson(json, lost);
    // copied is passed only for categories that copy files, so its counts and errors replace the
    // CSV and HTML paths.
    if (exported && copied) {
        // A file category: the files copied and those that could not be.
        json.key("export")
            .beginObject()
            .field("folder", exported->outputFolder.string())
            .field("copied", copied->copied)
            .field("failed", copied->errors.size());
        json.key("errors").beginArray(JsonWriter::Items::Lines);
        for (const std::string& e : copied->errors) json.value(e);
        json.endArray().endObject();
    } else if (exported) {
        json.key("export")
            .beginObject()
            .field("folder", exported->outputFolder.string())
            .field("csv", exported->files.csvFile.string())
            .field("html", exported->files.htmlFile.string())
            .endObject();
    }
    json.endObject();
    out += '\n';
    return out;
}

void printSummary(CategoryId category, const CategoryOutput& output, const ItemList& items, RecordFilter filter) {
    if (output.grouped()) {
        // Member counts follow the filter, but the deleted total sums each group's own
        // deletedCount field. With --only-deleted, groups of 5 and 3 members whose deletedCount
        // fields are 2 and 1 print 3 members and 3 deleted.
        size_t members = 0, deleted = 0;
        std::vector<size_t> shown;
        for (const BaseItem* r : items) {
            size_t n = 0;
            for (const BaseItem* m : static_cast<const FriendItem*>(r)->members) n += keeps(filter, *m) ? 1 : 0;
            shown.push_back(n);
            members += n;
            deleted += static_cast<size_t>(numberField(*r, output.groupFields(), "deletedCount"));
        }
        std::printf("%s: %zu %s, %zu %s, %zu deleted\n", categoryKey(category), items.size(), output.groupNoun,
                    members, output.recordNoun, deleted);
        for (size_t i = 0; i < items.size(); ++i) {
            const BaseItem& r = *items[i];
            std::printf("  %s%s  (%zu %s, %.0f deleted)\n", r.deleted ? "[deleted] " : "",
                        wideToUtf8(r.title()).c_str(), shown[i], output.recordNoun,
                        numberField(r, output.groupFields(), "deletedCount"));
        }
        return;
    }
    size_t deleted = 0;
    // Ungrouped counts come straight from the chosen records' deleted flags.
    for (const BaseItem* r : items) deleted += r->deleted ? 1 : 0;
    std::printf("%s: %zu records, %zu deleted\n", categoryKey(category), items.size(), deleted);
    for (const BaseItem* r : items)
        std::printf("  %s%s\n", r->deleted ? "[deleted] " : "", wideToUtf8(r->title()).c_str());
}

// ---------------------------------------------------------------- progress and export

class ProgressBar final : public MessageTarget {
public:
    explicit ProgressBar(bool enabled) : enabled_(enabled) {}
    // Only WM_ANALYSIS_PROGRESS posts are drawn, with lParam as the percent; every other message
    // is ignored.
    void post(std::uint32_t msg, MsgParam, MsgParam lParam) override {
        if (!enabled_ || msg != WM_ANALYSIS_PROGRESS) return;
        draw(static_cast<int>(lParam));
    }
    void draw(int percent) {
        if (!enabled_) return;
        percent = std::max(0, std::min(100, percent));
        // The bar is 30 characters wide: 45% fills 45*30/100 = 13 with '#' and leaves 17 blanks.
        const int filled = percent * 30 / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(30 - filled), ' ').c_str(), percent);
        std::fflush(stderr);
        // shown_ lets finish end the line only when a bar was drawn.
        shown_ = true;
    }
    void finish() {
        if (shown_) std::fprintf(stderr, "\n");
        shown_ = false;
    }

private:
    bool enabled_;
    bool shown_ = false;
};

std::wstring deviceNameOf(const std::string& backup) {
    // No or unreadable Info.plist: the export is labelled by the folder instead.
    const auto info = quillmar::backup::ReadInfoPlist(backup);
    // The device's own name is preferred, the display name otherwise.
    if (!info) return {};
    return utf8ToWide(!info->deviceName.empty() ? info->deviceName : info->displayName);
}

// Declaration order is the order of --help; required() binds to --category, the option declared
// just before it.
void declareOptions(quillmar::cli::ArgParser& args, Options& o) {
    args.positional("BACKUP", "backup folder", "the backup's folder", o.backup);
    args.value("--category", "C", "category key (ShortMessage, AddrBook, ...) or its number", o.category)
        .required();
    args.flag("--json", "print one JSON document on stdout", o.json);
    args.value("--export", "DIR", "export the records as CSV and HTML below DIR", o.exportDir);
    args.flag("--only-deleted", "only the deleted records", o.onlyDeleted);
    quillmar::cli::addBackupAccessOptions(args, o.access);
}

int runAnalyze(int argc, char** argv) {
    Options opt;
    quillmar::cli::ArgParser args("analyze");
    declareOptions(args, opt);
    // Help shown or bad usage: that status is returned as is.
    if (auto status = args.parse(argc, argv)) return *status;
    const auto category = parseCategory(opt.category);
    if (!category) return args.fail("unknown category '" + opt.category + "'");

    // Missing language texts only warn; the analysis still runs with empty headers and names.
    const ConfigStatus config = LoadConfiguration();
    if (!config.ok)
        std::fprintf(stderr, "quillmar-cli: warning: language texts not loaded; headers and "
                             "names stay empty\n");

    std::error_code ec;
    // Unlocking is tried only for an existing folder; any other path goes to StartAnalysis, whose
    // errorText is printed when it refuses.
    if (fs::is_directory(opt.backup, ec)) {
        if (int status = quillmar::cli::unlockIfEncrypted(opt.backup, opt.access, "quillmar-cli analyze")) return status;
    }
    // The bar draws only when stderr is a terminal, so redirected output stays free of it.
    ProgressBar bar(QUILLMAR_ISATTY(QUILLMAR_FILENO(stderr)) != 0);
    AnalysisView view(bar);
    if (!StartAnalysis(view, opt.backup, *category)) {
        std::fprintf(stderr, "quillmar-cli analyze: %s: %s\n", opt.backup.c_str(),
                     wideToUtf8(view.errorText).c_str());
        return 2;
    }
    // An empty bar is drawn before waiting so the line appears at once.
    bar.draw(0);
    view.wait();
    bar.finish();

    // result may be null. Problems, notes and decryption warnings are all printed first; only
    // problems end the command with 2.
    const AnalysisResult* result = view.result.get();
    if (result) {
        for (const auto& p : result->problems)
            std::fprintf(stderr, "quillmar-cli analyze: %s: %s\n", opt.backup.c_str(), p.c_str());
        for (const auto& n : result->notes)
            std::fprintf(stderr, "quillmar-cli analyze: warning: %s\n", n.c_str());
        if (view.fileIndex)
            for (const auto& d : view.fileIndex->decryptionProblems())
                std::fprintf(stderr, "quillmar-cli analyze: warning: not decrypted: %s\n", d.c_str());
        if (!result->problems.empty()) return 2;
    }

    const CategoryOutput& output = quillmar::analysis::categoryRow(*category).output;
    const RecordFilter filter = opt.onlyDeleted ? deletedOnly : nullptr;
    // shown starts as every record of the analysis.
    ItemList shown = view.records;
    // WeChat categories other than QQ, when the messenger data exists: --account picks one
    // account, and an unknown one lists every account with its index and ends with 2. Without
    // --account and with more than one account, the records of all accounts are joined in account
    // order; a single account keeps the view's records.
    if (isMessengerCategory(*category) && *category != CategoryId::QQChatRecord && view.messengers) {
        // WeChat: the chosen account's records, or those of every account.
        const auto& accounts = view.messengers->wxAccounts;
        if (!opt.access.account.empty()) {
            const FriendItem* one = quillmar::messenger::findWxAccount(accounts, opt.access.account);
            if (!one) {
                std::fprintf(stderr, "quillmar-cli analyze: no WeChat account '%s'; the backup has:\n", opt.access.account.c_str());
                for (size_t i = 0; i < accounts.size(); ++i)
                    std::fprintf(stderr, "  %zu  %s\n", i, wideToUtf8(accounts[i]->title()).c_str());
                return 2;
            }
            shown = CTencentAccounts::accountRecords(*one, *category);
        } else if (accounts.size() > 1) {
            shown.clear();
            for (const auto& a : accounts) {
                const ItemList part = CTencentAccounts::accountRecords(*a, *category);
                shown.insert(shown.end(), part.begin(), part.end());
            }
        }
    } else if (const auto* files = dynamic_cast<const CWxAnnexFiles*>(result ? result->content : nullptr);
               files && !opt.access.account.empty()) {
        // WeChat's files: the chosen account folder's days.
        const CWxAnnexFiles::AccountFiles* one = files->findAccount(opt.access.account);
        if (!one) {
            std::fprintf(stderr, "quillmar-cli analyze: no WeChat account '%s'; the backup has:\n", opt.access.account.c_str());
            for (size_t i = 0; i < files->accounts.size(); ++i)
                std::fprintf(stderr, "  %zu  %s\n", i, files->accounts[i].userName.c_str());
            return 2;
        }
        // An account folder without files gives an empty list.
        shown = one->files ? one->files->records() : ItemList{};
    } else if (!opt.access.account.empty()) {
        return args.fail("--account applies to the WeChat categories only");
    }
    // select applies --only-deleted after the account choice.
    const ItemList chosen = select(shown, filter, output.grouped());
    // Without a result or its content, no lost records are reported.
    const quillmar::extract::LostRecords lost =
        result && result->content ? result->content->lost : quillmar::extract::LostRecords{};

    ExportOutcome exported;
    FileCopyOutcome copied;
    if (!opt.exportDir.empty()) {
        ExportRequest req;
        req.category = *category;
        req.root = opt.exportDir;
        req.deviceName = deviceNameOf(opt.backup);
        req.source = opt.backup;
        // Row writing wins when a category has both writers; the writers capture chosen, filter
        // and copied by reference, and only the file writer fills copied.
        if (output.writeRows)
            req.writer = [&](ExportJob& job) { output.writeRows(job, chosen, filter); };
        else if (output.writeFiles)
            req.writer = [&](ExportJob& job) { copied = output.writeFiles(job, chosen, filter); };
        exported = RunExport(req);
        // A failed export ends with 2 after listing each file error the export recorded.
        if (!exported.ok) {
            std::fprintf(stderr, "quillmar-cli analyze: export to %s failed: %s\n",
                         opt.exportDir.c_str(), exported.error.c_str());
            for (const auto& e : exported.files.errors) std::fprintf(stderr, "  %s\n", e.c_str());
            return 2;
        }
        // A file that could not be copied is reported; the others were copied.
        for (const auto& e : copied.errors) std::fprintf(stderr, "quillmar-cli analyze: not copied: %s\n", e.c_str());
    }

    // Mirrors the writer choice above, so a category with both writers reports its CSV and HTML
    // files.
    const bool copiesFiles = output.writeFiles != nullptr && !output.writeRows;
    if (opt.json) {
        // The export section appears only with --export.
        const std::string doc = resultJson(*category, output, chosen, filter, opt.exportDir.empty() ? nullptr : &exported,
                                           copiesFiles ? &copied : nullptr, lost);
        std::fwrite(doc.data(), 1, doc.size(), stdout);
    } else {
        printSummary(*category, output, chosen, filter);
        if (lost.count > 0) printLost(output, lost);
        if (!opt.exportDir.empty() && copiesFiles) {
            std::printf("Files: %zu copied, %zu failed, into %s\n", copied.copied, copied.errors.size(),
                        exported.outputFolder.string().c_str());
        } else if (!opt.exportDir.empty()) {
            std::printf("CSV:  %s\n", exported.files.csvFile.string().c_str());
            std::printf("HTML: %s\n", exported.files.htmlFile.string().c_str());
        }
    }
    // Judged on shown, before --only-deleted: records with none deleted draw no notice, only an
    // empty selection does; either way the command returns 0.
    if (shown.empty())
        std::fprintf(stderr, "quillmar-cli analyze: nothing found for %s\n", categoryKey(*category));
    return 0;
}

// Registers "analyze" with the usage and summary that ArgParser("analyze") looks up by name, so
// --help and error lines use these texts.
const quillmar::cli::CommandRegistrar registrar{
    {"analyze", "analyze BACKUP --category C [--json] [--export DIR] [--only-deleted] [--account ID]",
     "analyse one category of a backup (C: key such as ShortMessage, or its number)",
     runAnalyze}};

}  // namespace

