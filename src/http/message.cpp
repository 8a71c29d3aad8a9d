/*
 * Reads and writes HTTP/1.1 text without touching sockets. headEnd finds where a head stops in
 * received bytes, parseHead turns it into a Request with the path and query split off, and
 * queryValue and percentDecode unescape values on demand. ChunkedDecoder is fed bytes repeatedly
 * and keeps its phase, the bytes left in the current chunk, the trailer size and the body between
 * calls, so a body may arrive in any pieces. responseHead builds the answer's head, leaving out
 * any field that would not stay one line.
 */
#include "http/message.h"

#include <algorithm>

#include "util/http_status.h"
#include "util/text.h"

namespace http {

namespace {

// Longest chunk-size line and largest trailer section a chunked body may carry.
constexpr std::size_t maxChunkLine = 1024;
constexpr std::size_t maxTrailerBytes = 8192;

// The visible characters HTTP allows in a method or field name, so a blank, colon, quote or slash
// ends a token.
bool isTokenChar(char c) {
    constexpr std::string_view marks = "!#$%&'*+-.^_`|~";
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           marks.find(c) != std::string_view::npos;
}

// An empty string is never a token, so a line starting with ':' or a request line starting with a
// blank fails.
bool isToken(std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, isTokenChar);
}

// Field values may hold any byte but the control characters other than the tab.
bool isFieldValue(std::string_view s) {
    return std::ranges::none_of(s, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // CR and LF are refused here, which keeps a value from splitting into a second field;
        // bytes from 0x80 up pass.
        return (byte < 0x20 && c != '\t') || byte == 0x7F;
    });
}

bool isTargetChar(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Only visible ASCII: a blank, a control byte or raw UTF-8 makes the target invalid, so such
    // bytes must arrive percent-escaped.
    return byte > 0x20 && byte < 0x7F;
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The line at pos without its line break, advancing pos past it; nullopt when no break follows.
std::optional<std::string_view> takeLine(std::string_view text, std::size_t& pos) {
    const auto end = text.find('\n', pos);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view line = text.substr(pos, end - pos);
    // A bare LF ends a line as well as CRLF: "Host: x\r\n" and "Host: x\n" both give "Host: x".
    if (line.ends_with('\r')) line.remove_suffix(1);
    pos = end + 1;
    return line;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The first field of that name wins, compared without regard to ASCII case.
std::optional<std::string_view> firstHeader(const Headers& headers, std::string_view name) {
    for (const auto& h : headers)
        if (util::equalFoldASCII(h.name, name)) return h.value;
    return std::nullopt;
}

bool parseRequestLine(std::string_view line, Request& request) {
    const auto first = line.find(' ');
    // With no blank at all, first is npos and first + 1 wraps to 0, but second is then npos too,
    // so the check below catches both.
    const auto second = line.find(' ', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) return false;
    const std::string_view method = line.substr(0, first);
    // "GET /a?b=1 HTTP/1.1" gives method "GET", target "/a?b=1" and version "HTTP/1.1"; with a
    // third blank, as in "GET / x HTTP/1.1", the version becomes "x HTTP/1.1" and is refused.
    const std::string_view target = line.substr(first + 1, second - first - 1);
    const std::string_view version = line.substr(second + 1);
    // Asterisk and absolute-form targets fail the leading '/' test.
    if (!isToken(method) || !target.starts_with('/') || !std::ranges::all_of(target, isTargetChar))
        return false;
    if (version == "HTTP/1.1")
        request.minorVersion = 1;
    else if (version == "HTTP/1.0")
        request.minorVersion = 0;
    else
        return false;
    request.method = method;
    request.target = target;
    const auto question = target.find('?');
    // For "/a?b=1" path is "/a" and query "b=1"; both stay escaped.
    request.path = target.substr(0, question);
    if (question != std::string_view::npos) request.query = target.substr(question + 1);
    return true;
}

}  // namespace

std::optional<std::string_view> Request::header(std::string_view name) const {
    return firstHeader(headers, name);
}

// Every value of that name in the order received, which lets the guard count Host fields and read
// each Cookie field.
std::vector<std::string_view> Request::headerValues(std::string_view name) const {
    std::vector<std::string_view> values;
    for (const auto& h : headers)
        if (util::equalFoldASCII(h.name, name)) values.push_back(h.value);
    return values;
}

// For query "a=1&t=x%20y" and name "t" the pairs are taken in turn, and the second gives "x y".
std::optional<std::string> Request::queryValue(std::string_view name) const {
    std::string_view rest = query;
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        const auto eq = pair.find('=');
        // Names are decoded before comparing, so "%74" matches "t"; a name that fails to decode
        // compares unequal and is skipped.
        if (percentDecode(pair.substr(0, eq), true) != name) continue;
        // The first matching pair settles it: a badly escaped value gives nullopt even if a later
        // pair of that name is well formed, and "t" with no '=' gives an empty string.
        return percentDecode(eq == std::string_view::npos ? "" : pair.substr(eq + 1), true);
    }
    return std::nullopt;
}

