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
#include "backup/Plist.h"
#include "cli/commands.h"
#include "cli/json_text.h"
#include "analysis/CategoryTable.h"
#include "export/ExportJob.h"
#include "messenger/WxAccounts.h"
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
using quillmar::analysis::CategoryOutput;

struct Options {
    std::string backup;
    std::string category;
    bool json = false;
    bool onlyDeleted = false;
    std::string exportDir;
    std::string account;  // messenger categories: one account (user name, folder name or number)
};

int usage(const char* problem) {
    std::fprintf(stderr,
                 "quillmar-cli analyze: %s\n"
                 "usage: quillmar-cli analyze BACKUP --category C [--json] [--export DIR] "
                 "[--only-deleted] [--account ID]\n",
                 problem);
    return 2;
}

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

// One record through its kind's field list.
void recordJson(std::string& out, const BaseItem& r, FieldList fields) {
    JsonObject o(out);
    for (const Field& f : fields) {
        const FieldValue v = f.get(r);
        if (const double* n = std::get_if<double>(&v)) {
            o.number(f.name, *n);
        } else if (const auto* w = std::get_if<std::wstring_view>(&v)) {
            o.text(f.name, std::wstring(*w));
        } else if (const auto* u = std::get_if<std::string_view>(&v)) {
            o.text(f.name, std::string(*u));
        } else if (const auto* list = std::get_if<const std::vector<std::wstring>*>(&v)) {
            std::string& items = o.key(f.name);
            items += '[';
            for (size_t i = 0; i < (*list)->size(); ++i) {
                if (i) items += ", ";
                jsonString(items, (**list)[i]);
            }
            items += ']';
        }
    }
}

// ---------------------------------------------------------------- selection

// With --only-deleted: the deleted records (for groups: the groups with deleted members,
// each with only those members).
bool deletedOnly(const BaseItem& r) { return r.deleted != 0; }

// A group is kept when it passes itself or when one of its members does (a WeChat
// conversation is not deleted itself when some of its messages are).
ItemList select(const ItemList& records, RecordFilter filter, bool grouped) {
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

std::string resultJson(CategoryId category, const CategoryOutput& output, const ItemList& items,
                       RecordFilter filter, const ExportOutcome* exported) {
    std::string out;
    {
        JsonObject doc(out);
        doc.text("category", std::string(categoryKey(category)));
        doc.number("id", toIndex(category));
        std::string& list = doc.key(output.grouped() ? "groups" : "records");
        list += '[';
        bool firstItem = true;
        for (const BaseItem* r : items) {
            list += firstItem ? "\n  " : ",\n  ";
            firstItem = false;
            if (output.grouped()) {
                // The group's fields, then its members in display order.
                std::string group;
                recordJson(group, *r, output.groupFields());
                group.pop_back();
                std::string members = ", \"members\": [";
                bool firstMember = true;
                for (const BaseItem* m : static_cast<const FriendItem*>(r)->members) {
                    if (!keeps(filter, *m)) continue;
                    members += firstMember ? "\n    " : ",\n    ";
                    firstMember = false;
                    recordJson(members, *m, output.recordFields());
                }
                list += group + members + "]}";
            } else {
                recordJson(list, *r, output.recordFields ? output.recordFields() : baseFields());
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

void printSummary(CategoryId category, const CategoryOutput& output, const ItemList& items, RecordFilter filter) {
    if (output.grouped()) {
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

bool parse(int argc, char** argv, Options& o, std::string& problem) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                problem = a + " needs a value";
                return false;
            }
            into = argv[++i];
            return true;
        };
        if (a == "--json") o.json = true;
        else if (a == "--only-deleted") o.onlyDeleted = true;
        else if (a == "--category") { if (!value(o.category)) return false; }
        else if (a == "--export") { if (!value(o.exportDir)) return false; }
        else if (a == "--account") { if (!value(o.account)) return false; }
        else if (a.rfind("--", 0) == 0) { problem = "unknown option " + a; return false; }
        else if (o.backup.empty()) o.backup = a;
        else { problem = "unexpected argument " + a; return false; }
    }
    if (o.backup.empty()) problem = "no backup folder given";
    else if (o.category.empty()) problem = "no --category given";
    return problem.empty();
}

int runAnalyze(int argc, char** argv) {
    Options opt;
    std::string problem;
    if (!parse(argc, argv, opt, problem)) return usage(problem.c_str());
    const auto category = parseCategory(opt.category);
    if (!category) return usage(("unknown category '" + opt.category + "'").c_str());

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

    const CategoryOutput& output = quillmar::analysis::categoryRow(*category).output;
    const RecordFilter filter = opt.onlyDeleted ? deletedOnly : nullptr;
    ItemList shown = view.records;
    if (isMessengerCategory(*category) && *category != CategoryId::QQChatRecord && view.messengers) {
        // WeChat: the chosen account's records, or those of every account.
        const auto& accounts = view.messengers->wxAccounts;
        if (!opt.account.empty()) {
            const FriendItem* one = quillmar::messenger::findWxAccount(accounts, opt.account);
            if (!one) {
                std::fprintf(stderr, "quillmar-cli analyze: no WeChat account '%s'; the backup has:\n", opt.account.c_str());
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
    } else if (!opt.account.empty()) {
        return usage("--account applies to the WeChat categories only");
    }
    const ItemList chosen = select(shown, filter, output.grouped());

    ExportOutcome exported;
    if (!opt.exportDir.empty()) {
        ExportRequest req;
        req.category = *category;
        req.root = opt.exportDir;
        req.deviceName = deviceNameOf(opt.backup);
        req.source = opt.backup;
        if (output.writeRows)
            req.writer = [&](ExportJob& job) { output.writeRows(job, chosen, filter); };
        exported = RunExport(req);
        if (!exported.ok) {
            std::fprintf(stderr, "quillmar-cli analyze: export to %s failed: %s\n",
                         opt.exportDir.c_str(), exported.error.c_str());
            for (const auto& e : exported.files.errors) std::fprintf(stderr, "  %s\n", e.c_str());
            return 2;
        }
    }

    if (opt.json) {
        const std::string doc =
            resultJson(*category, output, chosen, filter, opt.exportDir.empty() ? nullptr : &exported);
        std::fwrite(doc.data(), 1, doc.size(), stdout);
    } else {
        printSummary(*category, output, chosen, filter);
        if (!opt.exportDir.empty()) {
            std::printf("CSV:  %s\n", exported.files.csvFile.string().c_str());
            std::printf("HTML: %s\n", exported.files.htmlFile.string().c_str());
        }
    }
    if (shown.empty())
        std::fprintf(stderr, "quillmar-cli analyze: nothing found for %s\n", categoryKey(*category));
    return 0;
}

const quillmar::cli::CommandRegistrar registrar{
    {"analyze", "analyze BACKUP --category C [--json] [--export DIR] [--only-deleted] [--account ID]",
     "analyse one category of a backup (C: key such as ShortMessage, or its number)",
     runAnalyze}};

}  // namespace

