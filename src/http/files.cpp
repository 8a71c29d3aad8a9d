#include "http/files.h"

#include <chrono>
#include <system_error>
#include <utility>

#include "http/answers.h"
#include "http/dates.h"
#include "util/embedded.h"
#include "util/files.h"

namespace http {

namespace {

// Media types by how a file's name ends.
constexpr std::pair<std::string_view, std::string_view> mediaTypes[] = {
    {".html", "text/html"},        {".css", "text/css"},     {".js", "text/javascript"},
    {".json", "application/json"}, {".txt", "text/plain"},   {"/_headers", "text/plain"},
    {".png", "image/png"},         {".jpg", "image/jpeg"},   {".webp", "image/webp"},
    {".svg", "image/svg+xml"},     {".ico", "image/x-icon"}, {".woff2", "font/woff2"},
    {".xml", "application/xml"},
};

// A header date, when the request carries a valid one.
std::optional<Seconds> headerDate(const Request& request, std::string_view name) {
    const auto value = request.header(name);
    if (!value) return std::nullopt;
    return parseHttpDate(*value);
}

// The status that the request's date preconditions call for; 0 when the file is to be sent.
int preconditionStatus(const Request& request, Seconds modified) {
    if (const auto since = headerDate(request, "If-Unmodified-Since"); since && modified > *since)
        return 412;
    // A client with an entity tag asks by tag; the date alone does not answer it.
    if (request.header("If-None-Match")) return 0;
    if (const auto since = headerDate(request, "If-Modified-Since"); since && modified <= *since)
        return 304;
    return 0;
}

std::optional<Seconds> lastModified(const std::filesystem::path& file) {
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(file, ec);
    if (ec) return std::nullopt;
    return std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(written));
}

std::optional<std::size_t> number(std::string_view digits) {
    if (digits.empty() || digits.size() > 18) return std::nullopt;
    std::size_t n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    return n;
}

struct Range {
    std::size_t first = 0, last = 0;  // inclusive
    bool satisfiable = true;
};

// The one range a "bytes=" header asks for. Anything else (several ranges, another unit, bad
// syntax) gives nullopt, and the whole file is sent, as a server may always do.
std::optional<Range> requestedRange(std::string_view header, std::size_t size) {
    if (!header.starts_with("bytes=")) return std::nullopt;
    header.remove_prefix(6);
    const auto dash = header.find('-');
    if (dash == std::string_view::npos || header.find(',') != std::string_view::npos)
        return std::nullopt;
    const auto from = header.substr(0, dash), to = header.substr(dash + 1);
    if (from.empty()) {
        const auto suffix = number(to);
        if (!suffix) return std::nullopt;
        if (*suffix == 0 || size == 0) return Range{0, 0, false};
        return Range{size - std::min(*suffix, size), size - 1, true};
    }
    const auto first = number(from);
    const auto last = to.empty() ? std::optional<std::size_t>(SIZE_MAX) : number(to);
    if (!first || !last || *last < *first) return std::nullopt;
    if (*first >= size) return Range{0, 0, false};
    return Range{*first, std::min(*last, size - 1), true};
}

// The admin page is sent with its style sheets inside it: the window is shown only once the page
// has painted, and a page that must first wait for two more answers paints later.
std::string adminPage() {
    std::string page(util::embeddedFile("src/ui/index.html").value_or(""));
    for (const std::string sheet : {"site.css", "fonts/fonts.css"}) {
        const std::string link = "<link rel=\"stylesheet\" href=\"/" + sheet + "\">";
        const auto at = page.find(link);
        const auto styles = util::embeddedFile("src/ui/" + sheet);
        if (at != std::string::npos && styles)
            page.replace(at, link.size(), "<style>\n" + std::string(*styles) + "</style>");
    }
    return page;
}

}  // namespace

std::string_view mediaType(std::string_view name) {
    for (const auto& [ending, type] : mediaTypes)
        if (name.ends_with(ending)) return type;
    return "application/octet-stream";
}

std::string contentType(std::string_view name) {
    const std::string_view type = mediaType(name);
    return type.starts_with("text/") ? std::string(type) + "; charset=utf-8" : std::string(type);
}

void serveAdminFile(const Request& request, Response& reply) {
    const std::string& path = request.path;
    if (path == "/") {
        static const std::string page = adminPage();
        reply.status = 200;
        reply.setContent(page, contentType("index.html"));
        return;
    }
    const std::string name = "src/ui/" + path.substr(1);
    const auto file = util::embeddedFile(name);
    if (!file) return writeNotFound(reply);
    reply.status = 200;
    reply.setContent(std::string(*file), contentType(name));
}

void sendPicture(const Request& request, Response& reply, const std::filesystem::path& file) {
    auto bytes = util::readFile(file);
    if (!bytes || !*bytes) return writeNotFound(reply);
    std::string body = std::move(**bytes);
    reply.setHeader("Cache-Control", "max-age=86400");
    const auto modified = lastModified(file);
    if (modified) {
        reply.setHeader("Last-Modified", httpDate(*modified));
        if (const int status = preconditionStatus(request, *modified)) {
            reply.status = status;
            return;
        }
    }
    reply.setHeader("Accept-Ranges", "bytes");
    const std::string type = contentType(file.filename().string());
    // A range asked for "if the file is still what I have" holds only for the same date.
    const auto ifRange = request.header("If-Range");
    const bool rangeValid = !ifRange || (modified && *ifRange == httpDate(*modified));
    const auto range = rangeValid
                           ? requestedRange(request.header("Range").value_or(""), body.size())
                           : std::nullopt;
    if (range && !range->satisfiable) {
        reply.status = 416;
        reply.setHeader("Content-Range", "bytes */" + std::to_string(body.size()));
        return;
    }
    if (range) {
        reply.status = 206;
        reply.setHeader("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                             std::to_string(range->last) + "/" +
                                             std::to_string(body.size()));
        body = body.substr(range->first, range->last - range->first + 1);
    } else {
        reply.status = 200;
    }
    reply.setContent(std::move(body), type);
}

}  // namespace http
