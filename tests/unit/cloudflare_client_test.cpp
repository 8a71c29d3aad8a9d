/*
 * Runs the Cloudflare client against a loopback HTTP server that plays the API's part. It checks
 * how answers become results or CfErrors with reason sentences, which bearer and body each request
 * carries, how the D1 database is found or made, and how project configuration is sent. It also
 * walks the direct upload from upload token to deployment. The batch splitting and account-id
 * parsing helpers are called directly, with no server. Each test registers its handlers before
 * start(), and handlers that fill vectors the test later reads take a mutex first.
 */
#include "cloudflare/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>

#include "cloudflare/accounts.h"
#include "loopback.h"

namespace {

using cloudflare::CfError;
using cloudflare::Cloudflare;
using testing_loopback::Loopback;
using util::http::Context;
using util::json::Value;

// The sentence cfReason gives for every authentication failure; the table below expects it both
// for a 403 and for error code 10000 under a 400.
constexpr std::string_view rejectedKey =
    "رفض Cloudflare المفتاح. تأكد أن له صلاحيتي Cloudflare Pages: Edit و D1: Edit.";

// The account is 32 'a' characters, which the handler paths below match either literally or with
// the pattern a+.
Cloudflare clientFor(const Loopback& server) {
    return {.base = server.url(""), .token = "api-token", .account = std::string(32, 'a')};
}

// Sets the status and body on the response; the content type is JSON unless the caller names
// another.
void answer(httplib::Response& res, int status, std::string body,
            std::string type = "application/json") {
    res.status = status;
    res.set_content(std::move(body), type);
}

// One refused answer with the CfError fields it must produce, whether isAuthErr holds for it, and
// the sentence cfReason must give.
struct Refusal {
    std::string name;
    int status;
    std::string body;
    CfError expected;
    bool auth;
    std::string reason;
};

TEST(CloudflareCall, RefusedAnswersBecomeCfErrorsWithTheirReason) {
    // The status alone decides nothing. A 400 carrying code 10000 still counts as an
    // authentication error. A 200 whose envelope says success false is still a CfError with the
    // listed error's code and message. Any body that is not an envelope with success gives code 0
    // and "unexpected answer".
    const std::vector<Refusal> cases = {
        {"forbidden without errors",
         403,
         R"({"success":false,"errors":[]})",
         {403, 0, "Forbidden"},
         true,
         std::string(rejectedKey)},
        {"auth code under 400",
         400,
         R"({"success":false,"errors":[{"code":10000,"message":"Authentication error"}]})",
         {400, 10000, "Authentication error"},
         true,
         std::string(rejectedKey)},
        {"html page",
         502,
         "<html><body>Bad gateway</body></html>",
         {502, 0, "unexpected answer"},
         false,
         "Cloudflare: unexpected answer"},
        {"success false under 200",
         200,
         R"({"success":false,"errors":[{"code":7500,"message":"no such table"}],"result":null})",
         {200, 7500, "no such table"},
         false,
         "Cloudflare: no such table"},
        {"envelope without success",
         200,
         R"({"result":[]})",
         {200, 0, "unexpected answer"},
         false,
         "Cloudflare: unexpected answer"},
    };
    Loopback server;
    // Each case gets a path of its own, /case0, /case1 and so on, so that one server answers the
    // whole table.
    for (std::size_t i = 0; i < cases.size(); ++i)
        server.server.Get("/case" + std::to_string(i), [c = cases[i]](const httplib::Request&,
                                                                      httplib::Response& res) {
            // A body starting with '<' is served as text/html, so the client also meets an answer
            // that is not JSON.
            const bool html = c.body.starts_with("<");
            answer(res, c.status, c.body, html ? "text/html" : "application/json");
        });
    server.start();
    const Cloudflare cf = clientFor(server);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        // The two empty arguments are the bearer override and the body; with no override the
        // client sends its own token.
        auto result = cf.call(Context(), "GET", "/case" + std::to_string(i), {}, {});
        ASSERT_FALSE(result);
        // The error is a variant, and the check requires the CfError alternative rather than a
        // transport failure or a plain sentence.
        const auto* cfError = std::get_if<CfError>(&result.error());
        ASSERT_NE(cfError, nullptr);
        EXPECT_EQ(cfError->status, cases[i].expected.status);
        EXPECT_EQ(cfError->code, cases[i].expected.code);
        EXPECT_EQ(cfError->msg, cases[i].expected.msg);
        EXPECT_EQ(cloudflare::isAuthErr(result.error()), cases[i].auth);
        EXPECT_EQ(cloudflare::cfReason(result.error()), cases[i].reason);
    }
}

