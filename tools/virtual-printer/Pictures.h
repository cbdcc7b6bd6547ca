// Pictures of a decoded card: each panel and each side as it would print.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "PtsDecode.h"

namespace vprinter {

struct Rgb {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> px;  // RGB, rows top first
};

[[nodiscard]] bool DecodeJpeg(std::span<const uint8_t> jpeg, Rgb& out, std::string& err);
[[nodiscard]] bool WritePng(const std::string& path, const Rgb& img, std::string& err);
[[nodiscard]] bool ReadPng(const std::string& path, Rgb& img, std::string& err);

// How far a printed side is from the picture it was made from: the mean
// absolute channel difference (0..255) over the printed side's pixels, the
// picture sampled to the same size, and the share of pixels off by more
// than 64 in some channel.
struct Difference {
    double mean = 0;
    double farShare = 0;
};
[[nodiscard]] Difference Compare(const Rgb& printed, const Rgb& original);

// The side as the printer lays it down: the colour panel (grey when it was
// sent for a single-panel ribbon), black dots where the black panel is dark,
// and a light tint where the overlay is laid.
[[nodiscard]] Rgb ComposeSide(const Rgb* colour, bool mono, const Rgb* black, const Rgb* overlay);

// Writes into dir: card.json, <side>-<panel>.jpg and .png for every panel,
// <side>.png for every side. Returns false with err when a file fails.
[[nodiscard]] bool WriteCardFiles(const PtsCard& card, std::span<const uint8_t> frame, const std::string& dir,
                                  std::string& err);

}  // namespace vprinter
