/*
 * Carries out HTTP requests with libcurl easy handles borrowed from a small shared pool, so that
 * kept connections are reused. send works out the time budget and header list, takes a handle and
 * configures it with callbacks. It then performs the request and returns the handle to the pool.
 * The body, header and progress callbacks record the status, headers, size overflow and
 * cancellation in one Transfer record. The error mapping reads those flags before the libcurl
 * code.
 */
#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "util/http_client.h"
#include "util/text.h"

namespace util::http {

Context Context::withTimeout(Clock::duration timeout) {
    Context context;
    context.deadline_ = Clock::now() + timeout;
    return context;
}

void Context::cancel() const {
    cancelled_->store(true);
}
bool Context::cancelled() const {
    return cancelled_->load();
}

std::optional<std::string_view> Response::header(std::string_view name) const {
    for (const auto& h : headers)
        if (util::equalFoldASCII(h.name, name)) return h.value;
    return std::nullopt;
}

// Idle easy handles; a handle keeps its open connections, so requests to the same host reuse them.
struct Client::Pool {
    // At most eight idle handles are kept; any further handle given back is destroyed.
    static constexpr std::size_t maxIdle = 8;
    std::mutex mu;
    std::vector<CURL*> idle;

    CURL* take() {
        {
            std::lock_guard lock(mu);
            if (!idle.empty()) {
                CURL* curl = idle.back();
                idle.pop_back();
                return curl;
            }
        }
        return curl_easy_init();
    }
    void give(CURL* curl) {
        // Reset clears the last request's options, such as header and callback pointers, but keeps
        // the handle's live connections.
        curl_easy_reset(curl);
        {
            std::lock_guard lock(mu);
            if (idle.size() < maxIdle) return idle.push_back(curl);
        }
        curl_easy_cleanup(curl);
    }
};

namespace {

struct Transfer {
    const Context& context;
    const Request& request;
    Response response;
    // The status of the answer whose head came last, known before its body.
    int status = 0;
    // Set by onBody and onProgress so that the aborted transfer is reported as too large or
    // cancelled instead of a plain libcurl error.
    bool tooLarge = false;
    bool cancelled = false;
};

std::size_t onBody(char* data, std::size_t, std::size_t n, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    // The limit depends on the status seen by onHeader, which runs before any body data. With
    // maxBody 32 MiB and maxRefusalBody 4096, a 404 body stops once it passes 4096 bytes.
    const std::size_t limit =
        t.status == 200 ? t.request.maxBody : std::min(t.request.maxBody, t.request.maxRefusalBody);
    if (t.response.body.size() + n > limit) {
        t.tooLarge = true;
        // Returning fewer bytes than given makes libcurl abort the transfer with a write error.
        return 0;
    }
    t.response.body.append(data, n);
    return n;
}

// The code of a status line such as "HTTP/1.1 404 Not Found"; 0 when it has none.
int statusOf(std::string_view line) {
    const auto space = line.find(' ');
    // Needs three characters after the first space. In "HTTP/2 200" the space is at 6 and the size
    // is 10, exactly enough.
    if (space == std::string_view::npos || line.size() < space + 4) return 0;
    int code = 0;
    for (const char c : line.substr(space + 1, 3)) {
        if (c < '0' || c > '9') return 0;
        code = code * 10 + (c - '0');
    }
    return code;
}

// An interim answer may come first; each starts with its status line, and only the last answer's
// headers are kept.
std::size_t onHeader(char* data, std::size_t, std::size_t n, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    auto& headers = t.response.headers;
    const std::string_view line(data, n);
    if (line.starts_with("HTTP/")) {
        headers.clear();
        t.status = statusOf(line);
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        headers.push_back({std::string(util::trim(line.substr(0, colon))),
                           std::string(util::trim(line.substr(colon + 1)))});
    }
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    t.cancelled = t.context.cancelled();
    // A nonzero return makes libcurl abort. libcurl calls this repeatedly during the transfer, so
    // a cancel is noticed mid-request.
    return t.cancelled ? 1 : 0;
}

bool hasLineBreak(std::string_view s) {
    // The length 3 takes in the literal's terminating NUL, so a NUL byte is refused along with CR
    // and LF.
    return s.find_first_of("\r\n", 0, 3) != s.npos;
}

// Loopback services (the local stand-ins, the stock app) are never reached through a proxy; the
// proxy variables themselves are read by libcurl.
std::string noProxyList() {
    std::string list = "127.0.0.1,localhost,::1";
    for (const char* name : {"no_proxy", "NO_PROXY"})
        if (const char* v = std::getenv(name); v && *v) return std::string(v) + "," + list;
    return list;
}

std::expected<curl_slist*, Error> headerList(const Request& request) {
    curl_slist* list = nullptr;
    bool typed = false;
    auto add = [&](const std::string& line) {
        if (auto grown = curl_slist_append(list, line.c_str())) list = grown;
    };
    for (const auto& h : request.headers) {
        // A CR or LF in a header could split it into extra header lines, so such a request fails
        // before anything is sent.
        if (hasLineBreak(h.name) || hasLineBreak(h.value) || h.name.empty()) {
            curl_slist_free_all(list);
            return std::unexpected(Error{Error::Kind::failed, 0,
                                         "the request header \"" + h.name + "\" is malformed"});
        }
        typed = typed || util::equalFoldASCII(h.name, "Content-Type");
        add(h.name + ": " + h.value);
    }
    // libcurl would otherwise label a body as a form, and wait for "100 Continue" on large ones.
    if (!typed) add("Content-Type:");
    add("Expect:");
    return list;
}

void setMethodAndBody(CURL* curl, const Request& request) {
    if (request.body) {
        // The size is set explicitly, so a body with zero bytes inside goes out whole. libcurl
        // reads the body from the request's memory while it performs.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body->size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
        // A body with another method, such as PUT, is sent as a POST-style upload under that
        // method's name.
        if (request.method != "POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (request.method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(0));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        if (request.method != "GET")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    // libcurl sends a request once more when a kept connection turns out closed. That is harmless
    // for reads only: anything else goes out on a connection of its own and is never repeated.
    if (request.method != "GET" && request.method != "HEAD")
        curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
}

std::string seconds(std::chrono::milliseconds d) {
    // Rounds up to whole seconds: 1500 ms gives "2 s".
    return std::to_string((d.count() + 999) / 1000) + " s";
}

Error failure(CURLcode code, const Transfer& t, bool deadlineFirst, const char* detail) {
    using Kind = Error::Kind;
    const int status = t.response.status;
    // Cancellation and size are checked before the libcurl code, because the abort they caused
    // shows only as a generic error code.
    if (t.cancelled) return {Kind::cancelled, 0, "the request was cancelled"};
    if (t.tooLarge)
        return {Kind::tooLarge, status,
                "the answer is larger than " + std::to_string(t.request.maxBody) + " bytes"};
    // A libcurl timeout counts as the caller's deadline when that was the shorter bound; otherwise
    // it is the request's own limit.
    if (code == CURLE_OPERATION_TIMEDOUT)
        return deadlineFirst
                   ? Error{Kind::deadline, 0, "the deadline passed before the answer came"}
                   : Error{Kind::timeLimit, 0, "no answer within " + seconds(t.request.timeLimit)};
    // The error buffer, when libcurl filled it, says more than the code's generic text.
    return {Kind::failed, status, *detail ? detail : curl_easy_strerror(code)};
}

// The time the request may take: its own limit or what is left before the caller's deadline.
struct Budget {
    std::chrono::milliseconds limit;
    bool deadlineFirst;
};

std::expected<Budget, Error> budgetOf(const Context& context, const Request& request) {
    using namespace std::chrono;
    if (context.cancelled())
        return std::unexpected(Error{Error::Kind::cancelled, 0, "the request was cancelled"});
    if (context.deadline() == Clock::time_point::max()) return Budget{request.timeLimit, false};
    const auto left = duration_cast<milliseconds>(context.deadline() - Clock::now());
    if (left <= milliseconds(0))
        return std::unexpected(
            Error{Error::Kind::deadline, 0, "the deadline passed before the request"});
    // With 30 s left against a 180 s limit, the budget is 30 s and marked deadlineFirst, so its
    // timeout is reported as the deadline.
    return left < request.timeLimit ? Budget{left, true} : Budget{request.timeLimit, false};
}

void configure(CURL* curl, Transfer& t, curl_slist* headers, std::chrono::milliseconds limit,
               const char* noProxy, char* detail) {
    curl_easy_setopt(curl, CURLOPT_URL, t.request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Requests carry keys in their headers; a redirect would take them to whoever it names.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOPROXY, noProxy);
    // No signals are used for timeouts, which libcurl needs when handles run on many threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // An empty string accepts every encoding libcurl supports and decodes the answer, so the body
    // limits apply to decoded bytes.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "PraluneVezed/" PRALUNE_VERSION);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // A budget under 1 ms is raised to 1, since 0 would mean no timeout at all.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(std::max<long>(1, long(limit.count()))));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    // Progress reports must be on for the cancel callback to run.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    setMethodAndBody(curl, t.request);
}

}  // namespace

Client::Client() : pool_(std::make_unique<Pool>()) {
    // libcurl's global setup runs once per process, however many clients are made.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Client::~Client() {
    for (CURL* curl : pool_->idle) curl_easy_cleanup(curl);
}

std::expected<Response, Error> Client::send(const Context& context, const Request& request) {
    auto budget = budgetOf(context, request);
    if (!budget) return std::unexpected(budget.error());
    auto headers = headerList(request);
    if (!headers) return std::unexpected(headers.error());
    CURL* curl = pool_->take();
    if (!curl) {
        curl_slist_free_all(*headers);
        return std::unexpected(Error{Error::Kind::failed, 0, "the HTTP client could not start"});
    }

    // The callbacks hold pointers to t on this stack frame, so it must outlive curl_easy_perform.
    Transfer t{context, request, {}};
    char detail[CURL_ERROR_SIZE] = "";
    const std::string noProxy = noProxyList();
    configure(curl, t, *headers, budget->limit, noProxy.c_str(), detail);
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    // Read even on failure, so that an error can carry the status of an answer whose body was cut
    // off.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    t.response.status = int(status);
    // give() resets the handle, so it no longer points at the header list when that list is freed
    // next.
    pool_->give(curl);
    curl_slist_free_all(*headers);

    // Any status counts as an answer here: a 404 with its body comes back as a Response.
    if (code != CURLE_OK) return std::unexpected(failure(code, t, budget->deadlineFirst, detail));
    return std::move(t.response);
}

Client& sharedClient() {
    static Client client;
    return client;
}

}  // namespace util::http
