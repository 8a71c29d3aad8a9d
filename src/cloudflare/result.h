#pragma once
// Reading the result of a call into a record: a result of another shape is a plain error whose
// technical text cfReason wraps in its Arabic sentence.
#include <fmt/core.h>

#include <expected>
#include <string_view>

#include "cloudflare/errors.h"
#include "util/json.h"

namespace cloudflare {

// T's own read() is found next to T.
template <class T>
std::expected<T, Error> decoded(std::expected<util::json::Value, Error> result,
                                std::string_view what) {
    if (!result) return std::unexpected(std::move(result.error()));
    T target{};
    using util::json::read;
    if (!read(*result, target))
        return std::unexpected(fmt::format("the {} in the answer was not understood", what));
    return target;
}

}  // namespace cloudflare