TEST(CloudflareCall, SuccessIsTheEnvelopesWordWhateverTheStatus) {
    Loopback server;
    server.server.Get("/x", [](const httplib::Request&, httplib::Response& res) {
        // The status is 500, but the envelope says success, so the call succeeds and hands back
        // the result member.
        answer(res, 500, R"({"success":true,"errors":[],"result":{"id":"d1"}})");
    });
    server.start();
    auto result = clientFor(server).call(Context(), "GET", "/x", {}, {});
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)["id"], "d1");
}

TEST(CloudflareCall, SendsTheBodyWithItsTypeAndTheRightBearer) {
    struct Seen {
        std::string type, auth, body;
    };
    std::vector<Seen> seen;
    std::mutex mu;
    Loopback server;
    auto record = [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mu);
        // A missing Content-Type is recorded as "(none)" to tell it apart from an empty header.
        seen.push_back(
            {req.has_header("Content-Type") ? req.get_header_value("Content-Type") : "(none)",
             req.get_header_value("Authorization"), req.body});
        answer(res, 200, R"({"success":true,"errors":[],"result":null})");
    };
    server.server.Get("/r", record);
    server.server.Post("/r", record);
    server.start();
    const Cloudflare cf = clientFor(server);
    // The three calls send no body, a JSON value with an upload token as bearer, and prepared
    // multipart bytes with their own type.
    ASSERT_TRUE(cf.call(Context(), "GET", "/r", {}, {}));
    ASSERT_TRUE(cf.call(Context(), "POST", "/r", "upload-jwt", Value{{"hashes", {"a<b"}}}));
    ASSERT_TRUE(cf.call(Context(), "POST", "/r", {},
                        cloudflare::MultipartBody{"prepared\r\nbytes", "application/x-prepared"}));
    ASSERT_EQ(seen.size(), 3u);
    // A request with no body must carry no Content-Type at all.
    EXPECT_EQ(seen[0].type, "(none)");
    EXPECT_EQ(seen[0].auth, "Bearer api-token");
    EXPECT_EQ(seen[1].type, "application/json");
    EXPECT_EQ(seen[1].auth, "Bearer upload-jwt");
    EXPECT_EQ(seen[1].body, R"({"hashes":["a\u003cb"]})");
    EXPECT_EQ(seen[2].type, "application/x-prepared");
    // Prepared bytes go out verbatim, CRLF included, under the type they came with.
    EXPECT_EQ(seen[2].body, "prepared\r\nbytes");
}

TEST(CloudflareCall, TransportFailuresAreTheConnectionAndDelaySentences) {
    Loopback server;
    server.server.Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        server.holdUntilReleased();
        answer(res, 200, R"({"success":true,"result":null})");
    });
    server.start();
    // The 100 ms limit runs out while the handler is still held, so the call fails on the delay
    // rather than on an answer.
    auto late = clientFor(server).call(Context::withTimeout(std::chrono::milliseconds(100)), "GET",
                                       "/slow", {}, {});
    // The flag is set only after the call has given up, so the held handler can then finish and
    // the server can stop.
    server.released = true;
    ASSERT_FALSE(late);
    EXPECT_EQ(cloudflare::cfReason(late.error()), "تأخر Cloudflare كثيرًا. أعد المحاولة.");

    // Nothing listens on port 1 of the loopback, so the connection is refused before any answer
    // arrives.
    Cloudflare nowhere{.base = "http://127.0.0.1:1", .token = "t", .account = ""};
    auto refused = nowhere.call(Context(), "GET", "/accounts", {}, {});
    ASSERT_FALSE(refused);
    // A refused connection is not an authentication error, and its reason is the connection
    // sentence with the failure's detail in parentheses.
    EXPECT_FALSE(cloudflare::isAuthErr(refused.error()));
    EXPECT_THAT(cloudflare::cfReason(refused.error()),
                testing::StartsWith("تعذّر الاتصال بـ Cloudflare. تحقق من الإنترنت. ("));
}

