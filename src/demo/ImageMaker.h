#pragma once
// Small real images of our own making for the demo camera roll and the tests: a colour
// gradient with a seed-dependent tint, encoded as JPEG, PNG or HEIC (HEVC; like a
// phone's, with a 320-pixel preview inside when the picture is larger), and a short
// valid MP4 container. Throws std::runtime_error when the image library fails.
//
//   std::string heic = makeImage(ImageFormat::Heic, 64, 48, 7);
#include <cstdint>
#include <string>

namespace quillmar::demo {

enum class ImageFormat { Jpeg, Png, Heic };

// `grain` > 0 adds Gaussian noise of that standard deviation (in 0..255 steps): the
// picture then compresses and decodes like a camera's (a 12 MP JPEG of a few megabytes)
// instead of like a smooth gradient.
std::string makeImage(ImageFormat format, int width, int height, std::uint32_t seed, double grain = 0);
// A minimal ISO base-media file (ftyp, mdat and an empty moov): recognised as MP4/MOV by
// its brand, holds no frames.
std::string makeMovie(std::uint32_t seed);

}  // namespace quillmar::demo
