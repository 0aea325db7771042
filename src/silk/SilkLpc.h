#pragma once
// Short-term prediction filters of the SILK decoder: from line spectral frequencies (Q15)
// to stable prediction coefficients (Q12), and their bandwidth expansion.
#include <cstdint>

namespace silk {

inline constexpr int kMaxLpcOrder = 16;

// Moves the frequencies apart until each pair is at least minDeltaQ15[i] apart
// (minDeltaQ15 has order + 1 entries: the distances from 0, between neighbours, and to pi).
void stabilizeNlsf(int* nlsfQ15, const int* minDeltaQ15, int order);
// Prediction coefficients of the frequencies, made stable by bandwidth expansion.
void nlsfToStableLpc(std::int16_t* aQ12, const int* nlsfQ15, int order);
// Scales coefficient i by chirp^(i+1) (chirp in Q16).
void bandwidthExpand(std::int16_t* aQ12, int order, std::int32_t chirpQ16);
// True when the all-pole filter of the coefficients would not be stable.
bool isUnstableLpc(const std::int16_t* aQ12, int order);
// As above; for a stable filter also its inverse prediction gain (Q30).
bool isUnstableLpc(const std::int16_t* aQ12, int order, std::int32_t& invGainQ30);

}  // namespace silk
