/*
 * Implements the crypto interface on OpenSSL. Each OpenSSL context and key is held in a unique_ptr
 * with its free function, so every early return releases it. seal draws a fresh nonce, encrypts
 * with AES-256-GCM and appends the tag; open splits the same layout back apart and lets the final
 * decryption step check the tag. Every failing library call turns into an error value or false
 * rather than partial output.
 */
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>

#include "util/crypto.h"

namespace util::crypto {

namespace {

constexpr int nonceSize = 12;
constexpr int tagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;
using KeyHandle = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// The OpenSSL calls take unsigned byte pointers; these helpers reinterpret string storage without
// copying it.
const unsigned char* bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}
unsigned char* bytes(std::string& s) {
    return reinterpret_cast<unsigned char*>(s.data());
}

}  // namespace

Sha256 sha256(std::string_view data) {
    Sha256 digest{};
    SHA256(bytes(data), data.size(), digest.data());
    return digest;
}

std::expected<std::string, std::string> randomBytes(std::size_t n) {
    std::string out(n, '\0');
    // An empty request skips the random source and returns an empty string; the size is narrowed
    // to int for the call.
    if (n > 0 && RAND_bytes(bytes(out), static_cast<int>(n)) != 1)
        return std::unexpected("random source failed");
    return out;
}

std::expected<std::string, std::string> seal(const Key& key, std::string_view plain) {
    auto nonce = randomBytes(nonceSize);
    if (!nonce) return std::unexpected(nonce.error());
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // The output is laid out up front as nonce, then room for the ciphertext, which in GCM is as
    // long as the plaintext, then room for the 16-byte tag.
    std::string out = *nonce + std::string(plain.size() + tagSize, '\0');
    unsigned char* cipher = bytes(out) + nonceSize;
    int len = 0, tail = 0;
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytes(*nonce)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipher, &len, bytes(plain), static_cast<int>(plain.size())) !=
            1 ||
        EVP_EncryptFinal_ex(ctx.get(), cipher + len, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagSize, cipher + plain.size()) != 1)
        return std::unexpected("encryption failed");
    return out;
}

std::expected<std::string, std::string> open(const Key& key, std::string_view sealed) {
    // Even an empty plaintext seals to 28 bytes, so anything shorter cannot hold a nonce and a
    // tag.
    if (sealed.size() < nonceSize + tagSize) return std::unexpected("sealed value too short");
    const std::string_view nonce = sealed.substr(0, nonceSize);
    const std::string_view cipher = sealed.substr(nonceSize, sealed.size() - nonceSize - tagSize);
    // The tag is copied into a modifiable string because the control call takes a non-const
    // pointer.
    std::string tag(sealed.substr(sealed.size() - tagSize));
    std::string plain(cipher.size(), '\0');
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int len = 0, tail = 0;
    if (!ctx ||
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytes(nonce)) != 1 ||
        EVP_DecryptUpdate(ctx.get(), bytes(plain), &len, bytes(cipher),
                          static_cast<int>(cipher.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagSize, bytes(tag)) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + len, &tail) != 1)
        return std::unexpected("sealed value cannot be opened with this user's key");
    return plain;
}

bool verifyEd25519(std::string_view publicKey, std::string_view message,
                   std::string_view signature) {
    if (publicKey.size() != 32 || signature.size() != 64) return false;
    // A key that cannot be built leaves the handle null, which makes the result false below.
    KeyHandle key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(publicKey), publicKey.size()),
        EVP_PKEY_free);
    DigestContext ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 signs the message itself in one pass: no digest is named.
    return key && ctx &&
           EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), bytes(signature), signature.size(), bytes(message),
                            message.size()) == 1;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
    // Sizes are compared first, so only the content comparison runs in time independent of where
    // the bytes differ.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string hex(std::string_view data) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (unsigned char b : data) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

}  // namespace util::crypto
