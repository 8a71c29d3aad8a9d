#pragma once
// HTTP/1.1 messages as the local API server reads and writes them: the request head, chunked
// bodies, percent-escapes and the answer's head. Pure text work, no sockets.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace http {

struct Header {
    std::string name;
    std::string value;
};
using Headers = std::vector<Header>;

struct Request {
    std::string method;
    std::string target;  // as sent: path and query, still escaped
    std::string path;    // the target up to "?"
    std::string query;   // after "?", still escaped
    int minorVersion = 1;
    Headers headers;
    std::string body;
    // Values of the route's wild segments, unescaped and checked, in pattern order; a rest-of-path
    // wild card gives the rest. Set by the router.
    std::vector<std::string> params;

    const std::string& param(std::size_t i) const { return params.at(i); }

    // Header names compare without regard to ASCII case.
    std::optional<std::string_view> header(std::string_view name) const;
    std::vector<std::string_view> headerValues(std::string_view name) const;
    // The first value of that query parameter, unescaped; nullopt when absent or badly escaped.
    std::optional<std::string> queryValue(std::string_view name) const;
};

struct Response {
    int status = 200;
    Headers headers;
    std::string body;

    std::optional<std::string_view> header(std::string_view name) const;
    // Replaces every earlier header of that name.
    void setHeader(std::string_view name, std::string value);
    void setContent(std::string content, std::string_view type);
};

// Just past the blank line that ends the head at the start of buffer; nullopt while it has not
// all arrived. Empty lines before the request line are skipped, as a client may send one after a
// body.
std::optional<std::size_t> headEnd(std::string_view buffer);
// The request line and header fields; nullopt for anything malformed. Only origin-form targets
// ("/...") and HTTP/1.0 and 1.1 are taken.
std::optional<Request> parseHead(std::string_view head);

// "%xx" escapes decoded; nullopt for a broken escape. With plusIsSpace "+" reads as a blank, as in
// query strings.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace = false);

// Status line and header fields of the answer, with Content-Length and Connection added.
std::string responseHead(const Response& response, bool keepAlive);
// Whether the status may carry a body at all.
bool statusHasBody(int status);

// Decodes a chunked body as its bytes arrive, holding it to a limit.
class ChunkedDecoder {
  public:
    enum class State { more, done, malformed, tooLarge };

    explicit ChunkedDecoder(std::size_t limit) : limit_(limit) {}
    // Takes what it can from the front of input, which keeps the bytes after the body.
    State feed(std::string& input);
    std::string& body() { return body_; }

  private:
    enum class Phase { size, data, dataEnd, trailer };
    State step(std::string_view input, std::size_t& pos);

    std::size_t limit_;
    Phase phase_ = Phase::size;
    std::size_t remaining_ = 0;
    std::size_t trailerBytes_ = 0;
    std::string body_;
};

}  // namespace http
