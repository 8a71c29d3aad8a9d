#pragma once
// The Telegram Bot API as far as linking a merchant's bot goes: the bot's name, the private chat
// the merchant opened with it, and one message there. The order worker announces the orders.
#include <expected>
#include <string>
#include <string_view>

#include "util/http_client.h"
#include "util/json.h"

namespace integrations {

struct TelegramChat {
    std::string id;  // decimal
    std::string firstName;
};

// Every failure is the sentence the merchant reads. None carries the address, the token or the body
// of the request: the token travels in the address.
template <class T>
using TelegramResult = std::expected<T, std::string>;

// Made per request from the state. Requests go through an HTTP client of Telegram's own, each
// limited to 30 seconds with its answer.
struct Telegram {
    std::string base;
    std::string token;

    // Calls the method with the body and gives its `result`.
    TelegramResult<util::json::Value> call(const util::http::Context& context,
                                           std::string_view method,
                                           const util::json::Value& body) const;
    // The bot's user name, without "@".
    TelegramResult<std::string> BotName(const util::http::Context& context) const;
    // The private chat of the latest update that comes from one; the updates stay unconfirmed.
    TelegramResult<TelegramChat> FindChat(const util::http::Context& context) const;
    TelegramResult<void> Send(const util::http::Context& context, std::string_view chatId,
                              std::string_view text) const;
};

}  // namespace integrations
