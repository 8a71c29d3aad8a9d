/*
 * Gives the http layer's answer forms, where JSON carries data and errors and plain text the rest,
 * each ending in a line break. decodeValue treats an empty body as malformed.
 */
#include "http/answers.h"

namespace http {

void writeOK(Response& reply, const util::json::Value& value) {
    reply.status = 200;
    reply.setContent(util::json::encode(value) + "\n", "application/json");
}

void writeErr(Response& reply, int status, std::string_view message) {
    reply.status = status;
    // The message is JSON-encoded, so any text arrives escaped inside {"error": ...}.
    reply.setContent(util::json::encode({{"error", message}}) + "\n", "application/json");
}

void writePlain(Response& reply, int status, std::string_view text) {
    reply.status = status;
    reply.setContent(std::string(text) + "\n", "text/plain; charset=utf-8");
}

void writeNotFound(Response& reply) {
    writePlain(reply, 404, "404 page not found");
}

Response malformed() {
    Response reply;
    // The same 400 body that writeErr gives with badRequest.
    writeErr(reply, 400, badRequest);
    return reply;
}

std::optional<util::json::Value> decodeValue(Response& reply, const Request& request) {
    std::optional<util::json::Value> value;
    if (!request.body.empty()) value = util::json::parse(request.body);
    if (!value) writeErr(reply, 400, badRequest);
    return value;
}

}  // namespace http
