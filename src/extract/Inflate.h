#pragma once
// Bounded inflation of gzip (and zlib) streams: the output never grows past a cap, so a
// small body that claims gigabytes (a zip bomb) is cut there and said to be cut, and a
// damaged or truncated stream gives what it produced before the damage, said to be
// damaged. Nothing is thrown.
//
//   Inflated out = inflateBounded(blob);               // cap kDefaultInflateCap
//   if (out.status == Inflated::Status::CutAtCap) ...   // out.bytes holds the first 64 MiB
#include <cstddef>
#include <string>
#include <string_view>

namespace quillmar::extract {

inline constexpr std::size_t kDefaultInflateCap = std::size_t{64} << 20;  // 64 MiB

struct Inflated {
    enum class Status {
        Complete,     // the whole stream was inflated
        Damaged,      // the stream ended early or broke: `bytes` holds what came before
        CutAtCap,     // the output reached the cap: `bytes` holds the first `cap` bytes
        NotCompressed // no gzip or zlib header: `bytes` is empty
    };
    std::string bytes;
    Status status = Status::Complete;
    bool complete() const { return status == Status::Complete; }
};

// True when the bytes start like a gzip stream (1F 8B).
bool looksGzip(std::string_view bytes);
// Inflates a gzip or zlib stream (the header says which) into at most `cap` bytes.
Inflated inflateBounded(std::string_view compressed, std::size_t cap = kDefaultInflateCap);

}  // namespace quillmar::extract
