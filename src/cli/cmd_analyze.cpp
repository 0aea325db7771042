// quillmar-cli analyze BACKUP --category C [--json] [--export DIR] [--only-deleted]
// Runs one analysis of a backup folder, prints the records (a summary, or one JSON
// document on stdout) and optionally exports them as CSV and HTML table pages.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/AnalysisRun.h"
#include "backup/Plist.h"
#include "cli/arg_parser.h"
#include "cli/backup_options.h"
#include "cli/commands.h"
#include "cli/json_text.h"
#include "export/ExportJob.h"
#include "platform/LangText.h"
#include "records/Records.h"

#ifdef _WIN32
#include <io.h>
#define QUILLMAR_ISATTY _isatty
#define QUILLMAR_FILENO _fileno
#else
#include <unistd.h>
#define QUILLMAR_ISATTY isatty
#define QUILLMAR_FILENO fileno
#endif

namespace {

namespace fs = std::filesystem;

struct Options {
    std::string backup;
    std::string category;
    bool json = false;
    bool onlyDeleted = false;
    std::string exportDir;
    quillmar::cli::BackupAccess access;
};

// ---------------------------------------------------------------- JSON text

void jsonString(std::string& out, const std::string& utf8) { quillmar::cli::appendJsonString(out, utf8); }
void jsonString(std::string& out, const std::wstring& text) { jsonString(out, wideToUtf8(text)); }

void jsonNumber(std::string& out, double v) {
    char buf[40];
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9e15)
        std::snprintf(buf, sizeof buf, "%.0f", v);
    else if (std::isfinite(v))
        std::snprintf(buf, sizeof buf, "%.6f", v);
    else
        std::snprintf(buf, sizeof buf, "null");
    out += buf;
}

// Fields are written `"name": value` with a comma before every one but the first.
class JsonObject {
public:
    explicit JsonObject(std::string& out) : out_(out) { out_ += '{'; }
    ~JsonObject() { out_ += '}'; }
    std::string& key(const char* name) {
        if (!first_) out_ += ", ";
        first_ = false;
        jsonString(out_, std::string(name));
        out_ += ": ";
        return out_;
    }
    template <class S>
    void text(const char* name, const S& value) { jsonString(key(name), value); }
    void number(const char* name, double value) { jsonNumber(key(name), value); }

private:
    std::string& out_;
    bool first_ = true;
};

void baseFields(JsonObject& o, const BaseItem& r) {
    o.number("deleted", r.deleted);
    o.number("time", r.time);
    o.text("title", r.title());
    o.text("body", r.body());
}

void messageJson(std::string& out, const DBITEM_Message& m) {
    JsonObject o(out);
    baseFields(o, m);
    o.number("ROWID", m.ROWID);
    o.text("guid", m.guid);
    o.text("text", m.text);
    o.number("handle_id", m.handle_id);
    o.text("account", m.account);
    o.number("is_sent", m.is_sent);
    o.text("destination_caller_id", m.destination_caller_id);
    o.text("id", m.id);
    o.text("uncanonicalized_id", m.uncanonicalized_id);
}

void contactJson(std::string& out, const DBITEM_AdrBFriend& c) {
    JsonObject o(out);
    baseFields(o, c);
    o.number("RowId", c.RowId);
    o.text("DisplayName", c.DisplayName);
    o.text("First", c.First);
    o.text("Last", c.Last);
    o.text("Middle", c.Middle);
    o.text("FirstPhonetic", c.FirstPhonetic);
    o.text("MiddlePhonetic", c.MiddlePhonetic);
    o.text("LastPhonetic", c.LastPhonetic);
    o.text("Note", c.Note);
    o.text("Birthday", c.Birthday);
    o.text("JobTitle", c.JobTitle);
    o.number("CreationDate", c.CreationDate);
    o.text("ImageURI", c.ImageURI);
    o.text("Email", c.Email);
    o.text("Url", c.Url);
    o.text("Address", c.Address);
    o.text("Remark", c.Remark);
    std::string& phones = o.key("Phones");
    phones += '[';
    for (size_t i = 0; i < c.Phones.size(); ++i) {
        if (i) phones += ", ";
        jsonString(phones, c.Phones[i]);
    }
    phones += ']';
}

// ---------------------------------------------------------------- selection

