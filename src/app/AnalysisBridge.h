#pragma once
// What the main window needs of an analysis run: start one category on one backup
// folder (progress and the page to show arrive as posted messages), cancel it, and read
// the category's top-level records once the page message has arrived.
#include <memory>
#include <string>
#include <vector>

class BaseItem;
class MessageTarget;

namespace quillmar::app {

class AnalysisBridge {
public:
    virtual ~AnalysisBridge() = default;
    // Starts the run; false when the backup cannot be read (no worker was started).
    // `error` then holds the text to show the user (UTF-8), if there is one.
    virtual bool Start(const std::string& backupPath, int category, MessageTarget& target, std::string* error) = 0;
    // Stops a running worker and waits for it; nothing happens when none runs.
    virtual void Cancel() = 0;
    // The records of the last finished run, in the category's own order. Valid until the
    // next Start or Cancel.
    virtual std::vector<const BaseItem*> TopLevelRecords() const = 0;
    // The accounts to choose from after a run that ended on the account page.
    virtual std::vector<std::wstring> AccountNames() const = 0;
    // Opens the account at `index` of AccountNames: its records become the top-level
    // records. False when there is no such account.
    virtual bool OpenAccount(int index) { return false; }
    // Deleted records the phone still counts whose content did not survive: how many, and
    // the span of time around them (seconds since 1970, 0 when unknown).
    struct Lost {
        long long count = 0;
        double from = 0, to = 0;
    };
    virtual Lost LostRecords() const { return {}; }
};

// The engine's analysis run.
std::unique_ptr<AnalysisBridge> MakeEngineAnalysis();

}  // namespace quillmar::app
