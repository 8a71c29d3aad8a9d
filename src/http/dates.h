#pragma once
// HTTP dates (IMF-fixdate, "Sun, 06 Nov 1994 08:49:37 GMT") for the validators of served files.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace http {

using Seconds = std::chrono::sys_seconds;

std::string httpDate(Seconds t);
// nullopt for anything that is not a valid IMF-fixdate; such a header is then ignored.
std::optional<Seconds> parseHttpDate(std::string_view text);

}  // namespace http
