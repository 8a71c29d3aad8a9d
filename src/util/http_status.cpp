/*
 * Maps an HTTP status code to its reason phrase by a linear scan of a fixed table.
 */
#include "util/http_status.h"

#include <utility>

namespace util::http {

std::string_view reasonPhrase(int status) {
    static constexpr std::pair<int, std::string_view> phrases[] = {
        {100, "Continue"},
        {200, "OK"},
        {204, "No Content"},
        {206, "Partial Content"},
        {302, "Found"},
        {304, "Not Modified"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {412, "Precondition Failed"},
        {413, "Content Too Large"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {422, "Unprocessable Content"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
    };
    for (const auto& [code, phrase] : phrases)
        if (code == status) return phrase;
    // Codes not in the table fall back to a phrase by class. 503 is listed, but 599 gives "Server
    // Error" and 418 gives "Error". Codes below 400 missing from the table, such as 201, also give
    // "Error".
    return status >= 500 ? "Server Error" : "Error";
}

}  // namespace util::http
