#include "store/picture_server.h"

#include <chrono>
#include <system_error>

#include "store/http_date.h"
#include "store/patterns.h"
#include "util/files.h"

namespace store {

namespace {

// A header date, when the request carries a valid one.
std::optional<Seconds> headerDate(const httplib::Request& http, const char* name) {
    if (!http.has_header(name)) return std::nullopt;
    return parseHttpDate(http.get_header_value(name));
}

// The status that the request's date preconditions call for; 0 when the file is to be sent.
int preconditionStatus(const httplib::Request& http, Seconds modified) {
    if (const auto since = headerDate(http, "If-Unmodified-Since"); since && modified > *since)
        return 412;
    // A client with an entity tag asks by tag; the date alone does not answer it.
    if (http.has_header("If-None-Match")) return 0;
    if (const auto since = headerDate(http, "If-Modified-Since"); since && modified <= *since)
        return 304;
    return 0;
}

std::optional<Seconds> lastModified(const std::filesystem::path& file) {
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(file, ec);
    if (ec) return std::nullopt;
    return std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(written));
}

}  // namespace

void sendPicture(const httplib::Request& http, core::api::Reply& reply,
                 const std::filesystem::path& file) {
    auto bytes = util::readFile(file);
    if (!bytes || !*bytes) return core::api::writeNotFound(reply);
    reply.set_header("Cache-Control", "max-age=86400");
    if (const auto modified = lastModified(file)) {
        reply.set_header("Last-Modified", httpDate(*modified));
        if (const int status = preconditionStatus(http, *modified)) {
            reply.status = status;
            return;
        }
    }
    reply.set_header("Accept-Ranges", "bytes");
    // The status stays unset so that the transport answers 200, or 206 with the requested range.
    reply.set_content(std::move(**bytes), std::string(imageType(file.filename().string())));
}

}  // namespace store
