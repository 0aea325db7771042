/*
 * Keeps one background SILK converter per cache folder in a mutex-guarded map, each created on
 * first use, and hands voice files to it. Both queue calls first check whether the WAV is already
 * in the folder, so earlier output is not queued again. clearQueues and drain act on every
 * converter created so far.
 */
#include "messenger/VoiceConverter.h"

#include <filesystem>

#include "records/FileRecords.h"
#include "records/TextConv.h"
#include "records/WxRecords.h"
#include "silk/VoiceConverter.h"

namespace quillmar::messenger {

namespace fs = std::filesystem;

namespace {
constexpr const wchar_t* kConverted = L"converted";
constexpr const wchar_t* kNotConverted = L"not converted";

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}
}  // namespace

WxVoiceQueue& WxVoiceQueue::instance() {
    // A function-local static, built on the first call and kept until the process ends.
    static WxVoiceQueue queue;
    return queue;
}

WxVoiceQueue::~WxVoiceQueue() = default;

std::string WxVoiceQueue::wavPathFor(const std::string& source, const std::string& cacheFolder) {
    return silk::VoiceConverter::wavPathFor(cacheFolder, source);
}

silk::VoiceConverter& WxVoiceQueue::converterFor(const std::string& cacheFolder) {
    std::lock_guard lock(mutex_);
    // operator[] adds an empty slot for a new folder; holding the lock means two threads cannot
    // both fill it.
    auto& slot = converters_[cacheFolder];
    if (!slot) {
        std::error_code ec;
        // A failure to create the folder is ignored here; the converter is made anyway.
        fs::create_directories(cacheFolder, ec);
        // Outcomes are read from the cache folder, never written into records.
        slot = std::make_unique<silk::VoiceConverter>(cacheFolder, [](const silk::VoiceJob&, const silk::VoiceOutcome&) {});
    }
    return *slot;
}

std::wstring WxVoiceQueue::queueVoice(const DBITEM_WxChat& chat, const std::string& cacheFolder) {
    const std::string source = wideToUtf8(chat.extraText);
    if (source.empty() || cacheFolder.empty()) return kNotConverted;
    // A WAV already on disk counts as converted. Otherwise the note is queued and reported "not
    // converted", even if its conversion finishes soon after.
    if (exists(wavPathFor(source, cacheFolder))) return kConverted;
    converterFor(cacheFolder).QueueVoice({source, 0});
    return kNotConverted;
}

void WxVoiceQueue::queueVoiceFile(const DBITEM_FileList& file, const std::string& cacheFolder) {
    const std::string source = wideToUtf8(file.diskPath);
    if (source.empty() || cacheFolder.empty() || exists(wavPathFor(source, cacheFolder))) return;
    converterFor(cacheFolder).QueueVoiceFile({source, 0});
}

void WxVoiceQueue::clearQueues() {
    std::lock_guard lock(mutex_);
    for (auto& [folder, c] : converters_) c->ClearVoiceQueues();
}

void WxVoiceQueue::drain() {
    std::lock_guard lock(mutex_);
    // The mutex stays held while waiting, so converterFor on other threads blocks until every
    // converter is idle.
    for (auto& [folder, c] : converters_) c->waitIdle();
}

}  // namespace quillmar::messenger
