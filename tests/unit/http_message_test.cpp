/*
 * Tests the HTTP parsing and formatting helpers on fixed inputs, with no sockets: finding and
 * parsing a request head, percent decoding, writing a response head, decoding chunked bodies, the
 * fixed date form and media types by file name. Each test walks a table of inputs and expected
 * results, so a new case is one more row.
 */
#include "http/message.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "http/dates.h"
#include "http/files.h"

namespace {

using http::ChunkedDecoder;

}  // namespace

// The result is the offset just past the blank line: 27 for the first case, 14 + 2 + 7 + 2 + 2
// bytes; bare line feeds count, and leading blank lines are skipped.
TEST(HttpHead, FindsTheEndOfTheHeadOnlyOnceItHasArrived) {
    const struct {
        std::string buffer;
        std::optional<std::size_t> end;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\nbody", 27},
        {"GET / HTTP/1.1\nHost: a\n\n", 24},
        {"\r\n\r\nGET / HTTP/1.1\r\n\r\n", 22},  // blank lines before the request line
        {"GET / HTTP/1.1\r\nHost: a\r\n", std::nullopt},
        {"GET / HTTP/1.1\r\nHost: a\r\n\r", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(http::headEnd(c.buffer), c.end) << c.buffer;
}

// Path and query are kept as sent; queryValue decodes, turning %41 into A and + into a space.
// Repeated fields keep their order, values lose surrounding blanks, and an empty value is an empty
// string, not absent.
TEST(HttpHead, ParsesTheRequestLineAndFields) {
    const auto request = http::parseHead(
        "POST /api/sites/ab%2Fc?t=1&x=%41+b HTTP/1.1\r\nHost: 127.0.0.1:80\r\nCookie:  a=1 \r\n"
        "cookie: b=2\r\nX-Empty:\r\n\r\n");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "POST");
    EXPECT_EQ(request->path, "/api/sites/ab%2Fc");
    EXPECT_EQ(request->query, "t=1&x=%41+b");
    EXPECT_EQ(request->minorVersion, 1);
    EXPECT_EQ(request->header("HOST"), "127.0.0.1:80");
    EXPECT_EQ(request->headerValues("Cookie"), (std::vector<std::string_view>{"a=1", "b=2"}));
    EXPECT_EQ(request->header("X-Empty"), "");
    EXPECT_EQ(request->header("Absent"), std::nullopt);
    EXPECT_EQ(request->queryValue("x"), "A b");
    EXPECT_EQ(request->queryValue("t"), "1");
    EXPECT_EQ(request->queryValue("y"), std::nullopt);
    EXPECT_EQ(http::parseHead("GET / HTTP/1.0\r\n\r\n")->minorVersion, 0);
}

// Each row breaks one rule of the request line or of a field line, and parseHead gives an empty
// result for all of them.
TEST(HttpHead, RefusesMalformedHeads) {
    for (const char* head : {
             "GET / HTTP/1.1\r\n",                         // no blank line
             "GET /\r\n\r\n",                              // no version
             "GET / HTTP/2.0\r\n\r\n",                     // another version
             "GET http://a/ HTTP/1.1\r\n\r\n",             // not a path
             "GET  / HTTP/1.1\r\n\r\n",                    // two blanks
             "G(T / HTTP/1.1\r\n\r\n",                     // not a method token
             "GET /a\x01 HTTP/1.1\r\n\r\n",                // control character in the target
             "GET / HTTP/1.1\r\nNo colon\r\n\r\n",         // not a field
             "GET / HTTP/1.1\r\nA: 1\r\n folded\r\n\r\n",  // continued field line
             "GET / HTTP/1.1\r\nBad Name: 1\r\n\r\n",
             "GET / HTTP/1.1\r\nA: x\x01y\r\n\r\n",
         })
        EXPECT_FALSE(http::parseHead(head)) << head;
}

TEST(HttpHead, DecodesPercentEscapes) {
    // Escapes decode to raw bytes, a zero byte included, hence the explicit length of 7.
    EXPECT_EQ(http::percentDecode("a%2Fb%00%e2%80%8f"), std::string("a/b\0\xe2\x80\x8f", 7));
    // A plus stays a plus unless the second argument asks for form decoding.
    EXPECT_EQ(http::percentDecode("a+b"), "a+b");
    EXPECT_EQ(http::percentDecode("a+b", true), "a b");
    for (const char* bad : {"%", "%4", "%zz", "a%g0"})
        EXPECT_FALSE(http::percentDecode(bad)) << bad;
}

// setHeader replaces a field whatever its case and keeps the new name's spelling; a value with a
// line break is left out of the head altogether.
TEST(HttpAnswer, HeadCarriesLengthAndConnectionAndNoBrokenField) {
    http::Response response;
    response.status = 404;
    response.setContent("missing", "text/plain");
    response.setHeader("content-type", "text/html");  // replaces, whatever the case
    response.setHeader("X-Injected", "a\r\nSet-Cookie: x=1");
    EXPECT_EQ(http::responseHead(response, true),
              "HTTP/1.1 404 Not Found\r\ncontent-type: text/html\r\nContent-Length: 7\r\n"
              "Connection: keep-alive\r\n\r\n");
    // A 304 head carries no Content-Length, and the flag switches keep-alive to close.
    response.status = 304;
    EXPECT_EQ(http::responseHead(response, false),
              "HTTP/1.1 304 Not Modified\r\ncontent-type: text/html\r\nConnection: close\r\n\r\n");
}

// Chunk sizes are hex: 4, 5 and E, that is 14 bytes for the third chunk; an extension, a blank
// after a size and a trailer field are all accepted.
TEST(Chunked, DecodesBodiesThatArriveInAnyPieces) {
    const std::string wire =
        "4;ext=1\r\nWiki\r\n5 \r\npedia\r\nE\r\n in\r\n\r\nchunks.\r\n0\r\nX: 1\r\n\r\nNEXT";
    for (std::size_t piece : {wire.size(), std::size_t{1}, std::size_t{3}, std::size_t{7}}) {
        ChunkedDecoder decoder(100);
        std::string input;
        auto state = ChunkedDecoder::State::more;
        for (std::size_t at = 0; at < wire.size() && state == ChunkedDecoder::State::more;
             at += piece) {
            input += wire.substr(at, piece);
            // feed takes input by reference and removes what it consumed, so the next piece is
            // appended to the leftover; after done only the bytes that follow remain.
            state = decoder.feed(input);
        }
        EXPECT_EQ(state, ChunkedDecoder::State::done) << piece;
        EXPECT_EQ(decoder.body(), "Wikipedia in\r\n\r\nchunks.") << piece;
        EXPECT_TRUE(std::string("NEXT").starts_with(input)) << piece;  // what follows is kept
    }
}

// A limit of 5 passes a 5-byte body but refuses a sixth byte, even when a single chunk only
// announces it; a size line or trailer too long, a non-hex size or data without its line end is
// malformed, while a chunk cut short just waits for more.
TEST(Chunked, HoldsTheLimitAndRefusesBrokenFraming) {
    const struct {
        std::string wire;
        std::size_t limit;
        ChunkedDecoder::State state;
    } cases[] = {
        {"5\r\nhello\r\n0\r\n\r\n", 5, ChunkedDecoder::State::done},
        {"5\r\nhello\r\n1\r\n!\r\n0\r\n\r\n", 5, ChunkedDecoder::State::tooLarge},
        {"6\r\nhello!", 5, ChunkedDecoder::State::tooLarge},
        {"FFFFFFFFFFFFFFF\r\n", 1 << 20, ChunkedDecoder::State::tooLarge},
        {"FFFFFFFFFFFFFFFF\r\n", 1 << 20, ChunkedDecoder::State::malformed},
        {"x\r\n", 10, ChunkedDecoder::State::malformed},
        {"\r\n", 10, ChunkedDecoder::State::malformed},
        {"2\r\nabX\r\n", 10, ChunkedDecoder::State::malformed},
        {"1\r\na" + std::string(3, 'b'), 10, ChunkedDecoder::State::malformed},
        {std::string(2000, '1'), 1 << 20, ChunkedDecoder::State::malformed},
        {"0\r\n" + std::string(9000, 'x'), 10, ChunkedDecoder::State::malformed},
        {"2\r\nab", 10, ChunkedDecoder::State::more},
    };
    for (const auto& c : cases) {
        ChunkedDecoder decoder(c.limit);
        std::string input = c.wire;
        EXPECT_EQ(decoder.feed(input), c.state) << c.wire.substr(0, 40);
    }
}

// The fixed form round-trips, a leap day parses and the zero time prints as the epoch; a
// lower-case or other zone, the two older date forms, an impossible day, hour 24 and a trailing
// blank are all refused.
TEST(HttpDates, WrittenAndReadInTheFixedForm) {
    using namespace std::chrono;
    const http::Seconds t{seconds(784'111'777)};
    EXPECT_EQ(http::httpDate(t), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(http::httpDate(http::Seconds{}), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(http::parseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT"), t);
    EXPECT_EQ(
        http::parseHttpDate("Thu, 29 Feb 2024 23:59:59 GMT"),
        http::Seconds{sys_days{2024y / February / 29} + hours(23) + minutes(59) + seconds(59)});
    for (const http::Seconds s :
         {http::Seconds{seconds(1'700'000'000)}, http::Seconds{seconds(951'782'400)}})
        EXPECT_EQ(http::parseHttpDate(http::httpDate(s)), s);
    for (const char* bad : {"", "Sun, 06 Nov 1994 08:49:37 UTC", "Sun, 06 Nov 1994 08:49:37 gmt",
                            "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994",
                            "Xyz, 06 Nov 1994 08:49:37 GMT", "Sun, 06 Nox 1994 08:49:37 GMT",
                            "Fri, 30 Feb 2024 00:00:00 GMT", "Sun, 06 Nov 1994 24:00:00 GMT",
                            "Sun, 6 Nov 1994 08:49:37 GMT ", "Sun, 06 Nov 1994 08:49:3x GMT"})
        EXPECT_EQ(http::parseHttpDate(bad), std::nullopt) << bad;
}

// Types follow the extension, with _headers matched only as a whole name; anything unknown is
// application/octet-stream, and contentType adds a charset to text/html but not to image/png.
TEST(ContentTypes, OneTableForPublishedFilesAndLocalAnswers) {
    const struct {
        const char* name;
        const char* media;
    } cases[] = {
        {"/p/bag00001/index.html", "text/html"},
        {"/assets/store-210classic.css", "text/css"},
        {"/assets/store-210classic.js", "text/javascript"},
        {"/_headers", "text/plain"},
        {"/images/abcdefghij.jpg", "image/jpeg"},
        {"abcdefghij.webp", "image/webp"},
        {"src/ui/fonts/plex-arabic-400.woff2", "font/woff2"},
        {"data.json", "application/json"},
        {"/x_headers.bin", "application/octet-stream"},
        {"README", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(http::mediaType(c.name), c.media) << c.name;
    EXPECT_EQ(http::contentType("index.html"), "text/html; charset=utf-8");
    EXPECT_EQ(http::contentType("a.png"), "image/png");
}
