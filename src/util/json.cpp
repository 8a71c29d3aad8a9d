#include "util/json.h"

#include "util/text.h"

namespace util::json {

namespace {

void appendEscaped(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    // Runs of bytes that need no escape are copied whole; only the rest is looked at closely.
    std::size_t run = 0;
    auto flush = [&](std::size_t upTo) { out.append(s.data() + run, upTo - run); };
    for (std::size_t i = 0; i < s.size();) {
        const auto byte = static_cast<unsigned char>(s[i]);
        const bool plain = byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\' &&
                           byte != '<' && byte != '>' && byte != '&';
        if (plain) {
            ++i;
            continue;
        }
        // Two-byte characters (Arabic, accented Latin) are the common case of stored texts.
        if (byte >= 0xC2 && byte <= 0xDF && i + 1 < s.size() &&
            (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
            i += 2;
            continue;
        }
        const std::size_t start = i;
        const char32_t c = nextCodePoint(s, i);
        const bool invalid = c == 0xFFFD && i - start == 1;
        if (c >= 0x80 && c != 0x2028 && c != 0x2029 && !invalid) continue;
        flush(start);
        run = i;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (invalid) {
                    out += "\xEF\xBF\xBD";
                } else {
                    out += "\\u";
                    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
                }
        }
    }
    flush(s.size());
    out += '"';
}

void appendValue(std::string& out, const Value& v) {
    switch (v.type()) {
        case Value::value_t::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, item] : v.items()) {
                if (!first) out += ',';
                first = false;
                appendEscaped(out, key);
                out += ':';
                appendValue(out, item);
            }
            out += '}';
            break;
        }
        case Value::value_t::array: {
            out += '[';
            for (std::size_t i = 0; i < v.size(); ++i) {
                if (i > 0) out += ',';
                appendValue(out, v[i]);
            }
            out += ']';
            break;
        }
        case Value::value_t::string:
            appendEscaped(out, v.get_ref<const std::string&>());
            break;
        case Value::value_t::binary:
        case Value::value_t::discarded:
            out += "null";
            break;
        default:
            out += v.dump();  // null, booleans and numbers
    }
}

}  // namespace

std::string encode(const Value& v) {
    std::string out;
    appendValue(out, v);
    return out;
}

std::optional<Value> parse(std::string_view text) {
    Value v = Value::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (v.is_discarded()) return std::nullopt;
    return v;
}

const Value* member(const Value& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    if (auto it = object.find(name); it != object.end()) return &*it;
    for (const auto& [key, item] : object.items())
        if (equalFoldASCII(key, name)) return &item;
    return nullptr;
}

bool read(const Value& v, std::string& out) {
    if (v.is_null()) return true;
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
}

bool read(const Value& v, bool& out) {
    if (v.is_null()) return true;
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
    return true;
}

bool read(const Value& v, std::int64_t& out) {
    if (v.is_null()) return true;
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        out = v.get<std::int64_t>();
        return true;
    }
    if (v.is_number_unsigned() &&
        v.get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max()) {
        out = static_cast<std::int64_t>(v.get<std::uint64_t>());
        return true;
    }
    return false;
}

}  // namespace util::json
