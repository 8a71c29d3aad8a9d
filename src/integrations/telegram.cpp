/*
 * Talks to the Telegram Bot API with JSON POST requests. call builds each request from base and
 * token, sends it through one shared client, and unwraps the ok, result and description envelope;
 * BotName, FindChat and Send each use call and then read its result. A failed send becomes either
 * the unreachable sentence or, for an answer over its bound, a refusal. A refused call reports a
 * wrong token for 401 or 404, and otherwise passes Telegram's description on.
 */
#include "integrations/telegram.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace integrations {

namespace {

using util::json::Value;

constexpr auto requestTime = std::chrono::seconds(30);
// 4 MiB, the most of an answer that is read.
constexpr std::size_t answerBytes = 4u << 20;

constexpr std::string_view unreachable = "تعذّر الاتصال بـ Telegram. تحقق من الإنترنت.";
constexpr std::string_view badToken = "مفتاح البوت غير صحيح. انسخه من جديد من @BotFather.";
constexpr std::string_view notUnderstood = "Telegram: رد غير مفهوم";
constexpr std::string_view noMessage =
    "لم نجد رسالتك. افتح البوت في Telegram، اضغط Start أو أرسل أي رسالة، ثم أعد المحاولة.";

util::http::Client& telegramClient() {
    // Built on first use and shared by every Telegram value.
    static util::http::Client client;
    return client;
}

struct Envelope {
    // False by default, so any body that cannot be read as the envelope counts as a refusal.
    bool ok = false;
    Value result;
    std::string description;
};

// A body that is not the envelope counts as a refusal without a description.
Envelope envelopeOf(std::string_view body) {
    Envelope e;
    const auto value = util::json::parse(body);
    if (!value || !value->is_object()) return e;
    // If either member fails to read, everything read so far is dropped.
    if (!util::json::field(*value, "ok", e.ok) ||
        !util::json::field(*value, "description", e.description))
        return {};
    // A missing result leaves a null value.
    if (const Value* result = util::json::member(*value, "result")) e.result = *result;
    return e;
}

std::string refusal(int status, const Envelope& e) {
    // These statuses always mean the token, whatever the description says; any other status with
    // an empty envelope gives "Telegram: " alone.
    if (status == 401 || status == 404) return std::string(badToken);
    return "Telegram: " + e.description;
}

// The chat of an update's message, when the update has one of that form.
std::optional<TelegramChat> privateChat(const Value& update) {
    const Value* message = update.is_object() ? util::json::member(update, "message") : nullptr;
    const Value* chat =
        message && message->is_object() ? util::json::member(*message, "chat") : nullptr;
    if (!chat || !chat->is_object()) return std::nullopt;
    std::int64_t id = 0;
    std::string type;
    TelegramChat found;
    // Groups and channels are passed over; only a chat of type "private" is taken.
    if (!util::json::field(*chat, "id", id) || !util::json::field(*chat, "type", type) ||
        !util::json::field(*chat, "first_name", found.firstName) || type != "private")
        return std::nullopt;
    found.id = std::to_string(id);
    return found;
}

}  // namespace

TelegramResult<Value> Telegram::call(const util::http::Context& context, std::string_view method,
                                     const Value& body) const {
    util::http::Request request{
        .method = "POST",
        .url = base + "/bot" + token + "/" + std::string(method),
        .headers = {{"Content-Type", "application/json"}},
        .body = util::json::encode(body),
        .timeLimit = requestTime,
        .maxBody = answerBytes,
    };
    auto answer = telegramClient().send(context, request);
    if (!answer) {
        // An answer cut at its bound does not read as the envelope.
        if (answer.error().kind == util::http::Error::Kind::tooLarge)
            return std::unexpected(refusal(answer.error().status, {}));
        return std::unexpected(std::string(unreachable));
    }
    Envelope e = envelopeOf(answer->body);
    if (!e.ok) return std::unexpected(refusal(answer->status, e));
    return std::move(e.result);
}

TelegramResult<std::string> Telegram::BotName(const util::http::Context& context) const {
    auto me = call(context, "getMe", Value::object());
    if (!me) return std::unexpected(me.error());
    std::string name;
    if (!me->is_object() || !util::json::field(*me, "username", name))
        return std::unexpected(std::string(notUnderstood));
    return name;
}

TelegramResult<TelegramChat> Telegram::FindChat(const util::http::Context& context) const {
    // No offset is sent, so Telegram keeps the updates and a later call sees them again.
    auto updates = call(context, "getUpdates", Value{{"limit", 100}});
    if (!updates) return std::unexpected(updates.error());
    if (!updates->is_array()) return std::unexpected(std::string(notUnderstood));
    // Walks from the end so that the newest private chat wins.
    for (auto it = updates->rbegin(); it != updates->rend(); ++it)
        if (auto chat = privateChat(*it)) return *chat;
    return std::unexpected(std::string(noMessage));
}

TelegramResult<void> Telegram::Send(const util::http::Context& context, std::string_view chatId,
                                    std::string_view text) const {
    // The result Telegram gives back is not read; only success or failure matters.
    auto sent = call(context, "sendMessage", Value{{"chat_id", chatId}, {"text", text}});
    if (!sent) return std::unexpected(sent.error());
    return {};
}

}  // namespace integrations
