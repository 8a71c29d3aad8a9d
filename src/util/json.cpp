#include "util/json.h"

#include "util/text.h"

namespace util::json {

namespace {

void appendEscaped(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    auto unicodeEscape = [&](unsigned c) {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += hex[(c >> shift) & 0xF];
    };
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t start = i;
        const char32_t c = nextCodePoint(s, i);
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
            case '<':
            case '>':
            case '&':
            case 0x2028:
            case 0x2029:
                unicodeEscape(c);
                break;
            default:
                if (c < 0x20)
                    unicodeEscape(c);
                else if (c == 0xFFFD && i - start == 1)
                    out += "\xEF\xBF\xBD";  // an invalid byte
                else
                    out.append(s.substr(start, i - start));
        }
    }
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
