// Sealing keeps secrets under a random per-user key: in the desktop session's Secret Service when
// one answers, otherwise in a file readable only by the user, outside the data folder. Either way a
// config.json copied to another account or machine cannot be opened there. The first byte of a
// sealed value says which store holds its key.
#include <fcntl.h>
#include <glib.h>
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <optional>

#include "shell/seal.h"
#include "util/crypto.h"
#include "util/files.h"

namespace shell {

namespace {

using util::crypto::Key;

// Every sealed value starts with one of these tags, and unprotect reads that first byte to choose
// the store that holds the key. keyFor sends any tag other than 's' to the key file.
constexpr char secretServiceTag = 's';
constexpr char keyFileTag = 'f';

// The schema has one string attribute, "purpose", and every lookup, store and clear sets it to
// "sealing", so each user has at most one sealing item. The schema is built once as a
// function-local static, so the returned pointer stays valid for the whole process.
const SecretSchema* keySchema() {
    static const SecretSchema schema = {
        "org.pralune.Vezed.SealingKey",
        SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

// Accepts exactly 64 lowercase hex characters, two per key byte; any other length, an uppercase
// letter or any other character gives nullopt. For example, the pair "0a" gives hi 0 and lo 10, so
// the byte is 0x0a.
std::optional<Key> keyFromHex(std::string_view text) {
    if (text.size() != 64) return std::nullopt;
    Key key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        auto nibble = [](char c) -> int {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        };
        const int hi = nibble(text[2 * i]), lo = nibble(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        key[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return key;
}

// The key as hex text, which is the same form both stores keep. A failure to get random bytes is
// passed up unchanged.
std::expected<std::string, std::string> newKeyHex() {
    auto raw = util::crypto::randomBytes(32);
    if (!raw) return std::unexpected(raw.error());
    return util::crypto::hex(*raw);
}

// The Secret Service is asked only inside a desktop session: elsewhere there is no bus to ask.
std::expected<Key, std::string> secretServiceKey(bool create) {
    // When this variable is unset, no D-Bus call is made. protect then falls back to the key file.
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) return std::unexpected("no desktop session");
    GError* error = nullptr;
    gchar* stored =
        secret_password_lookup_sync(keySchema(), nullptr, &error, "purpose", "sealing", nullptr);
    // A lookup that finds no item returns null without setting an error, so this branch only
    // catches real failures of the service.
    if (error) {
        std::string message = error->message;
        g_error_free(error);
        return std::unexpected("secret service: " + message);
    }
    if (stored) {
        auto key = keyFromHex(stored);
        secret_password_free(stored);
        if (key) return *key;
        return std::unexpected("secret service: damaged key");
    }
    // unprotect passes create = false, so a missing key is reported as an error. Creating a fresh
    // key here could never open values sealed under the old one.
    if (!create) return std::unexpected("secret service: no key");
    auto hex = newKeyHex();
    if (!hex) return std::unexpected(hex.error());
    secret_password_store_sync(keySchema(), SECRET_COLLECTION_DEFAULT, "Pralune Vezed key sealing",
                               hex->c_str(), nullptr, &error, "purpose", "sealing", nullptr);
    if (error) {
        std::string message = error->message;
        g_error_free(error);
        return std::unexpected("secret service: " + message);
    }
    // Hex that newKeyHex has just produced always parses, so dereferencing here cannot fail.
    return *keyFromHex(*hex);
}

// The key file lives under the XDG config directory, apart from the data folder, so copying the
// data folder does not carry the key with it.
std::filesystem::path keyFilePath() {
    return std::filesystem::path(g_get_user_config_dir()) / "PraluneVezed" / "sealing.key";
}

// The outer expected of readFile reports a read failure. An empty inner optional means there is no
// file yet, and only then may a key be created.
std::expected<Key, std::string> fileKey(bool create) {
    const auto path = keyFilePath();
    auto text = util::readFile(path);
    if (!text) return std::unexpected(text.error());
    if (*text) {
        if (auto key = keyFromHex(**text)) return *key;
        return std::unexpected("damaged key file " + path.string());
    }
    if (!create) return std::unexpected("no key file " + path.string());
    std::error_code ec;
    // A failure to create the folder is ignored here. It shows up as the error from replaceFile.
    // chmod limits the folder to its owner.
    std::filesystem::create_directories(path.parent_path(), ec);
    ::chmod(path.parent_path().c_str(), 0700);
    auto hex = newKeyHex();
    if (!hex) return std::unexpected(hex.error());
    if (auto written = util::replaceFile(path, *hex); !written)
        return std::unexpected(written.error());
    return *keyFromHex(*hex);
}

std::expected<Key, std::string> keyFor(char tag, bool create) {
    return tag == secretServiceTag ? secretServiceKey(create) : fileKey(create);
}

// protect and unprotect both hold this lock while they fetch the key, and forgetSealingKey holds
// it while it deletes the key.
std::mutex keyMutex;  // two first seals at once must not make two keys

}  // namespace

// Tries the Secret Service first and falls back to the key file when that fails for any reason.
// For example, a seal "xyz" made with the service key comes back as "sxyz".
std::expected<std::string, std::string> protect(std::string_view plain) {
    std::lock_guard lock(keyMutex);
    char tag = secretServiceTag;
    auto key = keyFor(tag, true);
    if (!key) {
        tag = keyFileTag;
        key = keyFor(tag, true);
    }
    if (!key) return std::unexpected("protect: " + key.error());
    auto sealed = util::crypto::seal(*key, plain);
    if (!sealed) return std::unexpected("protect: " + sealed.error());
    return tag + *sealed;
}

// The tag is checked before the lock is taken. The key is never created on this path.
std::expected<std::string, std::string> unprotect(std::string_view sealed) {
    if (sealed.empty() || (sealed[0] != secretServiceTag && sealed[0] != keyFileTag))
        return std::unexpected("unprotect: not a sealed value");
    std::lock_guard lock(keyMutex);
    auto key = keyFor(sealed[0], false);
    if (!key) return std::unexpected("unprotect: " + key.error());
    auto plain = util::crypto::open(*key, sealed.substr(1));
    if (!plain) return std::unexpected("unprotect: " + plain.error());
    return *plain;
}

// Clears both stores whichever one sealed the values, and ignores every error. The service is only
// asked when a session bus is named.
void forgetSealingKey() {
    std::lock_guard lock(keyMutex);
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        secret_password_clear_sync(keySchema(), nullptr, nullptr, "purpose", "sealing", nullptr);
    std::error_code ec;
    std::filesystem::remove(keyFilePath(), ec);
    std::filesystem::remove(keyFilePath().parent_path(), ec);  // only when nothing else is in it
}

}  // namespace shell
