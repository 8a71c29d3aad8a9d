// Writes a store's published file set (pages, style sheet, script, cache rules and pictures) into
// a folder, as it would be uploaded, so that the pages can be served and measured locally.
// Run: build/bench/export_store_bench <data folder> <store id> <out folder> [store address]
// The data folder is one that holds sites.json and images/, as the program's own does.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "app/app.h"
#include "store/images.h"
#include "store/variants.h"
#include "storefront/files.h"

namespace {

namespace fs = std::filesystem;

bool writeFile(const fs::path& path, const std::string& body) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out << body;
    return static_cast<bool>(out);
}

int fail(const std::string& message) {
    std::fprintf(stderr, "export: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5)
        return fail("usage: export_store_bench <data folder> <store id> <out folder> [address]");
    const fs::path data = argv[1], out = argv[3];
    auto app = app::NewApp(data, data / "out");
    if (!app) return fail(app.error());
    store::Site site;
    {
        std::lock_guard lock((*app)->mu);
        const store::Site* found = (*app)->findSiteLocked(argv[2]);
        if (!found) return fail(std::string("no store ") + argv[2]);
        site = *found;
    }
    site.url = argc == 5 ? argv[4] : "";

    const store::PictureSet pictures = (*app)->pictures.describe(data, site);
    auto files = storefront::storeFiles(site, pictures);
    if (!files) return fail(files.error());
    std::size_t bytes = 0;
    for (const auto& file : *files) {
        if (!writeFile(out / file.path.substr(1), file.body))
            return fail("cannot write " + file.path);
        bytes += file.body.size();
    }
    if (auto made = store::makeVariants(data, site, pictures); !made) return fail(made.error());
    std::error_code ec;
    fs::create_directories(out / "images", ec);
    for (const auto& [name, info] : pictures)
        for (int width : store::variantWidths(info.width)) {
            const std::string variant = store::variantName(info.key, width);
            if (!fs::copy_file(store::variantCacheFolder(data) / variant, out / "images" / variant,
                               fs::copy_options::overwrite_existing, ec))
                return fail("missing picture " + variant);
        }
    std::printf("%zu files, %zu bytes without pictures\n", files->size(), bytes);
    return 0;
}
