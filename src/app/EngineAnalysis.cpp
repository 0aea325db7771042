// The main window's analysis bridge over the engine's analysis run.
#include "app/AnalysisBridge.h"

#include "analysis/AnalysisRun.h"
#include "records/TextConv.h"

namespace quillmar::app {

namespace {

// Adapts the engine's analysis run to AnalysisBridge. A single AnalysisView is created on the
// first Start and keeps the records, the result and the error text between calls.
class EngineAnalysis final : public AnalysisBridge {
public:
    bool Start(const std::string& backupPath, int category, MessageTarget& target, std::string* error) override {
        // The view is bound to one message target. A Start with a different target drops the old
        // view and builds a fresh one.
        if (view_ && &view_->target != &target) view_.reset();
        if (!view_) view_ = std::make_unique<AnalysisView>(target);
        // A run that is still going is stopped before the next one starts.
        CancelAnalysis(*view_);
        // These are cleared before the start so that TopLevelRecords shows nothing from the last
        // run and errorText holds only this start's reason.
        view_->records.clear();
        view_->errorText.clear();
        // A non-zero return means the run started. Otherwise the view's error text is handed back
        // as UTF-8.
        if (StartAnalysis(*view_, backupPath, static_cast<CategoryId>(category)) != 0) return true;
        if (error) *error = wideToUtf8(view_->errorText);
        return false;
    }

    void Cancel() override {
        if (view_) CancelAnalysis(*view_);
    }

    std::vector<const BaseItem*> TopLevelRecords() const override {
        if (!view_) return {};
        return {view_->records.begin(), view_->records.end()};
    }

    Lost LostRecords() const override {
        if (!view_ || !view_->result || !view_->result->content) return {};
        const auto& lost = view_->result->content->lost;
        return {lost.count, lost.earliest(), lost.latest()};
    }

    std::vector<std::wstring> AccountNames() const override {
        return view_ ? view_->accountNames() : std::vector<std::wstring>{};
    }

    bool OpenAccount(int index) override {
        // Refused while a run is going, and for a negative index or one at or past the end of the
        // account list. A valid index replaces the shown records with that account's records.
        if (!view_ || view_->running() || index < 0 ||
            static_cast<size_t>(index) >= view_->accountNames().size())
            return false;
        view_->records = view_->accountRecords(static_cast<size_t>(index));
        return true;
    }

private:
    std::unique_ptr<AnalysisView> view_;
};

}  // namespace

std::unique_ptr<AnalysisBridge> MakeEngineAnalysis() { return std::make_unique<EngineAnalysis>(); }

}  // namespace quillmar::app
