/*
 * Converts bytes to and from standard padded Base64. Encoding packs each group of up to three
 * bytes into a 24-bit value and emits four 6-bit digits, padding short groups with '='. Decoding
 * accepts only whole four-character groups, lets padding appear only in the final one, and rejects
 * any byte outside the alphabet or any nonzero leftover bits.
 */
#include "util/base64.h"

#include <array>

namespace util::base64 {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps each byte value to its 6-bit digit, or to -1 for bytes outside the alphabet, including '=';
// decode rejects on -1.
constexpr std::array<signed char, 256> reverse = [] {
    std::array<signed char, 256> r{};
    r.fill(-1);
    for (int i = 0; i < 64; ++i)
        r[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
    return r;
}();

}  // namespace

std::string encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        unsigned v = 0;
        for (std::size_t k = 0; k < 3; ++k)
            v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k)
            out += k <= n ? alphabet[(v >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return out;
}

std::optional<std::string> decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding is counted only in the final group; an '=' in an earlier group reaches the table
        // lookup and fails there.
        const std::size_t pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
        // One '=' must sit in the last position; "x=y" style padding with a data digit after it is
        // refused.
        if (pad == 1 && text[i + 2] == '=') return std::nullopt;
        unsigned v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const int d = k < 4 - pad ? reverse[static_cast<unsigned char>(text[i + k])] : 0;
            if (d < 0) return std::nullopt;
            v = (v << 6) | static_cast<unsigned>(d);
        }
        // Unused low bits of the final group must be zero, so that each text has one meaning.
        if ((pad == 1 && (v & 0xFF)) || (pad == 2 && (v & 0xFFFF))) return std::nullopt;
        for (std::size_t k = 0; k < 3 - pad; ++k)
            out += static_cast<char>((v >> (16 - 8 * k)) & 0xFF);
    }
    return out;
}

}  // namespace util::base64