TEST(CloudflareReason, SentencesAndNamedFailuresPassUnchanged) {
    using cloudflare::Error;
    // An Error built from text either passes through unchanged or, as "boundary" does, comes back
    // inside the connection sentence. Which one happens depends on cfReason's handling of the
    // text, since both are built the same way.
    const std::string sentence = "هذا الاسم مستعمل، اختر اسمًا آخر";
    EXPECT_EQ(cloudflare::cfReason(Error(sentence)), sentence);
    EXPECT_EQ(cloudflare::cfReason(Error(std::string("boundary"))),
              "تعذّر الاتصال بـ Cloudflare. تحقق من الإنترنت. (boundary)");
    // errNoAccount is recognised as itself: an Error made from its text is not isNoAccount, yet
    // cfReason still gives its own sentence for it.
    const Error noAccount = cloudflare::errNoAccount;
    EXPECT_TRUE(cloudflare::isNoAccount(noAccount));
    EXPECT_FALSE(cloudflare::isNoAccount(Error(cloudflare::errorText(noAccount))));
    EXPECT_THAT(cloudflare::cfReason(noAccount),
                testing::StartsWith("لم نجد رقم حسابك (Account ID). افتح dash.cloudflare.com "));
}

// D1's database list and creation, for an account whose databases are `listed`.
struct Databases {
    // Serves the account's d1/database path for listing and for creation.
    Loopback server;

    explicit Databases(std::string listed) {
        const std::string path = "/accounts/" + std::string(32, 'a') + "/d1/database";
        server.server.Get(path, [listed](const httplib::Request& req, httplib::Response& res) {
            // The client must ask for the list filtered by this exact name.
            EXPECT_EQ(req.get_param_value("name"), "pralune-orders");
            answer(res, 200, R"({"success":true,"result":)" + listed + "}");
        });
        server.server.Post(path, [](const httplib::Request& req, httplib::Response& res) {
            // Creation must send exactly {"name":"pralune-orders"}, and it always answers with the
            // uuid "made".
            EXPECT_EQ(util::json::parse(req.body).value(), Value({{"name", "pralune-orders"}}));
            answer(res, 200,
                   R"({"success":true,"result":{"uuid":"made","name":"pralune-orders"}})");
        });
        server.start();
    }
};

TEST(CloudflareDatabases, OnlyADatabaseOfExactlyThatNameIsTakenElseOneIsMade) {
    struct Case {
        std::string listed;
        std::string id;
    };
    // A name that only starts the same way is not taken, so one is made. An empty list also leads
    // to creation. With two exact matches the last one's uuid wins.
    const std::vector<Case> cases = {
        {R"([{"uuid":"old","name":"pralune-orders-old"}])", "made"},
        {"[]", "made"},
        {R"([{"uuid":"first","name":"pralune-orders"},{"uuid":"last","name":"pralune-orders"}])",
         "last"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listed);
        // Each case builds a fresh server whose list is that case's.
        Databases d1(c.listed);
        auto id = clientFor(d1.server).Database(Context(), "pralune-orders");
        ASSERT_TRUE(id);
        EXPECT_EQ(*id, c.id);
    }
}

TEST(CloudflareProjects, ConfigurationGoesToPreviewAndProductionAsItStands) {
    std::vector<Value> bodies;
    std::mutex mu;
    Loopback server;
    // The regex a+ matches the 32-'a' account in the path.
    server.server.Patch(R"(/accounts/a+/pages/projects/souk)",
                        [&](const httplib::Request& req, httplib::Response& res) {
                            std::lock_guard lock(mu);
                            bodies.push_back(util::json::parse(req.body).value());
                            answer(res, 200, R"({"success":true,"result":{}})");
                        });
    server.start();
    // env_vars is null and must reach the server as null, not be dropped or replaced.
    const Value config = {{"d1_databases", {{"DB", {{"id", "db-1"}}}}}, {"env_vars", nullptr}};
    ASSERT_TRUE(clientFor(server).Configure(Context(), "souk", config));
    ASSERT_EQ(bodies.size(), 1u);
    // The same configuration is sent under both preview and production in one PATCH.
    EXPECT_EQ(bodies[0],
              (Value{{"deployment_configs", {{"preview", config}, {"production", config}}}}));
}

