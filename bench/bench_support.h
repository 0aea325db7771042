#pragma once
// What the end-to-end benchmarks share: memory readings of the running process (Linux;
// 0 elsewhere) and the program's start (cache folder, language texts, the runner).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <sys/resource.h>

#include "platform/LangText.h"

namespace quillmar::bench {

// A "/proc/self/status" value given in kB ("VmHWM:", "RssAnon:"), in bytes.
inline double statusValue(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0) return std::stod(line.substr(n)) * 1024.0;
    return 0;
}

// Peak resident memory since the last reset, in bytes.
inline double peakRss() { return statusValue("VmHWM:"); }
inline void resetPeakRss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Samples the anonymous resident memory until stopped; keeps the largest value.
class AnonPeak {
public:
    AnonPeak()
        : thread_([this] {
              while (!stop_) {
                  peak_ = std::max(peak_.load(), statusValue("RssAnon:"));
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
          }) {}
    double stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return peak_;
    }
    ~AnonPeak() { stop(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<double> peak_{0};
    std::thread thread_;
};

// CPU seconds of the whole process (every thread): on a shared machine the wall time
// says more about the neighbours than about the work.
inline double processCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The benchmarks' fixture cache: bench-cache/ in the build folder, beside the bench/
// folder of the program.
inline std::filesystem::path cacheRootOf(const char* argv0) {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::canonical(std::filesystem::path(argv0), ec);
    return (ec ? std::filesystem::current_path() : exe.parent_path().parent_path()) / "bench-cache";
}

// Loads the language texts and runs the registered benchmarks.
inline int runBenchmarks(int argc, char** argv) {
    LoadConfiguration();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace quillmar::bench
