#pragma once
// Conversion of SILK voice notes to WAV files, one file at a time (ConvertSilkToWav) or
// in the background (VoiceConverter).
//
// ConvertSilkToWav reads the whole input (at most kMaxVoiceFileBytes), decodes it and
// writes the WAV through "<wav>.tmp", renamed into place only when complete: a failed
// conversion leaves no WAV behind, and nothing is ever written beside the input.
//
// VoiceConverter owns one worker thread, started by the first queued job. Jobs wait in
// two newest-first queues: voice messages (QueueVoice) before voice attachments
// (QueueVoiceFile). Each job's WAV goes into the cache folder under a name made from the
// source's file name and a hash of its whole path (voice notes of different chats share
// file names); a WAV already there is reused. The outcome of every job is handed to the
// callback on the worker thread: the caller posts it to whoever owns the record.
//
//   silk::VoiceConverter conv(cacheDir, [&](const silk::VoiceJob& job, const silk::VoiceOutcome& o) {
//       postToWindow(job.tag, o.ok ? o.wavPath : std::string());   // never touch the UI here
//   });
//   conv.QueueVoice({"/backup/.../Audio/ab12/7.aud", messageId});
//   ...
//   conv.ClearVoiceQueues();      // a new analysis starts: drop what is still waiting
//   conv.stop();                  // finishes the running job, joins (also done by the destructor)
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace silk {

// Voice notes are kilobytes; a larger input is refused.
inline constexpr std::uintmax_t kMaxVoiceFileBytes = 64u * 1024 * 1024;
inline constexpr int kDefaultWavRateHz = 24000;

// Decodes the SILK file `inputPath` into the WAV file `wavPath` (16-bit mono at rateHz).
// False on failure, with the reason in *error when given.
bool ConvertSilkToWav(const std::string& inputPath, const std::string& wavPath, int rateHz = kDefaultWavRateHz,
                      std::string* error = nullptr);

struct VoiceJob {
    std::string source;     // path of the SILK file
    std::uint64_t tag = 0;  // the caller's key for the record to update
};

struct VoiceOutcome {
    bool ok = false;
    bool reused = false;    // the WAV existed already
    std::string wavPath;    // set when ok
    std::string error;      // set when not ok
};

class VoiceConverter {
public:
    using Done = std::function<void(const VoiceJob&, const VoiceOutcome&)>;

    VoiceConverter(std::string cacheFolder, Done onDone, int rateHz = kDefaultWavRateHz);
    ~VoiceConverter();
    VoiceConverter(const VoiceConverter&) = delete;
    VoiceConverter& operator=(const VoiceConverter&) = delete;

    void QueueVoice(VoiceJob job);       // a voice message
    void QueueVoiceFile(VoiceJob job);   // a voice attachment
    void ClearVoiceQueues();
    // Waits until both queues are empty and no job runs.
    void waitIdle();
    // Lets the running job finish, drops the waiting ones and joins the worker.
    void stop();
    bool running() const;

    // The WAV path a source converts to inside `cacheFolder`.
    static std::string wavPathFor(const std::string& cacheFolder, const std::string& source);

private:
    const std::string cacheFolder_;
    const Done onDone_;
    const int rateHz_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<VoiceJob> chatQueue_;
    std::deque<VoiceJob> fileQueue_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread worker_;

    void enqueue(std::deque<VoiceJob>& queue, VoiceJob job);
    void work();
    VoiceOutcome convert(const VoiceJob& job) const;
};

}  // namespace silk
