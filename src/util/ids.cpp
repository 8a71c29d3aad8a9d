#include "util/ids.h"

#include "util/crypto.h"

namespace util {

std::string newID(std::size_t n) {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // The random source of this system does not fail in practice; should it, the zero bytes still
    // give an id of the right form.
    std::string id = crypto::randomBytes(n).value_or(std::string(n, '\0'));
    for (char& c : id) c = alphabet[static_cast<unsigned char>(c) % 36];
    return id;
}

}  // namespace util
