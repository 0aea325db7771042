#pragma once
// Rows from a reading loop to a builder thread, in order. Reading (SQLite stepping, or
// the carver scanning) runs on the extractor's thread; turning rows into records (text
// conversions, duplicate keys, group look-ups) costs as much and runs on a second one.
//
// A row travels as its numbers and its texts packed into its batch's byte buffer. A batch
// is handed over when it holds kBatchRows rows or kBatchBytes bytes of text, so one batch
// never grows without bound; the reader waits while the builder is kMaxQueued batches
// behind, so memory stays bounded. A stop request (the context's token) makes the
// builder drop what is still queued: the run is being discarded.
//
//   struct Numbers { std::int64_t rowid, date; };
//   RowPipeline<Numbers, 2> pipeline(ctx, [&](const Numbers& n, const auto& texts) {
//       build(n, texts[0], texts[1]);    // on the builder thread, in row order
//   });
//   pipeline.add({rowid, date}, {guid, text});   // on the reading thread
//   pipeline.finish();                          // every row added has been built
#include <array>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "extract/ExtractContext.h"

namespace quillmar::extract {

template <class Numbers, std::size_t Texts>
class RowPipeline {
public:
    using TextViews = std::array<std::string_view, Texts>;
    using Build = std::function<void(const Numbers&, const TextViews&)>;

    static constexpr std::size_t kBatchRows = 2048;
    static constexpr std::size_t kBatchBytes = 8u << 20;
    static constexpr std::size_t kMaxQueued = 8;

    RowPipeline(const ExtractContext& ctx, Build build)
        : ctx_(ctx), build_(std::move(build)), builder_([this] { buildLoop(); }) {}
    ~RowPipeline() { finish(); }
    RowPipeline(const RowPipeline&) = delete;
    RowPipeline& operator=(const RowPipeline&) = delete;

    void add(const Numbers& numbers, const TextViews& texts) {
        if (!current_) current_ = std::make_unique<Batch>();
        Row row{numbers, {}, {}};
        for (std::size_t i = 0; i < Texts; ++i) {
            row.at[i] = current_->bytes.size();
            row.length[i] = texts[i].size();
            current_->bytes.append(texts[i]);
        }
        current_->rows.push_back(row);
        if (current_->rows.size() >= kBatchRows || current_->bytes.size() >= kBatchBytes) push();
    }

    // Hands over the last rows and waits until every row has been built.
    void finish() {
        if (!builder_.joinable()) return;
        push();
        {
            std::lock_guard lock(mutex_);
            ended_ = true;
        }
        ready_.notify_one();
        builder_.join();
    }

private:
    struct Row {
        Numbers numbers;
        std::array<std::size_t, Texts> at;
        std::array<std::size_t, Texts> length;
    };
    struct Batch {
        std::string bytes;
        std::vector<Row> rows;
    };

    void push() {
        if (!current_ || current_->rows.empty()) return;
        std::unique_lock lock(mutex_);
        room_.wait(lock, [this] { return queue_.size() < kMaxQueued; });
        queue_.push_back(std::move(current_));
        lock.unlock();
        ready_.notify_one();
    }

    void buildLoop() {
        for (;;) {
            std::unique_ptr<Batch> batch;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return ended_ || !queue_.empty(); });
                if (queue_.empty()) return;
                batch = std::move(queue_.front());
                queue_.pop_front();
            }
            room_.notify_one();
            if (ctx_.stopRequested()) continue;  // drained, not built
            TextViews texts;
            for (const Row& row : batch->rows) {
                for (std::size_t i = 0; i < Texts; ++i)
                    texts[i] = std::string_view(batch->bytes.data() + row.at[i], row.length[i]);
                build_(row.numbers, texts);
            }
        }
    }

    const ExtractContext& ctx_;
    Build build_;
    std::unique_ptr<Batch> current_;
    std::mutex mutex_;
    std::condition_variable ready_, room_;
    std::deque<std::unique_ptr<Batch>> queue_;
    bool ended_ = false;
    std::thread builder_;  // last: starts after every member above exists
};

}  // namespace quillmar::extract
