// What a client can send the local API before any handler runs: the request head and a chunked
// body. Nothing may crash, and a body is never longer than its limit.
#include <cstddef>
#include <cstdint>
#include <string>

#include "http/message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto end = http::headEnd(input);
    if (!end) return 0;
    if (const auto request = http::parseHead(std::string_view(input).substr(0, *end))) {
        (void)request->queryValue("t");
        (void)http::percentDecode(request->path);
    }
    constexpr std::size_t limit = 4096;
    http::ChunkedDecoder decoder(limit);
    std::string rest = input.substr(*end);
    // Fed in two pieces, as bodies arrive.
    std::string second = rest.substr(rest.size() / 2);
    rest.resize(rest.size() / 2);
    if (decoder.feed(rest) == http::ChunkedDecoder::State::more) {
        rest += second;
        decoder.feed(rest);
    }
    if (decoder.body().size() > limit) __builtin_trap();
    return 0;
}
