// Deterministic driver for fuzz targets when libFuzzer is not in use.
// Usage: TARGET --smoke N [CORPUS_DIR]
// Runs every file of CORPUS_DIR, then N inputs made by a fixed-seed generator:
// pure random bytes and byte-level mutations (flips, truncations, splices, runs of
// 0x00/0xFF) of the corpus files. Any crash or sanitizer report fails the test.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
std::vector<uint8_t> readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void run(const std::vector<uint8_t>& v) {
    // Copy into an exactly sized heap block so that ASan sees reads past the end.
    auto* buf = static_cast<uint8_t*>(std::malloc(v.empty() ? 1 : v.size()));
    if (!v.empty()) std::memcpy(buf, v.data(), v.size());
    LLVMFuzzerTestOneInput(buf, v.size());
    std::free(buf);
}
}  // namespace

int main(int argc, char** argv) {
    long iterations = 1000;
    std::vector<std::vector<uint8_t>> corpus;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--smoke") == 0 && i + 1 < argc) {
            iterations = std::strtol(argv[++i], nullptr, 10);
        } else {
            std::filesystem::path dir(argv[i]);
            std::error_code ec;
            if (std::filesystem::is_directory(dir, ec)) {
                std::vector<std::filesystem::path> files;
                for (auto& e : std::filesystem::directory_iterator(dir, ec))
                    if (e.is_regular_file()) files.push_back(e.path());
                std::sort(files.begin(), files.end());
                for (auto& f : files) corpus.push_back(readAll(f));
            } else if (std::filesystem::is_regular_file(dir, ec)) {
                corpus.push_back(readAll(dir));
            }
        }
    }
    for (auto& c : corpus) run(c);
    run({});

    std::mt19937_64 rng(0x5eed1234u);
    for (long it = 0; it < iterations; ++it) {
        std::vector<uint8_t> v;
        if (corpus.empty() || it % 4 == 0) {
            v.resize(rng() % 4096);
            for (auto& b : v) b = static_cast<uint8_t>(rng());
        } else {
            v = corpus[rng() % corpus.size()];
            int edits = 1 + static_cast<int>(rng() % 8);
            for (int e = 0; e < edits && !v.empty(); ++e) {
                size_t pos = rng() % v.size();
                switch (rng() % 6) {
                    case 0: v[pos] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
                    case 1: v[pos] = static_cast<uint8_t>(rng()); break;
                    case 2: v.resize(pos); break;
                    case 3: std::fill(v.begin() + pos, v.begin() + std::min(v.size(), pos + 1 + rng() % 8), 0xFF); break;
                    case 4: std::fill(v.begin() + pos, v.begin() + std::min(v.size(), pos + 1 + rng() % 8), 0x00); break;
                    case 5: {
                        auto& other = corpus[rng() % corpus.size()];
                        if (!other.empty()) {
                            size_t from = rng() % other.size();
                            size_t len = std::min<size_t>(other.size() - from, 1 + rng() % 64);
                            v.insert(v.begin() + pos, other.begin() + from, other.begin() + from + len);
                        }
                        break;
                    }
                }
            }
        }
        run(v);
    }
    std::printf("smoke: %zu corpus files, %ld generated inputs, no fault\n", corpus.size(), iterations);
    return 0;
}
