/*
 * Talks to a separate stock app over local HTTP. stockLink reads the app's connection file for a
 * port and a key and builds a stockClient. That client's get sends each request with the key as a
 * bearer token, a time limit and a body cap, and turns every failure or non-200 status into a
 * sentence for the user. Ping, Products and Photo call get and then parse its body: as JSON for
 * the first two, and by sniffing image bytes for the photo. Errors travel as text inside
 * StockResult.
 */
#include "integrations/stock.h"

#include <chrono>
#include <cstdlib>

#include "util/files.h"
#include "util/text.h"

namespace integrations {

namespace {

using util::json::Value;

constexpr std::int64_t defaultPort = 47930;
constexpr auto requestTime = std::chrono::seconds(20);
constexpr std::size_t connectionFileBytes = 65'536;
constexpr std::size_t smallAnswer = 65'536;
// Body caps: 64 KiB for a ping, 32 MiB (32 << 20) for the product list, and 6 MiB (6'291'456 = 6 ×
// 1024 × 1024) for a photo. A refusal's body is always capped at smallAnswer.
constexpr std::size_t productsAnswer = 32u << 20;
constexpr std::size_t photoAnswer = 6'291'456;

// Arabic sentences that are returned as the error text of a StockResult.
constexpr std::string_view appClosed = "افتح برنامج برلون مخزون على هذا الجهاز ثم حاول مجددًا";
constexpr std::string_view tooLarge = "برلون مخزون: الرد أكبر من الحد المسموح";
constexpr std::string_view notUnderstood = "برلون مخزون: رد غير مفهوم";
constexpr std::string_view unknownPicture = "صورة غير معروفة";

struct Connection {
    std::string port;
    std::string key;
};

bool read(const Value& v, Connection& c) {
    // True only when v is an object and both field reads succeed.
    return v.is_object() && util::json::field(v, "port", c.port) &&
           util::json::field(v, "key", c.key);
}

bool allDigits(std::string_view s) {
    return s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Two to five digits name the port; anything else stands for the app's usual one.
std::int64_t portOf(std::string_view text) {
    // For example "8080" gives 8080, while "", "8", "123456" or "80a" give defaultPort. Five
    // digits can still exceed 65535, and stockLink rejects that case.
    if (text.size() < 2 || text.size() > 5 || !allDigits(text)) return defaultPort;
    return std::strtoll(std::string(text).c_str(), nullptr, 10);
}

// The key travels in a header: visible ASCII only.
bool usableKey(std::string_view key) {
    if (key.empty()) return false;
    // Excluding spaces and control bytes also keeps CR and LF from splitting the Authorization
    // header.
    for (const unsigned char c : key)
        if (c < 0x21 || c > 0x7E) return false;
    return true;
}

// The `error` text of a refusal's JSON body; empty when there is none.
std::string refusalText(std::string_view body) {
    std::string text;
    // A body that is not JSON, is not an object, or has no readable error field leaves the text
    // empty, so the default case of refusal() returns only its prefix.
    const auto value = util::json::parse(body);
    if (value && value->is_object()) (void)util::json::field(*value, "error", text);
    return text;
}

// The sentence for an answer of another status than 200; its body is empty when it was too long.
std::string refusal(int status, std::string_view body) {
    // 401, 403 and 404 get fixed sentences whatever the body says; any other status shows the
    // app's own error text.
    switch (status) {
        case 401:
            return "مفتاح الربط مع برلون مخزون تغيّر. أعد فتح برلون مخزون ثم حاول مجددًا";
        case 403:
            return "الربط مع البرامج الأخرى مُعطّل في برلون مخزون (الإعدادات ← الربط)";
        case 404:
            return "حدّث برلون مخزون إلى آخر نسخة ليعمل الربط مع المتجر";
        default:
            return "برلون مخزون: " + refusalText(body);
    }
}

// The extension of a photo by its first bytes, as browsers sniff pictures; empty for other kinds.
std::string_view sniffedExtension(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xD8\xFF")) return "jpg";
    if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return "png";
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP")
        return "webp";
    return {};
}

}  // namespace

bool read(const Value& v, StockProduct& p) {
    using util::json::field;
    // available is optional. If it is absent or null, p.available keeps its old value; a number
    // sets it; any other type rejects the product. The remaining fields are read in order, and the
    // first one that fails stops the read.
    if (!v.is_object()) return false;
    const Value* available = util::json::member(v, "available");
    if (available != nullptr && !available->is_null()) {
        if (!available->is_number()) return false;
        p.available = available->get<double>();
    }
    return field(v, "variantId", p.variantId) && field(v, "productId", p.productId) &&
           field(v, "name", p.name) && field(v, "label", p.label) && field(v, "price", p.price) &&
           field(v, "photo", p.photo) && field(v, "category", p.category) &&
           field(v, "note", p.note);
}

StockResult<util::http::Response> stockClient::get(const util::http::Context& context,
                                                   const std::string& path,
                                                   std::size_t maxBody) const {
    // maxRefusalBody caps a non-200 body apart from maxBody, so a refusal's JSON is only read up
    // to smallAnswer.
    util::http::Request request{
        .url = base + path,
        .headers = {{"Authorization", "Bearer " + key}},
        .timeLimit = requestTime,
        .maxBody = maxBody,
        .maxRefusalBody = smallAnswer,
    };
    auto answer = util::http::sharedClient().send(context, request);
    if (!answer) {
        const util::http::Error& e = answer.error();
        // Only an oversized answer is told apart; every other error kind is reported with the
        // appClosed sentence.
        if (e.kind != util::http::Error::Kind::tooLarge)
            return std::unexpected(std::string(appClosed));
        // A 200 body over maxBody counts as too large. A refusal whose body was over its cap is
        // passed on with an empty body, so refusal() falls back on its status alone.
        return std::unexpected(e.status == 200 ? std::string(tooLarge) : refusal(e.status, ""));
    }
    if (answer->status != 200) return std::unexpected(refusal(answer->status, answer->body));
    return std::move(*answer);
}

StockResult<std::string> stockClient::Ping(const util::http::Context& context) const {
    auto answer = get(context, "/v1/ping", smallAnswer);
    if (!answer) return std::unexpected(answer.error());
    std::string name;
    const auto value = util::json::parse(answer->body);
    // A ping whose answer is not a JSON object still succeeds with an empty name, and so does an
    // object whose store field cannot be read.
    if (value && value->is_object() && !util::json::field(*value, "store", name)) name.clear();
    return name;
}

StockResult<std::vector<StockProduct>> stockClient::Products(
    const util::http::Context& context) const {
    // The query asks for at most 5000 products. The body must parse as a JSON array of
    // StockProduct, or the whole answer counts as not understood.
    auto answer = get(context, "/v1/products?limit=5000", productsAnswer);
    if (!answer) return std::unexpected(answer.error());
    std::vector<StockProduct> products;
    const auto value = util::json::parse(answer->body);
    if (!value || !value->is_array() || !util::json::read(*value, products))
        return std::unexpected(std::string(notUnderstood));
    return products;
}

StockResult<store::Picture> stockClient::Photo(const util::http::Context& context,
                                               std::string_view photoId) const {
    // Escaped dots still read as a step up to some servers: such an id names no photo.
    if (photoId == "." || photoId == "..") return std::unexpected(std::string(unknownPicture));
    auto answer = get(context, "/v1/photos/" + util::pathSegment(photoId), photoAnswer);
    if (!answer) return std::unexpected(answer.error());
    // The type comes only from the bytes. Anything other than JPEG, PNG or WebP is refused, even
    // with status 200.
    const std::string_view extension = sniffedExtension(answer->body);
    if (extension.empty()) return std::unexpected(std::string(unknownPicture));
    return store::Picture{std::move(answer->body), std::string(extension)};
}

std::filesystem::path stockDataDir(const std::filesystem::path& dataDir) {
    // A non-empty environment variable overrides the location. Otherwise the stock app's folder is
    // taken as a sibling of dataDir.
    if (const char* v = std::getenv("PRALUNEPAGES_STOCK_DATA"); v && *v) return v;
    return dataDir.parent_path() / "PraluneStock";
}

std::optional<stockClient> stockLink(const std::filesystem::path& stockDir) {
    // Reading stops at connectionFileBytes. A read error, or a file with no contents, means no
    // link.
    const auto text = util::readFile(stockDir / "integration.json", connectionFileBytes);
    if (!text || !*text) return std::nullopt;
    const auto value = util::json::parse(**text);
    Connection connection;
    if (!value || !read(*value, connection) || !usableKey(connection.key)) return std::nullopt;
    const std::int64_t port = portOf(connection.port);
    // Catches five-digit values such as "99999", which pass portOf but are not ports.
    if (port < 1 || port > 65535) return std::nullopt;
    // Always loopback, so the app is only reached on this machine.
    return stockClient{"http://127.0.0.1:" + std::to_string(port), connection.key};
}

}  // namespace integrations
