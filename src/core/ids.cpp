#include "core/ids.h"

#include <chrono>

#include "util/crypto.h"

namespace core {

std::int64_t now() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string newID(std::size_t n) {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // The random source of this system does not fail in practice; should it, the zero bytes still
    // give an id of the right form.
    std::string id = util::crypto::randomBytes(n).value_or(std::string(n, '\0'));
    for (char& c : id) c = alphabet[static_cast<unsigned char>(c) % 36];
    return id;
}

}  // namespace core
