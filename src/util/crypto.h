#pragma once
// Hashing, randomness, authenticated encryption and signature checks. The only place that names the
// system's crypto library, so that another platform can supply the same interface.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace util::crypto {

using Sha256 = std::array<std::uint8_t, 32>;
Sha256 sha256(std::string_view data);

// Bytes from the system's cryptographic random source.
std::expected<std::string, std::string> randomBytes(std::size_t n);

// AES-256-GCM with a random 96-bit nonce. The sealed form is nonce || ciphertext || 16-byte tag.
using Key = std::array<std::uint8_t, 32>;
std::expected<std::string, std::string> seal(const Key& key, std::string_view plain);
std::expected<std::string, std::string> open(const Key& key, std::string_view sealed);

// True when signature is a valid Ed25519 signature (64 bytes) of message under publicKey (the
// 32-byte raw form); any other length of either is false.
bool verifyEd25519(std::string_view publicKey, std::string_view message,
                   std::string_view signature);

// Equal length and content, in time that depends only on the length.
bool constantTimeEqual(std::string_view a, std::string_view b);

std::string hex(std::string_view bytes);

}  // namespace util::crypto
