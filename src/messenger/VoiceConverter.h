#pragma once
// The voice-note converter: WeChat keeps voice notes as SILK v3 ".aud" files; they are
// converted to WAV in the image cache on a thread of their own so that they can be
// played and exported. The decoder itself is plugged in with setConverter (the SILK
// module's ConvertSilkToWav); until one is installed, jobs wait in the queue and voice
// notes show as not converted. A WAV made in an earlier run is reused.
//
//   VoiceConverter::instance().setConverter(ConvertSilkToWav);   // at start-up
//   std::wstring state = VoiceConverter::instance().queueVoice(chat, cacheFolder);
//   VoiceConverter::instance().clearQueues();                    // another backup
//
// The worker never writes into records: a message names its source file; where its WAV
// is, wavPathFor says, and whether it exists yet, the file system.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class DBITEM_WxChat;
class DBITEM_FileList;

namespace quillmar::messenger {

class VoiceConverter {
public:
    // Returns 1 on success, 0 on failure (ConvertSilkToWav's contract).
    using Converter = std::function<int(const std::string& inputPath, const std::string& wavPath)>;

    static VoiceConverter& instance();
    ~VoiceConverter();

    void setConverter(Converter converter);
    bool hasConverter() const;

    // Queues a voice message whose extraText is an ".aud" file. Returns the message's
    // voice state: "converted" when its WAV exists, else "not converted".
    std::wstring queueVoice(const DBITEM_WxChat& chat, const std::string& cacheFolder);
    // Queues a voice attachment (its diskPath).
    void queueVoiceFile(const DBITEM_FileList& file, const std::string& cacheFolder);
    void clearQueues();
    // Jobs still waiting.
    std::size_t pending() const;
    // Waits until the queue is empty or no converter is installed (tests, exports).
    void drain();

    // The WAV of a source file: <cache>/<md5 of the source path>.wav (names from the
    // phone never become file names).
    static std::string wavPathFor(const std::string& sourcePath, const std::string& cacheFolder);

private:
    VoiceConverter() = default;
    struct Job {
        std::string source, target;
    };
    void enqueue(Job job);
    void run(std::stop_token stop);

    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable idle_;
    std::vector<Job> jobs_;  // newest last; taken newest first
    Converter converter_;
    bool busy_ = false;
    std::jthread worker_;
};

}  // namespace quillmar::messenger
