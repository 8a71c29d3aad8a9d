#pragma once
// A failure the merchant is told about: the status it is answered with (400 bad input, 404 not
// there, 409 already running, 500 local, 502 an outside service) and the message as it stands.
#include <expected>
#include <string>

namespace util {

struct Failure {
    int status;
    std::string message;
};

template <class T>
using Result = std::expected<T, Failure>;

inline std::unexpected<Failure> refuse(int status, std::string message) {
    return std::unexpected(Failure{status, std::move(message)});
}

}  // namespace util
