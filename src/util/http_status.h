#pragma once
#include <string_view>

namespace util::http {

// The standard phrase of an HTTP status ("Not Found"), for status lines and for refusals that
// carry no message of their own.
std::string_view reasonPhrase(int status);

}  // namespace util::http