std::optional<std::string_view> Response::header(std::string_view name) const {
    return firstHeader(headers, name);
}

void Response::setHeader(std::string_view name, std::string value) {
    // Every earlier field of the name goes first, so the new one ends last and is the only one of
    // that name.
    std::erase_if(headers, [&](const Header& h) { return util::equalFoldASCII(h.name, name); });
    headers.push_back({std::string(name), std::move(value)});
}

void Response::setContent(std::string content, std::string_view type) {
    body = std::move(content);
    setHeader("Content-Type", std::string(type));
}

std::optional<std::size_t> headEnd(std::string_view buffer) {
    std::size_t start = 0;
    while (start < buffer.size() && (buffer[start] == '\r' || buffer[start] == '\n')) ++start;
    // Each '\n' found is checked for a following "\n" or "\r\n", the empty line that ends the
    // head; "GET / HTTP/1.1\r\n\r\n" returns 18, its whole length.
    for (std::size_t pos = start; (pos = buffer.find('\n', pos)) != std::string_view::npos;) {
        ++pos;
        if (pos < buffer.size() && buffer[pos] == '\n') return pos + 1;
        if (pos + 1 < buffer.size() && buffer[pos] == '\r' && buffer[pos + 1] == '\n')
            return pos + 2;
    }
    return std::nullopt;
}

std::optional<Request> parseHead(std::string_view head) {
    std::size_t pos = 0;
    while (pos < head.size() && (head[pos] == '\r' || head[pos] == '\n')) ++pos;
    Request request;
    const auto requestLine = takeLine(head, pos);
    if (!requestLine || !parseRequestLine(*requestLine, request)) return std::nullopt;
    // Running out of lines before an empty one ends the loop and gives nullopt below.
    while (const auto line = takeLine(head, pos)) {
        if (line->empty()) return request;
        const auto colon = line->find(':');
        // A line that starts with a blank would continue the previous one: no longer allowed.
        if (colon == std::string_view::npos || !isToken(line->substr(0, colon)))
            return std::nullopt;
        // "Host:  x \t" keeps "x"; the name keeps the case it was sent in.
        const std::string_view value = trimBlanks(line->substr(colon + 1));
        if (!isFieldValue(value)) return std::nullopt;
        request.headers.push_back({std::string(line->substr(0, colon)), std::string(value)});
    }
    return std::nullopt;  // no blank line at the end
}

std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+' && plusIsSpace) {
            out += ' ';
        } else if (text[i] != '%') {
            out += text[i];
        } else {
            // A '%' needs two more bytes: "%41" gives "A", while "%4" at the end gives nullopt.
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = hexValue(text[i + 1]), low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            // "%00" gives a NUL byte and "%2F" a slash; callers check what the decoded text may
            // hold.
            out += static_cast<char>(high * 16 + low);
            i += 2;
        }
    }
    return out;
}

bool statusHasBody(int status) {
    // 1xx, 204 and 304 answers get no Content-Length in responseHead.
    return status >= 200 && status != 204 && status != 304;
}

