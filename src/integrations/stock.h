#pragma once
// The stock app ("برلون مخزون"), the maker's inventory program on the same computer: it writes
// the port and key of its loopback interface into a connection file, which is read again for every
// use, so that opening, closing or re-keying the app takes effect at once.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/images.h"
#include "util/http_client.h"
#include "util/json.h"

namespace integrations {

inline constexpr std::string_view stockNotInstalled = "برلون مخزون غير مثبت على هذا الجهاز";

// One row of the stock app's product list: one per variant of a product.
struct StockProduct {
    std::int64_t variantId = 0;
    std::int64_t productId = 0;
    std::string name;
    std::string label;
    std::int64_t price = 0;
    double available = 0;  // may have a fraction
    std::string photo;     // the product's photo id; empty when it has none
    std::string category;
    std::string note;
};
bool read(const util::json::Value& v, StockProduct& p);

// Every failure is the sentence the merchant reads.
template <class T>
using StockResult = std::expected<T, std::string>;

// One use of the stock app's interface; each request is limited to 20 seconds.
struct stockClient {
    std::string base;  // "http://127.0.0.1:<port>"
    std::string key;

    // The stock app's store name; empty when its answer cannot be read.
    StockResult<std::string> Ping(const util::http::Context& context) const;
    StockResult<std::vector<StockProduct>> Products(const util::http::Context& context) const;
    // The photo's bytes with the extension its first bytes show: jpg, png or webp.
    StockResult<store::Picture> Photo(const util::http::Context& context,
                                      std::string_view photoId) const;

  private:
    StockResult<util::http::Response> get(const util::http::Context& context,
                                          const std::string& path, std::size_t maxBody) const;
};

// PRALUNEPAGES_STOCK_DATA when it is set and not empty; otherwise PraluneStock beside the program's
// own data folder.
std::filesystem::path stockDataDir(const std::filesystem::path& dataDir);
// A client for the app whose connection file lies in stockDir; none when the file is missing,
// unreadable, not of its form, has no usable key or names a port outside 1 … 65535.
std::optional<stockClient> stockLink(const std::filesystem::path& stockDir);

}  // namespace integrations
