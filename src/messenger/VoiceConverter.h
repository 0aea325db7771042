#pragma once
// WeChat's voice-note queue: voice notes (SILK v3 ".aud" files) are handed to the SILK
// module's background converter (silk/VoiceConverter.h), one per image-cache folder for
// the life of the process, which writes their WAV files into that folder. A WAV made in
// an earlier run is reused. Records are never written by the converter's thread: a
// message names its source file, wavPathFor says where its WAV is, and the file system
// whether it exists yet.
//
//   std::wstring state = WxVoiceQueue::instance().queueVoice(chat, cacheFolder);
//   WxVoiceQueue::instance().clearQueues();          // another backup is analysed
#include <map>
#include <memory>
#include <mutex>
#include <string>

class DBITEM_WxChat;
class DBITEM_FileList;

namespace silk {
class VoiceConverter;
}

namespace quillmar::messenger {

class WxVoiceQueue {
public:
    static WxVoiceQueue& instance();
    ~WxVoiceQueue();

    // Queues a voice message whose extraText is an ".aud" file. Returns its voice state:
    // "converted" when its WAV exists, else "not converted".
    std::wstring queueVoice(const DBITEM_WxChat& chat, const std::string& cacheFolder);
    // Queues a voice attachment (its diskPath).
    void queueVoiceFile(const DBITEM_FileList& file, const std::string& cacheFolder);
    void clearQueues();
    // Waits until every queued note is converted or has failed (tests, exports).
    void drain();

    // Where the WAV of a source file goes in a cache folder.
    static std::string wavPathFor(const std::string& sourcePath, const std::string& cacheFolder);

private:
    WxVoiceQueue() = default;
    silk::VoiceConverter& converterFor(const std::string& cacheFolder);

    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<silk::VoiceConverter>> converters_;
};

}  // namespace quillmar::messenger
