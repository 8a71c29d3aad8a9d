/*
 * Makes and finds resized WebP copies of a store's pictures in a cache folder under the data
 * directory. A picture's key is the first 32 hex digits of the SHA-256 of its bytes, so identical
 * files share their variants, each named <key>-<width>.webp. PictureShelf::describe measures and
 * keys a store's pictures and remembers the result per file path; makeVariants fills the cache for
 * a whole set across threads, and variantFile makes one width on demand. Every write goes to a
 * file of its own and is renamed into place.
 */
#include "store/variants.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <thread>

#include "store/images.h"
#include "util/crypto.h"
#include "util/files.h"
#include "util/ids.h"
#include "util/imaging.h"

namespace store {

namespace fs = std::filesystem;

namespace {

// Quality 80 is where WebP photos stop showing blocks on a phone screen; higher adds weight only.
constexpr int variantQuality = 80;
// With widestVariant these fix a picture's widths: the narrower ones below its width, then
// min(width, widestVariant). A 500 wide picture gets 360 and min(500, widestVariant); a 300 wide
// one gets only min(300, widestVariant).
constexpr int narrowerWidths[] = {360, 720};
constexpr std::size_t keyDigits = 32;

bool isKey(std::string_view s) {
    // Lowercase hex only; an uppercase digit is refused.
    return s.size() == keyDigits && std::ranges::all_of(s, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Two threads may make the same variant at once (a preview and a publish): each writes a file of
// its own and renames it into place, so the cache holds one whole file either way.
std::expected<void, std::string> keep(const fs::path& file, std::string_view bytes) {
    // The temporary name is the target plus a dot and a new id; if writing it fails, nothing is
    // renamed.
    const fs::path own = file.string() + "." + util::newID(8);
    if (auto written = util::replaceFile(own, bytes); !written) return written;
    std::error_code ec;
    fs::rename(own, file, ec);
    if (ec) return std::unexpected("rename " + file.string() + ": " + ec.message());
    return {};
}

// Those of the widths whose variant the cache lacks.
std::vector<int> lacking(const fs::path& dataDir, const PictureInfo& info,
                         const std::vector<int>& widths) {
    std::vector<int> missing;
    // Existence alone counts, which keep allows, as a variant appears only once whole.
    for (int width : widths)
        if (!fs::exists(variantCacheFolder(dataDir) / variantName(info.key, width)))
            missing.push_back(width);
    return missing;
}

// Writes the picture's variants of these widths. Each is decoded anew: a JPEG decodes at the
// smallest scale that covers the width, faster than resizing from the whole picture.
std::expected<void, std::string> make(const fs::path& dataDir, std::string_view picture,
                                      const PictureInfo& info, const std::vector<int>& widths) {
    const fs::path folder = variantCacheFolder(dataDir);
    std::error_code ec;
    // An existing folder is not an error here.
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected("mkdir " + folder.string() + ": " + ec.message());
    for (int width : widths) {
        auto image = util::imaging::decode(picture, width);
        // The first failure stops the loop; widths written before it stay in the cache.
        if (!image) return std::unexpected(image.error());
        auto webp = util::imaging::encodeWebP(util::imaging::resize(*image, width), variantQuality);
        if (!webp) return std::unexpected(webp.error());
        if (auto kept = keep(folder / variantName(info.key, width), *webp); !kept) return kept;
    }
    return {};
}

std::optional<std::string> readPicture(const fs::path& file) {
    auto bytes = util::readFile(file, maxPictureBytes);
    // A failed read and an empty result both give nullopt; the read is capped at maxPictureBytes.
    if (!bytes || !*bytes) return std::nullopt;
    return std::move(**bytes);
}

// Makes those of the widths that the cache lacks; the picture file is read only then.
std::expected<void, std::string> fill(const fs::path& dataDir, const fs::path& picture,
                                      const PictureInfo& info, const std::vector<int>& widths) {
    // The cache is checked first, so a fully cached picture is never read.
    const auto missing = lacking(dataDir, info, widths);
    if (missing.empty()) return {};
    const auto bytes = readPicture(picture);
    if (!bytes) return std::unexpected("picture missing: " + picture.string());
    return make(dataDir, *bytes, info, missing);
}

}  // namespace

fs::path variantCacheFolder(const fs::path& dataDir) {
    return dataDir / "picture-cache";
}

std::vector<int> variantWidths(int width) {
    std::vector<int> widths;
    for (int w : narrowerWidths)
        if (w < width) widths.push_back(w);
    widths.push_back(std::min(width, widestVariant));
    return widths;
}

std::string variantName(std::string_view key, int width) {
    return std::string(key) + "-" + std::to_string(width) + ".webp";
}

// Accepts 32 key digits, a dash, one to four digits without a leading zero and .webp, with a width
// up to widestVariant: key plus -720.webp gives 720, while -0720.webp or -.webp gives nullopt.
std::optional<Variant> parseVariantName(std::string_view name) {
    constexpr std::string_view ending = ".webp";
    if (!name.ends_with(ending) || name.size() <= keyDigits + 1 || name[keyDigits] != '-')
        return std::nullopt;
    const std::string_view key = name.substr(0, keyDigits);
    const std::string_view digits =
        name.substr(keyDigits + 1, name.size() - keyDigits - 1 - ending.size());
    int width = 0;
    // Parsed before the checks; width is used only once all of them pass.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), width);
    if (!isKey(key) || digits.empty() || digits.size() > 4 || digits.front() < '1' ||
        digits.front() > '9' || ec != std::errc() || end != digits.data() + digits.size() ||
        width > widestVariant)
        return std::nullopt;
    return Variant{std::string(key), width};
}

std::optional<PictureInfo> describePicture(std::string_view bytes) {
    const auto size = util::imaging::measure(bytes);
    // Bytes measure cannot read as an image give nullopt, and the picture is left out of the set.
    if (!size) return std::nullopt;
    const auto digest = util::crypto::sha256(bytes);
    std::string key =
        util::crypto::hex({reinterpret_cast<const char*>(digest.data()), digest.size()});
    key.resize(keyDigits);
    return PictureInfo{std::move(key), size->width, size->height};
}

PictureSet PictureShelf::describe(const fs::path& dataDir, const Site& site) {
    PictureSet set;
    for (const auto& name : allImages(site)) {
        const auto file = imageFile(dataDir, site.id, name);
        if (!file) continue;
        std::optional<PictureInfo> info;
        {
            std::lock_guard lock(mu_);
            // A remembered result is used as is; a remembered nullopt skips the name without
            // reading the file again.
            if (auto found = known_.find(*file); found != known_.end()) {
                if (found->second) set.emplace(name, *found->second);
                continue;
            }
        }
        // A missing file is not remembered: it may be written yet (an import in progress).
        const auto bytes = readPicture(*file);
        if (!bytes) continue;
        info = describePicture(*bytes);
        {
            std::lock_guard lock(mu_);
            known_.emplace(*file, info);
        }
        if (info) set.emplace(name, std::move(*info));
    }
    return set;
}

std::expected<fs::path, std::string> variantFile(const fs::path& dataDir, const fs::path& picture,
                                                 const PictureInfo& info, int width) {
    const auto widths = variantWidths(info.width);
    // Only the widths variantWidths gives for this picture are served; any other width is an
    // error.
    if (std::ranges::find(widths, width) == widths.end())
        return std::unexpected("no variant " + std::to_string(width) + " of " + info.key);
    if (auto made = fill(dataDir, picture, info, {width}); !made)
        return std::unexpected(made.error());
    return variantCacheFolder(dataDir) / variantName(info.key, width);
}

std::expected<void, std::string> makeVariants(const fs::path& dataDir, const Site& site,
                                              const PictureSet& pictures) {
    // One job a content: the same photo in two items is made once.
    std::map<std::string_view, std::string_view> jobs;  // key to image name
    // emplace keeps one name per key, so a photo used by several items is made once; the views
    // point into pictures, which must outlive the jobs.
    for (const auto& [name, info] : pictures) jobs.emplace(info.key, name);
    std::vector<std::pair<std::string_view, std::string_view>> queue(jobs.begin(), jobs.end());

    std::atomic<std::size_t> next = 0;
    std::mutex failureMu;
    std::optional<std::string> failure;
    auto work = [&] {
        // The atomic increment hands each index to exactly one thread.
        for (std::size_t i; (i = next++) < queue.size();) {
            const auto [key, name] = queue[i];
            const PictureInfo& info = pictures.find(name)->second;
            const auto file = imageFile(dataDir, site.id, name);
            auto made = file ? fill(dataDir, *file, info, variantWidths(info.width))
                             : std::expected<void, std::string>(
                                   std::unexpected("picture missing: " + std::string(name)));
            if (made) continue;
            std::lock_guard lock(failureMu);
            // Only the first failure is kept; the other jobs still run.
            if (!failure) failure = made.error();
        }
    };
    // hardware_concurrency may give 0, hence at least 1.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::jthread> threads;
    // The calling thread is itself a worker, so min(cores, jobs) - 1 threads start; with one job
    // none do.
    for (unsigned t = 1; t < std::min<std::size_t>(cores, queue.size()); ++t)
        threads.emplace_back(work);
    work();
    // Clearing joins every jthread, so failure is read only after all work ended.
    threads.clear();
    if (failure) return std::unexpected(*failure);
    return {};
}

}  // namespace store
