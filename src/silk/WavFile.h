#pragma once
// RIFF WAVE files of 16-bit mono PCM: the 44-byte header and the samples, little-endian.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace silk {

inline constexpr std::size_t kWavHeaderBytes = 44;

// Header for `dataBytes` bytes of 16-bit mono samples at `rateHz`.
std::vector<std::uint8_t> wavHeader(int rateHz, std::uint32_t dataBytes);
// Header and samples as one buffer.
std::vector<std::uint8_t> wavBytes(std::span<const std::int16_t> pcm, int rateHz);

}  // namespace silk