TEST(CloudflareProjects, AResultOfAnotherShapeIsTheConnectionSentence) {
    Loopback server;
    server.server.Get(R"(/accounts/a+/pages/projects/souk)",
                      [](const httplib::Request&, httplib::Response& res) {
                          // The result is an array where an object is expected, which becomes the
                          // connection sentence with the detail in parentheses.
                          answer(res, 200, R"({"success":true,"result":["souk"]})");
                      });
    server.start();
    auto project = clientFor(server).EnsureProject(Context(), "souk", false);
    ASSERT_FALSE(project);
    EXPECT_EQ(cloudflare::cfReason(project.error()),
              "تعذّر الاتصال بـ Cloudflare. تحقق من الإنترنت. (the project in the answer was not "
              "understood)");
}

// Pages' side of a direct upload, recording each request as "METHOD path (bearer)" and what it
// was sent; check-missing names one hash of its own besides those it was asked about.
struct PagesUpload {
    // requests logs each call as "METHOD path (Authorization)" in the order the server saw them.
    Loopback server;
    std::vector<std::string> requests;
    // The hashes asked about, each uploaded asset as "key contentType", and the hashes confirmed
    // afterwards.
    std::vector<std::string> checked, uploaded, upserted;
    // Fields of the deployment's multipart form.
    std::string manifest, branch;
    // Set when the deployment carries a _worker.bundle part.
    bool worker = false;
    std::mutex mu;

