#pragma once
// Messages from workers to the front end. Workers never touch widgets: they post a
// message with two integer parameters and return at once. The desktop program turns a
// post into a Qt event delivered on the window thread; the command line prints
// progress. The values are fixed: the backup helper program uses the same numbers.
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>


using MsgParam = std::intptr_t;

enum : std::uint32_t {
    WM_PROGRESSMSG = 0x8117,        // wParam done, lParam total (downloads, installer steps)
    WM_ANALYSIS_PROGRESS = 0x816D,  // lParam percent 0..100
    WM_BACKUP_STATUS = 0x816E,      // wParam status code, lParam data
    WM_TITLE_MENU = 0x816F,         // show the title menu
    WM_SHOW_PAGE = 0x8170,          // wParam page to show
};

// Receiver of posted messages. post() may be called from any thread and must not
// block on the receiver's thread.
class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    virtual void post(std::uint32_t msg, MsgParam wParam, MsgParam lParam) = 0;
};

// Drops every message (a run nobody watches).
class NullMessageTarget final : public MessageTarget {
public:
    void post(std::uint32_t, MsgParam, MsgParam) override {}
};

// Forwards every message to a callable; used by the command line's progress printer.
class CallbackMessageTarget final : public MessageTarget {
public:
    using Callback = std::function<void(std::uint32_t msg, MsgParam wParam, MsgParam lParam)>;
    explicit CallbackMessageTarget(Callback cb) : cb_(std::move(cb)) {}
    void post(std::uint32_t msg, MsgParam wParam, MsgParam lParam) override {
        if (cb_) cb_(msg, wParam, lParam);
    }

private:
    Callback cb_;
};

// Keeps every message in arrival order; thread-safe. Tests and batch callers read
// the list after the worker has ended.
class RecordingMessageTarget final : public MessageTarget {
public:
    struct Message {
        std::uint32_t msg;
        MsgParam wParam;
        MsgParam lParam;
        bool operator==(const Message&) const = default;
    };
    void post(std::uint32_t msg, MsgParam wParam, MsgParam lParam) override {
        std::lock_guard lock(mutex_);
        messages_.push_back({msg, wParam, lParam});
    }
    std::vector<Message> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
};

