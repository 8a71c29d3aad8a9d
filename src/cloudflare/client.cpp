/*
 * A client for Cloudflare's API. call builds a request with a bearer token and an optional JSON or
 * multipart body and sends it through client. It then opens the reply's envelope into its result,
 * or into a CfError carrying status, code, message and Retry-After. The public methods build
 * account-scoped paths from account and decode results with decoded<T>. Verify fills account when
 * it is empty, so the other methods rely on it having run first or on account being set.
 */
#include "cloudflare/client.h"

#include <algorithm>

#include "cloudflare/result.h"
#include "util/http_status.h"
#include "util/text.h"

namespace cloudflare {

namespace {

using util::json::Value;

constexpr std::string_view unexpectedAnswer = "unexpected answer";

// The error starts from the HTTP reason phrase and code 0, and only the first errors entry can
// override them. For example, a 403 with errors [{code 10000, message "Authentication error"}]
// gives code 10000 and that message.
CfError refusal(int status, const Value& errors) {
    CfError e{.status = status, .code = 0, .msg = std::string(util::http::reasonPhrase(status))};
    if (!errors.is_array() || errors.empty() || !errors[0].is_object()) return e;
    std::int64_t code = 0;
    std::string msg;
    if (util::json::field(errors[0], "code", code)) e.code = static_cast<int>(code);
    if (util::json::field(errors[0], "message", msg)) e.msg = msg;
    return e;
}

// The envelope's result, or the refusal it reports.
std::expected<Value, Error> openEnvelope(const util::http::Response& answer) {
    auto envelope = util::json::parse(answer.body);
    const Value* success = envelope ? util::json::member(*envelope, "success") : nullptr;
    // A body that is not JSON, not an object, or has no boolean success becomes an
    // unexpectedAnswer error carrying the HTTP status.
    if (!envelope || !envelope->is_object() || success == nullptr || !success->is_boolean())
        return std::unexpected(CfError{answer.status, 0, std::string(unexpectedAnswer)});
    if (!success->get<bool>()) {
        const Value* errors = util::json::member(*envelope, "errors");
        return std::unexpected(refusal(answer.status, errors ? *errors : Value()));
    }
    const Value* result = util::json::member(*envelope, "result");
    // A success without a result field yields an empty Value.
    return result ? *result : Value();
}

// Retry-After in its seconds form; the date form is left to the caller's own backoff.
int retryAfterSeconds(const util::http::Response& answer) {
    const auto value = answer.header("Retry-After");
    // Only 1 to 6 digits are accepted, so stoi cannot overflow. "120" gives 120; a date or an
    // empty value gives 0.
    if (!value || value->empty() || value->size() > 6 ||
        !std::ranges::all_of(*value, [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return std::stoi(std::string(*value));
}

struct Named {
    std::string id;
    std::string name;
};
struct Membership {
    Named account;
};
struct NamedDatabase {
    std::string uuid;
    std::string name;
};
struct QueryResult {
    std::vector<Value> results;
};

bool read(const Value& v, Named& n) {
    return v.is_object() && util::json::field(v, "id", n.id) &&
           util::json::field(v, "name", n.name);
}
bool read(const Value& v, Membership& m) {
    return v.is_object() && util::json::field(v, "account", m.account);
}
bool read(const Value& v, NamedDatabase& d) {
    return v.is_object() && util::json::field(v, "uuid", d.uuid) &&
           util::json::field(v, "name", d.name);
}
bool read(const Value& v, QueryResult& r) {
    const Value* rows = v.is_object() ? util::json::member(v, "results") : nullptr;
    // An object with results absent or null reads as no rows. A results field that is not an array
    // fails the read.
    if (rows == nullptr || rows->is_null()) return v.is_object();
    if (!rows->is_array()) return false;
    r.results = rows->get<Value::array_t>();
    return true;
}

// The account as wrangler chooses it (fetch-accounts.ts): of the accounts listed to the token,
// those it is a member of; all of them when the memberships cannot be read (tokens owned by an
// account have none). A token that is listed no account at all sees the account it is a member
// of only through its membership. More than one candidate is not guessed at: the merchant gives
// the account.
std::expected<Named, Error> findAccount(const Cloudflare& cf, const Context& context) {
    // Only the first 50 accounts are read.
    auto accounts = decoded<std::vector<Named>>(
        cf.call(context, "GET", "/accounts?per_page=50", {}, {}), "account list");
    if (!accounts) {
        if (isAuthErr(accounts.error()))
            return std::unexpected("مفتاح Cloudflare غير صحيح. انسخه مرة أخرى كاملًا.");
        return std::unexpected(accounts.error());
    }
    auto memberships = decoded<std::vector<Membership>>(
        cf.call(context, "GET", "/memberships?per_page=50", {}, {}), "membership list");
    std::vector<Named> candidates;
    // Example: accounts [A, B] and memberships [A] give [A]. Accounts [] and memberships [C] give
    // [C]. An unreadable membership list gives [A, B], which then fails the single-candidate
    // check.
    if (!memberships) {
        candidates = std::move(*accounts);
    } else {
        for (auto& m : *memberships) {
            const bool listed = std::ranges::any_of(
                *accounts, [&](const Named& a) { return a.id == m.account.id; });
            if (!m.account.id.empty() && (listed || accounts->empty()))
                candidates.push_back(std::move(m.account));
        }
    }
    // Zero or several candidates both end in errNoAccount.
    if (candidates.size() != 1) return std::unexpected(errNoAccount);
    return std::move(candidates.front());
}

}  // namespace

std::string Cloudflare::accountPath() const {
    // The account is passed through pathSegment before it goes into the path.
    return "/accounts/" + util::pathSegment(account);
}

std::string Cloudflare::projectPath(std::string_view name) const {
    return accountPath() + "/pages/projects/" + util::pathSegment(name);
}

bool read(const Value& v, VezedProject& p) {
    return v.is_object() && util::json::field(v, "name", p.name) &&
           util::json::field(v, "subdomain", p.subdomain);
}

std::expected<Value, Error> Cloudflare::call(const Context& context, std::string_view method,
                                             std::string_view path, std::string_view bearer,
                                             const Body& body) const {
    util::http::Request request{.method = std::string(method), .url = base + std::string(path)};
    request.headers.push_back(
        {"Authorization", "Bearer " + std::string(bearer.empty() ? token : bearer)});
    if (const auto* json = std::get_if<Value>(&body)) {
        request.headers.push_back({"Content-Type", "application/json"});
        request.body = util::json::encode(*json);
    } else if (const auto* form = std::get_if<MultipartBody>(&body)) {
        request.headers.push_back({"Content-Type", form->contentType});
        request.body = form->data;
    }
    auto answer = client->send(context, request);
    if (!answer) {
        // An answer too long to keep is no envelope either.
        if (answer.error().kind == util::http::Error::Kind::tooLarge)
            return std::unexpected(
                CfError{answer.error().status, 0, std::string(unexpectedAnswer)});
        return std::unexpected(answer.error());
    }
    auto result = openEnvelope(*answer);
    // retryAfter is set only on errors the envelope reported, where the response headers are at
    // hand.
    if (auto* cf = result ? nullptr : std::get_if<CfError>(&result.error()))
        cf->retryAfter = retryAfterSeconds(*answer);
    return result;
}

std::expected<std::string, Error> Cloudflare::Verify(const Context& context) {
    std::string name;
    // Finding the account writes it into this object, so later calls use it. The returned name
    // stays empty when account was already set.
    if (account.empty()) {
        auto found = findAccount(*this, context);
        if (!found) return std::unexpected(found.error());
        account = found->id;
        name = found->name;
    }
    const std::string prefix = accountPath();
    struct Permission {
        std::string path;
        std::string_view missing;
    };
    const Permission permissions[] = {
        {prefix + "/pages/projects?per_page=1",
         "المفتاح لا يملك صلاحية «Cloudflare Pages: Edit». أنشئه من جديد كما في الشرح."},
        // Cloudflare lists databases 10 or more to a page.
        {prefix + "/d1/database?per_page=10",
         "المفتاح لا يملك صلاحية «D1: Edit» (لحفظ الطلبات). أنشئه من جديد كما في الشرح."},
    };
    // Each permission is probed with a GET. An auth error becomes that permission's message, any
    // other error passes on, and the first failure stops the loop.
    for (const auto& p : permissions) {
        auto checked = call(context, "GET", p.path, {}, {});
        if (!checked)
            return std::unexpected(isAuthErr(checked.error()) ? Error(std::string(p.missing))
                                                              : checked.error());
    }
    return name;
}

std::expected<std::string, Error> Cloudflare::Database(const Context& context,
                                                       std::string_view name) const {
    const std::string path = accountPath() + "/d1/database";
    auto listed = decoded<std::vector<NamedDatabase>>(
        call(context, "GET", path + "?name=" + util::pathSegment(name), {}, {}), "database list");
    if (!listed) return std::unexpected(listed.error());
    // The name filter also gives databases whose names merely contain it.
    std::string id;
    // Only an exact name match counts; with several exact matches the last one wins.
    for (const auto& db : *listed)
        if (db.name == name) id = db.uuid;
    if (!id.empty()) return id;
    // With no exact match the database is created under this name.
    auto created =
        decoded<NamedDatabase>(call(context, "POST", path, {}, Value{{"name", name}}), "database");
    if (!created) return std::unexpected(created.error());
    return created->uuid;
}

std::expected<std::vector<Value>, Error> Cloudflare::Query(const Context& context,
                                                           std::string_view db,
                                                           std::string_view sql,
                                                           const std::vector<Value>& params) const {
    Value body = {{"sql", sql}};
    // params is left out of the body when there are none.
    if (!params.empty()) body["params"] = params;
    auto results = decoded<std::vector<QueryResult>>(
        call(context, "POST", accountPath() + "/d1/database/" + util::pathSegment(db) + "/query",
             {}, body),
        "query result");
    if (!results) return std::unexpected(results.error());
    // When there are several result sets, the rows of the last one are returned; no result sets
    // give no rows.
    if (results->empty()) return std::vector<Value>{};
    return std::move(results->back().results);
}

std::expected<VezedProject, Error> Cloudflare::EnsureProject(const Context& context,
                                                             std::string_view name,
                                                             bool mustBeNew) const {
    const std::string projects = accountPath() + "/pages/projects";
    auto found = decoded<VezedProject>(call(context, "GET", projectPath(name), {}, {}), "project");
    if (found) {
        if (mustBeNew) return std::unexpected("هذا الاسم مستعمل في حسابك لموقع آخر، اختر اسمًا آخر");
        return found;
    }
    const auto* missing = std::get_if<CfError>(&found.error());
    // Only a 404 or code 8000007 leads to creating the project. Any other failure is returned as
    // it came.
    if (missing == nullptr || (missing->status != 404 && missing->code != 8000007)) return found;

    auto created =
        decoded<VezedProject>(call(context, "POST", projects, {},
                                   Value{{"name", name}, {"production_branch", productionBranch}}),
                              "project");
    // A creation refused with a message containing "already" is answered as a taken name.
    if (const auto* cf = created ? nullptr : std::get_if<CfError>(&created.error());
        cf != nullptr && util::asciiLower(cf->msg).find("already") != std::string::npos)
        return std::unexpected("هذا الاسم مستعمل، اختر اسمًا آخر");
    return created;
}

std::expected<void, Error> Cloudflare::Configure(const Context& context, std::string_view name,
                                                 const Value& config) const {
    // Preview and production receive the same config.
    const Value body = {{"deployment_configs", {{"preview", config}, {"production", config}}}};
    auto patched = call(context, "PATCH", projectPath(name), {}, body);
    if (!patched) return std::unexpected(patched.error());
    return {};
}

}  // namespace cloudflare