std::string responseHead(const Response& response, bool keepAlive) {
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                       std::string(util::http::reasonPhrase(response.status)) + "\r\n";
    for (const auto& h : response.headers) {
        // A value that could end the field early never leaves the program.
        if (!isToken(h.name) || !isFieldValue(h.value)) continue;
        head += h.name + ": " + h.value + "\r\n";
    }
    if (statusHasBody(response.status))
        head += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    // The blank line after Connection ends the head; the body, if any, is sent after it.
    head += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    return head;
}

ChunkedDecoder::State ChunkedDecoder::feed(std::string& input) {
    std::size_t pos = 0;
    State state = State::more;
    // Steps run while the decoder wants more and the last step made progress, meaning it consumed
    // bytes or changed phase.
    for (bool moved = true; state == State::more && moved;) {
        const std::size_t before = pos;
        const Phase phase = phase_;
        state = step(input, pos);
        // A data step with no bytes left leaves both pos and phase unchanged, which stops the loop
        // until more input arrives.
        moved = pos != before || phase_ != phase;
    }
    // Only consumed bytes are removed, so after done the input starts with whatever followed the
    // body, such as a next request.
    input.erase(0, pos);
    return state;
}

// One phase's worth of work; leaves pos and the phase as they were when more input is needed.
ChunkedDecoder::State ChunkedDecoder::step(std::string_view input, std::size_t& pos) {
    if (phase_ == Phase::data) {
        // With 10 bytes left in the chunk and 4 received, 4 are taken, 6 remain and the phase
        // stays data.
        const std::size_t take = std::min(remaining_, input.size() - pos);
        body_.append(input.substr(pos, take));
        pos += take;
        remaining_ -= take;
        if (remaining_ == 0) phase_ = Phase::dataEnd;
        return State::more;
    }
    // Kept so the length of an unfinished line is measured from where that line starts, not from
    // the buffer's start.
    const std::size_t start = pos;
    const auto line = takeLine(input, pos);
    if (!line) {
        const std::size_t waiting = input.size() - start;
        // After a chunk's data only a lone '\r' may wait for its '\n'; a size line may wait up to
        // 1024 bytes; trailer lines count toward the trailer's total.
        const bool tooLong = phase_ == Phase::size      ? waiting > maxChunkLine
                             : phase_ == Phase::dataEnd ? waiting > 1
                                                        : trailerBytes_ + waiting > maxTrailerBytes;
        return tooLong ? State::malformed : State::more;
    }
    switch (phase_) {
        case Phase::size: {
            // Chunk extensions after ';' are ignored: "1a;x=y" gives 26.
            const std::string_view digits = trimBlanks(line->substr(0, line->find(';')));
            // At most 15 hex digits, 60 bits, so with a 64-bit size_t the sum below cannot
            // overflow.
            if (digits.empty() || digits.size() > 15 ||
                !std::ranges::all_of(digits, [](char c) { return hexValue(c) >= 0; }))
                return State::malformed;
            std::size_t size = 0;
            for (char c : digits) size = size * 16 + static_cast<std::size_t>(hexValue(c));
            // Compared with what the limit still allows rather than adding to the body's size, so
            // a huge size cannot wrap; body_ thus never grows past limit_ and the subtraction
            // never underflows.
            if (size > limit_ - body_.size()) return State::tooLarge;
            remaining_ = size;
            // A zero-size chunk ends the data and starts the trailer.
            phase_ = size == 0 ? Phase::trailer : Phase::data;
            return State::more;
        }
        case Phase::dataEnd:
            // Chunk data must be followed by an empty line; any byte there is malformed.
            if (!line->empty()) return State::malformed;
            phase_ = Phase::size;
            return State::more;
        case Phase::trailer:
            if (line->empty()) return State::done;
            // Two bytes per line are counted for its line break.
            trailerBytes_ += line->size() + 2;
            return trailerBytes_ > maxTrailerBytes ? State::malformed : State::more;
        case Phase::data:
            break;
    }
    return State::malformed;
}

}  // namespace http
