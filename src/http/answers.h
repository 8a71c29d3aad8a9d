#pragma once
// The answer forms every handler uses, and the reading of JSON request bodies.
#include <optional>
#include <string_view>

#include "http/message.h"
#include "util/failure.h"
#include "util/json.h"

namespace http {

inline constexpr std::string_view badRequest = "طلب غير صالح";

// 200 with the value as JSON and a line break.
void writeOK(Response& reply, const util::json::Value& value);
// The status with {error: message}.
void writeErr(Response& reply, int status, std::string_view message);
inline void writeFailure(Response& reply, const util::Failure& f) {
    writeErr(reply, f.status, f.message);
}
void writePlain(Response& reply, int status, std::string_view text);
void writeNotFound(Response& reply);
// The answer of a request that could not be read, as the server gives it too.
Response malformed();

// The body as one JSON value; the route's limit has already held it while it was read. An empty or
// malformed body answers 400 and gives nullopt; the handler then stops.
std::optional<util::json::Value> decodeValue(Response& reply, const Request& request);

// The body read into target; false after answering 400 when it does not fit target's types.
template <class T>
bool decode(Response& reply, const Request& request, T& target) {
    auto value = decodeValue(reply, request);
    if (!value) return false;
    if (read(*value, target)) return true;
    writeErr(reply, 400, badRequest);
    return false;
}

}  // namespace http
