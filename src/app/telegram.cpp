/*
 * Links a Telegram bot to the program. linkTelegram checks and stores the token with the bot's
 * name and clears any chat. detectChat then asks the bot for a chat, sends linkedMessage there and
 * records that chat, so the two calls are meant to run in that order. Network calls run outside
 * app.mu; the lock covers only the reads and writes of app.tgToken and app.cfg.
 */
#include <mutex>

#include "app/handlers.h"
#include "http/answers.h"
#include "integrations/telegram.h"
#include "util/patterns.h"
#include "util/text.h"

namespace app {

namespace {

using integrations::Telegram;
using util::json::Value;

// The confirmation detectChat sends to the chat it finds, before it records that chat.
constexpr std::string_view linkedMessage =
    "✅ تم ربط برلون المتجر. ستصلك هنا الطلبات الجديدة بعد إعادة نشر متجرك.";

struct TokenRequest {
    std::string token;
};

// The body must be an object with a token field.
bool read(const Value& v, TokenRequest& r) {
    return v.is_object() && util::json::field(v, "token", r.token);
}

}  // namespace

void linkTelegram(App& app, const http::Request& request, http::Response& reply) {
    TokenRequest r;
    if (!http::decode(reply, request, r)) return;
    // An empty token unlinks the bot: there is no format check or network call, and bot stays
    // empty.
    const std::string token(util::trim(r.token));
    std::string bot;
    if (!token.empty()) {
        if (!util::isTelegramToken(token))
            return http::writeErr(reply, 400,
                                  "مفتاح البوت يشبه 123456789:ABC... انسخه كاملًا من @BotFather.");
        // BotName asks Telegram for the bot's name with this token. A token Telegram refuses
        // answers 400 with its error, and nothing is changed.
        auto name = Telegram{app.tgBase, token}.BotName({});
        if (!name) return http::writeErr(reply, 400, name.error());
        bot = std::move(*name);
    }
    // A new token, or none, always leaves the bot without a chat until detect finds one.
    std::lock_guard lock(app.mu);
    app.tgToken = token;
    app.cfg.tgBot = bot;
    app.cfg.tgChat.clear();
    app.cfg.tgChatName.clear();
    // When saving fails the answer is 500, yet the new token and cleared chat are already in
    // memory.
    if (auto saved = app.saveConfigLocked(); !saved)
        return http::writeErr(reply, 500, "تعذّر حفظ المفتاح: " + saved.error());
    http::writeOK(reply, {{"bot", bot}});
}

void detectChat(App& app, const http::Request&, http::Response& reply) {
    Telegram telegram{app.tgBase, {}};
    {
        std::lock_guard lock(app.mu);
        // The token is copied under the lock so the Telegram calls below run without holding it.
        telegram.token = app.tgToken;
    }
    if (telegram.token.empty()) return http::writeErr(reply, 400, "أضف مفتاح البوت أولًا");
    auto chat = telegram.FindChat({});
    if (!chat) return http::writeErr(reply, 400, chat.error());
    // The chat is recorded only after the message reached it.
    if (auto sent = telegram.Send({}, chat->id, linkedMessage); !sent)
        return http::writeErr(reply, 400, sent.error());
    std::lock_guard lock(app.mu);
    app.cfg.tgChat = chat->id;
    app.cfg.tgChatName = chat->firstName;
    (void)app.saveConfigLocked();  // the chat is linked in memory either way
    http::writeOK(reply, {{"chat", chat->id}, {"chatName", chat->firstName}});
}

}  // namespace app
