/*
 * Turns a client Error into text. errorText gives one log line for each alternative of the
 * variant. cfReason gives the merchant a fixed Arabic sentence for refusals of the token, failed
 * deployments and timeouts, and otherwise falls back to errorText. hasArabicLetter lets cfReason
 * tell a plain string already written for the merchant from technical text, and only technical
 * text is wrapped in the connection hint.
 */
#include "cloudflare/errors.h"

#include <fmt/core.h>

#include <algorithm>

#include "util/text.h"

namespace cloudflare {

namespace {

// Merges the lambdas below into one visitor for std::visit.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};

constexpr std::u32string_view arabicLetters = U"ابتثجحخدذرزسشصضطظعغفقكلمنهوي";

bool hasArabicLetter(std::string_view s) {
    // util::nextCodePoint advances i past one UTF-8 code point, and the loop stops at the first
    // letter found in the set.
    for (std::size_t i = 0; i < s.size();)
        if (arabicLetters.find(util::nextCodePoint(s, i)) != std::u32string_view::npos) return true;
    return false;
}

std::string noAccountText() {
    return fmt::format(
        "لم نجد رقم حسابك (Account ID). افتح {} وانسخ رابط الصفحة، أو الصق الرقم في خانة Account "
        "ID.",
        dashboardHost);
}

}  // namespace

std::string errorText(const Error& e) {
    return std::visit(
        Overload{
            [](const CfError& cf) {
                return fmt::format("Cloudflare {}/{}: {}", cf.status, cf.code, cf.msg);
            },
            [](const util::http::Error& h) { return h.text; },
            [](const std::string& s) { return s; },
            [](const NoAccount&) { return noAccountText(); },
            [](const DeployFailed& d) {
                return fmt::format("Cloudflare deployment failed at {}: {}", d.stage, d.reason);
            },
        },
        e);
}

bool isAuthErr(const Error& e) {
    const auto* cf = std::get_if<CfError>(&e);
    if (cf == nullptr) return false;
    constexpr int authCodes[] = {1000, 6003, 9109, 10000};
    // A refusal counts as an auth error by its HTTP status or by one of these codes, whatever its
    // status.
    return cf->status == 401 || cf->status == 403 ||
           std::ranges::find(authCodes, cf->code) != std::end(authCodes);
}

bool isNoAccount(const Error& e) {
    return std::holds_alternative<NoAccount>(e);
}

std::string cfReason(const Error& e) {
    if (isAuthErr(e))
        return "رفض Cloudflare المفتاح. تأكد أن له صلاحيتي Cloudflare Pages: Edit و D1: Edit.";
    if (const auto* cf = std::get_if<CfError>(&e)) return "Cloudflare: " + cf->msg;
    if (const auto* d = std::get_if<DeployFailed>(&e)) {
        // The deploy stage is where the order worker starts; earlier stages only copy files.
        if (d->stage == "deploy")
            return "لم يستطع Cloudflare تشغيل برنامج الطلبات في متجرك، فلم يُنشر. أعد المحاولة.";
        return "لم يُكمل Cloudflare نشر المتجر. أعد المحاولة.";
    }
    if (const auto* h = std::get_if<util::http::Error>(&e)) {
        using Kind = util::http::Error::Kind;
        if (h->kind == Kind::deadline || h->kind == Kind::timeLimit)
            return "تأخر Cloudflare كثيرًا. أعد المحاولة.";
    }
    // Refusals and failed deployments have already returned. For a bare "connection refused",
    // which has neither "Cloudflare" nor an Arabic letter, the text is wrapped. The NoAccount text
    // contains both and passes through unchanged.
    std::string text = errorText(e);
    if (text.find("Cloudflare") == std::string::npos && !hasArabicLetter(text))
        return "تعذّر الاتصال بـ Cloudflare. تحقق من الإنترنت. (" + text + ")";
    return text;
}

}  // namespace cloudflare