    PagesUpload() {
        const std::string project = "/accounts/" + std::string(32, 'a') + "/pages/projects/souk";
        auto log = [this](const httplib::Request& req) {
            std::lock_guard lock(mu);
            requests.push_back(req.method + " " + req.path + " (" +
                               req.get_header_value("Authorization") + ")");
        };
        auto ok = [](httplib::Response& res, std::string result) {
            answer(res, 200, R"({"success":true,"errors":[],"result":)" + result + "}");
        };
        // Hands out jwt-1; the asset endpoints below are expected to see it as the bearer.
        server.server.Get(project + "/upload-token",
                          [=](const httplib::Request& req, httplib::Response& res) {
                              log(req);
                              ok(res, R"({"jwt":"jwt-1"})");
                          });
        server.server.Post("/pages/assets/check-missing",
                           [=, this](const httplib::Request& req, httplib::Response& res) {
                               log(req);
                               // The answer lists every hash asked about plus one of 32 'f's that
                               // the client never sent. The client must upload only what it has,
                               // so this extra hash must not show up in uploaded.
                               checked = util::json::parse(req.body).value()["hashes"];
                               Value missing = checked;
                               missing.push_back(std::string(32, 'f'));
                               ok(res, missing.dump());
                           });
        server.server.Post(
            "/pages/assets/upload", [=, this](const httplib::Request& req, httplib::Response& res) {
                log(req);
                const Value assets = util::json::parse(req.body).value();
                // Each asset is recorded by its key and the content type in its metadata.
                for (const auto& a : assets)
                    uploaded.push_back(a["key"].get<std::string>() + " " +
                                       a["metadata"]["contentType"].get<std::string>());
                ok(res, "null");
            });
        server.server.Post("/pages/assets/upsert-hashes",
                           [=, this](const httplib::Request& req, httplib::Response& res) {
                               log(req);
                               upserted = util::json::parse(req.body).value()["hashes"];
                               ok(res, "null");
                           });
        server.server.Post(project + "/deployments",
                           [=, this](const httplib::Request& req, httplib::Response& res) {
                               log(req);
                               // The manifest and branch are read as form fields of the multipart
                               // deployment request.
                               manifest = req.get_file_value("manifest").content;
                               branch = req.get_file_value("branch").content;
                               worker = req.has_file("_worker.bundle");
                               ok(res, R"({"id":"dep-1","url":"https://abc.souk.pages.dev"})");
                           });
        server.start();
    }
};

TEST(CloudflareUpload, SendsEachContentOnceAndDeploysEveryPath) {
    PagesUpload pages;
    // Three files share the same bytes, and two of those share an extension as well.
    const std::vector<cloudflare::Asset> files = {
        {"/index.html", "text/html", "<p>souk</p>"},
        {"/images/a.jpg", "image/jpeg", "same bytes"},
        {"/images/b.jpg", "image/jpeg", "same bytes"},
        {"/images/c.png", "image/png", "same bytes"},
    };
    // The hash for /images/b.jpg is expected to equal the one computed for /a.jpg. So the hash
    // follows the bytes and the extension, not the directory or file name, while jpg and png of
    // the same bytes differ.
    const std::string html = cloudflare::hashFile("/index.html", "<p>souk</p>");
    const std::string jpg = cloudflare::hashFile("/a.jpg", "same bytes");
    const std::string png = cloudflare::hashFile("/c.png", "same bytes");
    ASSERT_NE(jpg, png);

    const Cloudflare cf = clientFor(pages.server);
    auto uploaded = cf.Upload(Context(), "souk", files);
    ASSERT_TRUE(uploaded) << cloudflare::errorText(uploaded.error());
    // Every hash was confirmed, so nothing is left unconfirmed.
    EXPECT_FALSE(uploaded->unconfirmed);
    // A worker script is given, which is why the deployment must carry a _worker.bundle part.
    const cloudflare::DeploymentParts parts{
        .headers = "/*\n  X-A: b\n", .workerScript = "export default {}", .routes = ""};
    auto deployment = cf.Deploy(Context(), "souk", uploaded->manifest, parts);
    ASSERT_TRUE(deployment) << cloudflare::errorText(deployment.error());
    EXPECT_EQ(deployment->id, "dep-1");
    EXPECT_EQ(deployment->url, "https://abc.souk.pages.dev");

    const std::string project = "/accounts/" + std::string(32, 'a') + "/pages/projects/souk";
    // The token endpoint and the deployment use the API token, and the three asset calls in
    // between use the upload jwt.
    EXPECT_EQ(pages.requests, (std::vector<std::string>{
                                  "GET " + project + "/upload-token (Bearer api-token)",
                                  "POST /pages/assets/check-missing (Bearer jwt-1)",
                                  "POST /pages/assets/upload (Bearer jwt-1)",
                                  "POST /pages/assets/upsert-hashes (Bearer jwt-1)",
                                  "POST " + project + "/deployments (Bearer api-token)",
                              }));
    // The same jpg bytes are checked, uploaded and confirmed once, in the order the files first
    // show them.
    const std::vector<std::string> distinct = {html, jpg, png};
    EXPECT_EQ(pages.checked, distinct);
    EXPECT_EQ(pages.upserted, distinct);
    EXPECT_EQ(pages.uploaded, (std::vector<std::string>{html + " text/html", jpg + " image/jpeg",
                                                        png + " image/png"}));
    // Every path is deployed, and b.jpg points to the same hash as a.jpg.
    EXPECT_EQ(pages.manifest, Value({{"/images/a.jpg", jpg},
                                     {"/images/b.jpg", jpg},
                                     {"/images/c.png", png},
                                     {"/index.html", html}})
                                  .dump());
    // The deployment is made on the main branch.
    EXPECT_EQ(pages.branch, "main");
    EXPECT_TRUE(pages.worker);
}

TEST(CloudflareUpload, BatchesHoldAtMostTheLimitUnlessOneValueIsLarger) {
    constexpr std::size_t MiB = 1u << 20;
    using Batches = std::vector<std::vector<std::size_t>>;
    struct Case {
        std::vector<std::size_t> lengths;
        Batches batches;
    };
    // The limit is 20 MiB, filled in order. 12 and 9 MiB would make 21, so they split. 10 and 10
    // MiB fit exactly, and the next byte starts a new batch. A 25 MiB value stands alone, and the
    // byte after it does not join it. No lengths give no batches.
    const std::vector<Case> cases = {
        {{12 * MiB, 9 * MiB, 30 * MiB}, {{0}, {1}, {2}}},
        {{10 * MiB, 10 * MiB, 1}, {{0, 1}, {2}}},
        {{1, 2, 3}, {{0, 1, 2}}},
        {{25 * MiB, 1}, {{0}, {1}}},
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(cloudflare::uploadBatches(c.lengths), c.batches);
}

TEST(CloudflareConnect, AccountIdsAreFoundInCopiedDashboardAddresses) {
    const std::string id = "0123456789abcdef0123456789abcdef";
    // The id is found when trimmed, uppercased or inside a dashboard address in any case. Any
    // other text, an id on another host, or 31 characters comes back as it was given.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  " + id + "\n", id},
        {"0123456789ABCDEF0123456789ABCDEF", id},
        {"https://dash.cloudflare.com/" + id + "/workers-and-pages", id},
        {"HTTPS://DASH.CLOUDFLARE.COM/" + id, id},
        {"https://dash.cloudflare.com/profile/api-tokens",
         "https://dash.cloudflare.com/profile/api-tokens"},
        {"https://example.com/" + id, "https://example.com/" + id},
        {id.substr(1), id.substr(1)},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(cloudflare::parseAccount(text), expected);
}

}  // namespace
