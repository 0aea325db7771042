/*
 * ConvertSilkToWav reads a SILK file into memory, decodes it at the requested rate and writes the
 * WAV through a working file that is renamed into place. VoiceConverter runs that conversion for
 * queued jobs on a worker it starts on demand. enqueue adds jobs under mutex_, work takes the
 * newest job of chatQueue_ before any job of fileQueue_, convert reuses or creates the cached WAV,
 * and onDone_ receives each outcome. The queues and busy_, guarded by mutex_, tell waitIdle when
 * all work is done, while stopping_ ends the worker and refuses new jobs.
 */
#include "silk/VoiceConverter.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "silk/SilkFile.h"
#include "silk/WavFile.h"

namespace silk {

namespace fs = std::filesystem;

namespace {
constexpr const char* kWorkingSuffix = ".tmp";

// The size is checked before opening, so an oversized file is refused unread; an empty file
// succeeds with an empty vector.
bool readWhole(const std::string& path, std::vector<std::uint8_t>& out, std::string& error) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) {
        error = "could not open input file " + path;
        return false;
    }
    if (size > kMaxVoiceFileBytes) {
        error = "input file too large: " + path;
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "could not open input file " + path;
        return false;
    }
    out.resize(static_cast<std::size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size))) {
        error = "could not read input file " + path;
        return false;
    }
    return true;
}

// 64-bit FNV-1a: stable across runs, so a WAV made in an earlier run is found again.
std::uint64_t pathHash(const std::string& s) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}
}  // namespace

bool ConvertSilkToWav(const std::string& inputPath, const std::string& wavPath, int rateHz, std::string* error) {
    std::string why;
    const auto fail = [&](std::string text) {
        if (error) *error = std::move(text);
        return false;
    };
    std::vector<std::uint8_t> bytes;
    if (!readWhole(inputPath, bytes, why)) return fail(why);
    DecodedVoice voice;
    DecodeOptions options;
    options.outputRateHz = rateHz;
    const VoiceError e = decodeSilkFile(bytes, options, voice);
    if (e != VoiceError::kNone) return fail(std::string(voiceErrorText(e)) + ": " + inputPath);
    const std::vector<std::uint8_t> wav = wavBytes(voice.pcm, voice.rateHz);
    // The working file sits beside wavPath, so the rename stays within one folder.
    const std::string working = wavPath + kWorkingSuffix;
    {
        // The inner scope closes the stream before the rename.
        std::ofstream out(working, std::ios::binary | std::ios::trunc);
        if (!out || !out.write(reinterpret_cast<const char*>(wav.data()), static_cast<std::streamsize>(wav.size()))) {
            std::error_code ignored;
            fs::remove(working, ignored);
            return fail("could not write output file " + wavPath);
        }
    }
    std::error_code ec;
    // On failure the working file is removed, so nothing partial remains.
    fs::rename(working, wavPath, ec);
    if (ec) {
        fs::remove(working, ec);
        return fail("could not write output file " + wavPath);
    }
    return true;
}

std::string VoiceConverter::wavPathFor(const std::string& cacheFolder, const std::string& source) {
    // Only the name after the last '/' or '\\' is kept and lowercased, while the hash covers the
    // unchanged full path: "/a/B/7.AUD" becomes "7.aud-" plus 16 hex digits plus ".wav".
    const std::size_t cut = source.find_last_of("/\\");
    std::string name = cut == std::string::npos ? source : source.substr(cut + 1);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The dash, 16 hex digits and the terminator take 18 of the 24 bytes.
    char hash[24];
    std::snprintf(hash, sizeof hash, "-%016llx", static_cast<unsigned long long>(pathHash(source)));
    return (fs::path(cacheFolder) / (name + hash + ".wav")).string();
}

VoiceConverter::VoiceConverter(std::string cacheFolder, Done onDone, int rateHz)
    : cacheFolder_(std::move(cacheFolder)), onDone_(std::move(onDone)), rateHz_(rateHz) {}

VoiceConverter::~VoiceConverter() { stop(); }

void VoiceConverter::enqueue(std::deque<VoiceJob>& queue, VoiceJob job) {
    std::lock_guard lock(mutex_);
    // Once stop has run, no job is accepted and no worker is started.
    if (stopping_) return;
    queue.push_back(std::move(job));
    if (!worker_.joinable()) worker_ = std::thread([this] { work(); });
    wake_.notify_one();
}

void VoiceConverter::QueueVoice(VoiceJob job) { enqueue(chatQueue_, std::move(job)); }
void VoiceConverter::QueueVoiceFile(VoiceJob job) { enqueue(fileQueue_, std::move(job)); }

void VoiceConverter::ClearVoiceQueues() {
    std::lock_guard lock(mutex_);
    chatQueue_.clear();
    fileQueue_.clear();
    // While a job runs, the worker signals idle_ itself when it finishes.
    if (!busy_) idle_.notify_all();
}

void VoiceConverter::waitIdle() {
    std::unique_lock lock(mutex_);
    // stopping_ also releases waiters, so stop never leaves them blocked.
    idle_.wait(lock, [this] { return (chatQueue_.empty() && fileQueue_.empty() && !busy_) || stopping_; });
}

void VoiceConverter::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        chatQueue_.clear();
        fileQueue_.clear();
    }
    wake_.notify_all();
    idle_.notify_all();
    // When called from the worker itself, for example inside onDone_, the join is skipped, since a
    // thread cannot join itself.
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

bool VoiceConverter::running() const {
    std::lock_guard lock(mutex_);
    return worker_.joinable() && !stopping_;
}

VoiceOutcome VoiceConverter::convert(const VoiceJob& job) const {
    VoiceOutcome o;
    o.wavPath = wavPathFor(cacheFolder_, job.source);
    std::error_code ec;
    // An existing WAV is reused without checking its content; an error from exists counts as
    // absent.
    if (fs::exists(o.wavPath, ec)) {
        o.ok = o.reused = true;
        return o;
    }
    // A failure here is not reported by itself; the write that follows fails and reports it.
    fs::create_directories(cacheFolder_, ec);
    o.ok = ConvertSilkToWav(job.source, o.wavPath, rateHz_, &o.error);
    if (!o.ok) o.wavPath.clear();
    return o;
}

void VoiceConverter::work() {
    for (;;) {
        VoiceJob job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !chatQueue_.empty() || !fileQueue_.empty(); });
            if (stopping_) return;
            std::deque<VoiceJob>& q = chatQueue_.empty() ? fileQueue_ : chatQueue_;
            job = std::move(q.back());   // newest first
            q.pop_back();
            // busy_ is set under the same lock that removed the job, so waitIdle never sees empty
            // queues while a taken job is not yet marked as running.
            busy_ = true;
        }
        VoiceOutcome outcome;
        // An exception becomes a failed outcome carrying its message, so the job still reaches
        // onDone_.
        try {
            outcome = convert(job);
        } catch (const std::exception& e) {
            outcome = VoiceOutcome{};
            outcome.error = e.what();
        }
        try {
            if (onDone_) onDone_(job, outcome);
        } catch (...) {
            // a failing receiver must not end the worker
        }
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
            // idle_ is signalled only when nothing waits; otherwise the loop takes the next job.
            if (chatQueue_.empty() && fileQueue_.empty()) idle_.notify_all();
        }
    }
}

}  // namespace silk
