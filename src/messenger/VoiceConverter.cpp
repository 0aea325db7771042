#include "messenger/VoiceConverter.h"

#include <filesystem>

#include "messenger/WxBlobs.h"
#include "records/FileRecords.h"
#include "records/TextConv.h"
#include "records/WxRecords.h"

namespace quillmar::messenger {

namespace fs = std::filesystem;

namespace {
constexpr const wchar_t* kConverted = L"converted";
constexpr const wchar_t* kNotConverted = L"not converted";
}  // namespace

VoiceConverter& VoiceConverter::instance() {
    static VoiceConverter converter;
    return converter;
}

VoiceConverter::~VoiceConverter() {
    if (worker_.joinable()) {
        worker_.request_stop();
        wake_.notify_all();
        worker_.join();
    }
}

void VoiceConverter::setConverter(Converter converter) {
    std::lock_guard lock(mutex_);
    converter_ = std::move(converter);
    if (converter_ && !worker_.joinable()) worker_ = std::jthread([this](std::stop_token st) { run(st); });
    wake_.notify_all();
}

bool VoiceConverter::hasConverter() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(converter_);
}

std::string VoiceConverter::wavPathFor(const std::string& source, const std::string& cacheFolder) {
    return (fs::path(cacheFolder) / (md5Hex(source) + ".wav")).string();
}

std::wstring VoiceConverter::queueVoice(const DBITEM_WxChat& chat, const std::string& cacheFolder) {
    const std::string source = wideToUtf8(chat.extraText);
    if (source.empty() || cacheFolder.empty()) return kNotConverted;
    const std::string target = wavPathFor(source, cacheFolder);
    std::error_code ec;
    if (fs::is_regular_file(target, ec)) return kConverted;
    enqueue({source, target});
    return kNotConverted;
}

void VoiceConverter::queueVoiceFile(const DBITEM_FileList& file, const std::string& cacheFolder) {
    const std::string source = wideToUtf8(file.diskPath);
    if (source.empty() || cacheFolder.empty()) return;
    const std::string target = wavPathFor(source, cacheFolder);
    std::error_code ec;
    if (!fs::is_regular_file(target, ec)) enqueue({source, target});
}

void VoiceConverter::enqueue(Job job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    wake_.notify_all();
}

void VoiceConverter::clearQueues() {
    std::lock_guard lock(mutex_);
    jobs_.clear();
    idle_.notify_all();
}

std::size_t VoiceConverter::pending() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

void VoiceConverter::drain() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !converter_ || (jobs_.empty() && !busy_); });
}

void VoiceConverter::run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        Job job;
        Converter convert;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, stop, [this] { return !jobs_.empty() && converter_; });
            if (stop.stop_requested()) return;
            job = std::move(jobs_.back());
            jobs_.pop_back();
            convert = converter_;
            busy_ = true;
        }
        std::error_code ec;
        if (!fs::is_regular_file(job.target, ec)) {
            fs::create_directories(fs::path(job.target).parent_path(), ec);
            try {
                convert(job.source, job.target);
            } catch (...) {
                // A decoder failure leaves this note unconverted; the others still run.
            }
        }
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
        }
        idle_.notify_all();
    }
}

}  // namespace quillmar::messenger