// The records to print and export: every one, or with --only-deleted the deleted
// records (for conversations: the conversations with deleted messages, holding only
// those messages; the copies are owned here).
struct Selection {
    ItemList items;
    std::vector<std::unique_ptr<DBITEM_MsgFriend>> filteredConversations;
};

Selection select(CategoryId category, const ItemList& records, bool onlyDeleted) {
    Selection s;
    for (BaseItem* r : records) {
        if (!onlyDeleted) {
            s.items.push_back(r);
            continue;
        }
        if (!r->deleted) continue;
        if (category != CategoryId::ShortMessage) {
            s.items.push_back(r);
            continue;
        }
        const auto& c = *static_cast<const DBITEM_MsgFriend*>(r);
        auto copy = std::make_unique<DBITEM_MsgFriend>();
        copy->displayName = c.displayName;
        copy->peerId = c.peerId;
        copy->deleted = 1;
        copy->deletedCount = c.deletedCount;
        copy->time = c.time;
        for (BaseItem* m : c.members)
            if (m->deleted) copy->members.push_back(m);
        s.items.push_back(copy.get());
        s.filteredConversations.push_back(std::move(copy));
    }
    return s;
}

struct FilteredRelease {
    // The filtered copies hold borrowed messages: empty their lists before they go.
    Selection& s;
    ~FilteredRelease() {
        for (auto& c : s.filteredConversations) c->members.clear();
    }
};

std::string resultJson(CategoryId category, const ItemList& items, const ExportOutcome* exported) {
    std::string out;
    {
        JsonObject doc(out);
        doc.text("category", std::string(categoryKey(category)));
        doc.number("id", toIndex(category));
        std::string& list = doc.key(category == CategoryId::ShortMessage ? "groups" : "records");
        list += '[';
        bool firstItem = true;
        for (const BaseItem* r : items) {
            list += firstItem ? "\n  " : ",\n  ";
            firstItem = false;
            if (category == CategoryId::ShortMessage) {
                const auto& c = *static_cast<const DBITEM_MsgFriend*>(r);
                JsonObject g(list);
                g.text("name", c.displayName);
                g.text("peerId", c.peerId);
                g.number("deleted", c.deleted);
                g.number("deletedCount", c.deletedCount);
                g.number("time", c.time);
                std::string& members = g.key("members");
                members += '[';
                for (size_t i = 0; i < c.members.size(); ++i) {
                    members += i ? ",\n    " : "\n    ";
                    messageJson(members, *static_cast<const DBITEM_Message*>(c.members[i]));
                }
                members += ']';
            } else if (category == CategoryId::AddrBook) {
                contactJson(list, *static_cast<const DBITEM_AdrBFriend*>(r));
            } else {
                JsonObject o(list);
                baseFields(o, *r);
            }
        }
        list += ']';
        if (exported) {
            JsonObject e(doc.key("export"));
            e.text("folder", exported->outputFolder.string());
            e.text("csv", exported->files.csvFile.string());
            e.text("html", exported->files.htmlFile.string());
        }
    }
    out += '\n';
    return out;
}

void printSummary(CategoryId category, const ItemList& items) {
    if (category == CategoryId::ShortMessage) {
        size_t messages = 0, deleted = 0;
        for (const BaseItem* r : items) {
            const auto& c = *static_cast<const DBITEM_MsgFriend*>(r);
            messages += c.members.size();
            deleted += static_cast<size_t>(c.deletedCount);
        }
        std::printf("%s: %zu conversations, %zu messages, %zu deleted\n", categoryKey(category),
                    items.size(), messages, deleted);
        for (const BaseItem* r : items) {
            const auto& c = *static_cast<const DBITEM_MsgFriend*>(r);
            std::printf("  %s%s  (%zu messages, %d deleted)\n", c.deleted ? "[deleted] " : "",
                        wideToUtf8(c.displayName).c_str(), c.members.size(), c.deletedCount);
        }
        return;
    }
    size_t deleted = 0;
    for (const BaseItem* r : items) deleted += r->deleted ? 1 : 0;
    std::printf("%s: %zu records, %zu deleted\n", categoryKey(category), items.size(), deleted);
    for (const BaseItem* r : items)
        std::printf("  %s%s\n", r->deleted ? "[deleted] " : "", wideToUtf8(r->title()).c_str());
}

// ---------------------------------------------------------------- progress and export

