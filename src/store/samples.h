#pragma once
// The sample products a new store is filled with, so that the merchant sees a working store at
// once, and their removal.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "store/model.h"

namespace store {

inline constexpr std::string_view sampleTagline = "كل ما تحتاجه بأفضل الأسعار، والدفع عند الاستلام";

struct SampleOption {
    std::string_view label;
    std::int64_t price;  // 0: the item's price applies
};

struct SampleText {
    std::string_view name, category, description;
};

struct Sample {
    std::string_view photo;  // the built-in photo assets/samples/<photo>.jpg
    std::int64_t price, oldPrice;
    SampleText ar, fr, en;
    std::vector<SampleOption> options;  // none: one unnamed option
};

const std::vector<Sample>& sampleCatalogue();

// Appends the sample items with their photos; a photo that cannot be stored leaves its item
// without one. The caller saves. Expects App::mu held.
void addSamples(const std::filesystem::path& dataDir, Site& site);
// Removes the sample items and the photo files nothing else uses; gives how many went.
// Expects App::mu held.
std::size_t removeSamples(const std::filesystem::path& dataDir, Site& site);

}  // namespace store
