#pragma once
// The file set of a published store: every page in every language, the page for unknown addresses,
// the robots file and site map, the style sheet and the script; and the hosting's cache rules,
// which travel beside the files. The pictures' variants are added by the publish flow.
#include <expected>
#include <string>
#include <vector>

#include "store/model.h"
#include "store/variants.h"

namespace storefront {

// The type of each file follows from its name.
struct File {
    std::string path;  // inside the store, beginning with "/"
    std::string body;
};

// Expects a private copy of the store with its final address in `url`; the first render error
// stops it. The copy's language list is normalised.
std::expected<std::vector<File>, std::string> storeFiles(store::Site& site,
                                                         const store::PictureSet& pictures);

// The hosting's cache rules (Pages' `_headers`): pictures and versioned assets forever, pages
// revalidated; one Cache-Control for every path.
extern const std::string_view cacheRules;

}  // namespace storefront