class ProgressBar final : public MessageTarget {
public:
    explicit ProgressBar(bool enabled) : enabled_(enabled) {}
    void post(std::uint32_t msg, MsgParam, MsgParam lParam) override {
        if (!enabled_ || msg != WM_ANALYSIS_PROGRESS) return;
        draw(static_cast<int>(lParam));
    }
    void draw(int percent) {
        if (!enabled_) return;
        percent = std::max(0, std::min(100, percent));
        const int filled = percent * 30 / 100;
        std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(30 - filled), ' ').c_str(), percent);
        std::fflush(stderr);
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
    try {
        Plist::Dictionary info;
        Plist::readFile((fs::path(backup) / "Info.plist").string(), info);
        for (const char* key : {"Device Name", "Display Name"}) {
            auto it = info.find(key);
            if (it != info.end() && it->second.type() == typeid(std::string))
                return utf8ToWide(std::any_cast<const std::string&>(it->second));
        }
    } catch (...) {
        // No or unreadable Info.plist: the export is labelled by the folder instead.
    }
    return {};
}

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
    if (auto status = args.parse(argc, argv)) return *status;
    const auto category = parseCategory(opt.category);
    if (!category) return args.fail("unknown category '" + opt.category + "'");

    const ConfigStatus config = LoadConfiguration();
    if (!config.ok)
        std::fprintf(stderr, "quillmar-cli: warning: language texts not loaded; headers and "
                             "names stay empty\n");

    ProgressBar bar(QUILLMAR_ISATTY(QUILLMAR_FILENO(stderr)) != 0);
    AnalysisView view(bar);
    if (!StartAnalysis(view, opt.backup, *category)) {
        std::fprintf(stderr, "quillmar-cli analyze: %s: %s\n", opt.backup.c_str(),
                     wideToUtf8(view.errorText).c_str());
        return 2;
    }
    bar.draw(0);
    view.wait();
    bar.finish();

    const AnalysisResult* result = view.result.get();
    if (result) {
        for (const auto& p : result->problems)
            std::fprintf(stderr, "quillmar-cli analyze: %s: %s\n", opt.backup.c_str(), p.c_str());
        for (const auto& n : result->notes)
            std::fprintf(stderr, "quillmar-cli analyze: warning: %s\n", n.c_str());
        if (!result->problems.empty()) return 2;
    }

    Selection chosen = select(*category, view.records, opt.onlyDeleted);
    FilteredRelease release{chosen};

    ExportOutcome exported;
    if (!opt.exportDir.empty()) {
        ExportRequest req;
        req.category = *category;
        req.root = opt.exportDir;
        req.deviceName = deviceNameOf(opt.backup);
        req.source = opt.backup;
        const ItemList& items = chosen.items;
        if (*category == CategoryId::ShortMessage)
            req.writer = [&items](ExportJob& job) { ExportMessagesCsv(job, items); };
        else if (*category == CategoryId::AddrBook)
            req.writer = [&items](ExportJob& job) { ExportContactsCsv(job, items); };
        exported = RunExport(req);
        if (!exported.ok) {
            std::fprintf(stderr, "quillmar-cli analyze: export to %s failed: %s\n",
                         opt.exportDir.c_str(), exported.error.c_str());
            for (const auto& e : exported.files.errors) std::fprintf(stderr, "  %s\n", e.c_str());
            return 2;
        }
    }

    if (opt.json) {
        const std::string doc = resultJson(*category, chosen.items, opt.exportDir.empty() ? nullptr : &exported);
        std::fwrite(doc.data(), 1, doc.size(), stdout);
    } else {
        printSummary(*category, chosen.items);
        if (!opt.exportDir.empty()) {
            std::printf("CSV:  %s\n", exported.files.csvFile.string().c_str());
            std::printf("HTML: %s\n", exported.files.htmlFile.string().c_str());
        }
    }
    if (view.records.empty())
        std::fprintf(stderr, "quillmar-cli analyze: nothing found for %s\n", categoryKey(*category));
    return 0;
}

const quillmar::cli::CommandRegistrar registrar{
    {"analyze", "analyze BACKUP --category C [--json] [--export DIR] [--only-deleted]",
     "analyse one category of a backup (C: key such as ShortMessage, or its number)",
     runAnalyze}};

}  // namespace
