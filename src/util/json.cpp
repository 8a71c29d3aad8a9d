/*
 * Writes values as compact JSON escaped for HTML, and reads text through a SAX builder that
 * enforces the depth and member limits as it goes. encode walks the value recursively with
 * appendValue, which sends every string and key through appendEscaped. parse feeds the text to
 * nlohmann's SAX parser with a Builder, whose stack of open containers receives each value; any
 * refusal fails the parse. member and the read overloads then pull typed fields from a parsed
 * value, a null counting as success that leaves the target alone.
 */
#include "util/json.h"

#include <unordered_map>

#include "util/text.h"

namespace util::json {

namespace {

// Bytes that need no escape stay in place and are later copied in one append; run marks the first
// byte not yet copied, and each escape first flushes up to its own start.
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
        // U+FFFD after a one-byte advance marks an invalid byte; a real U+FFFD in the text takes
        // three bytes and is kept.
        const bool invalid = c == 0xFFFD && i - start == 1;
        // Valid non-ASCII characters pass raw except U+2028 and U+2029; what reaches the switch is
        // an ASCII special, a control, one of those two separators, or an invalid byte.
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

// Objects come out in stored order; binary and discarded values, which JSON text cannot hold, are
// written as null.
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

// Builds the value as the parser reads it. Nesting and object sizes are held to their limits before
// they cost anything, and a member goes in without the ordered map's linear search for its key, so
// a hostile text costs time in proportion to its length. A repeated key keeps its first place and
// takes the last value, as the ordered map does.
class Builder final : public nlohmann::json_sax<Value> {
  public:
    Value take() { return std::move(root_); }

    bool null() override { return put(Value()); }
    bool boolean(bool b) override { return put(b); }
    bool number_integer(number_integer_t n) override { return put(n); }
    bool number_unsigned(number_unsigned_t n) override { return put(n); }
    bool number_float(number_float_t x, const string_t&) override { return put(x); }
    bool string(string_t& s) override { return put(std::move(s)); }
    bool binary(binary_t&) override { return false; }
    bool start_object(std::size_t) override { return open(Value::object()); }
    bool start_array(std::size_t) override { return open(Value::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& k) override {
        stack_.back().key = std::move(k);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    // The members as the list they are, without the map's search by key.
    using Members = Value::object_t::Container;
    // Below this many members a key is found by looking through them all.
    static constexpr std::size_t indexFrom = 16;

    struct Open {
        Value* value;
        std::string key;  // of the member whose value comes next
        std::unordered_map<std::string, std::size_t> index;
    };

    // Puts a finished value where the top of the stack says and returns its address, or nullptr
    // when an object is full. The address stays valid while that value is open, because its parent
    // takes no new element until it closes.
    Value* place(Value v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return &root_;
        }
        Open& top = stack_.back();
        if (top.value->is_array()) {
            auto& elements = top.value->get_ref<Value::array_t&>();
            elements.push_back(std::move(v));
            return &elements.back();
        }
        Members& members = top.value->get_ref<Value::object_t&>();
        if (const auto at = find(top, members)) {
            members[*at].second = std::move(v);
            return &members[*at].second;
        }
        // Only new keys count against maxMembers; refusing here makes the SAX callback return
        // false and fails the whole parse.
        if (members.size() >= maxMembers) return nullptr;
        // The index is built when the 16th member arrives, from the 15 already there, and is then
        // kept up to date for every new key.
        if (!top.index.empty() || members.size() + 1 == indexFrom) {
            if (top.index.empty())
                for (std::size_t i = 0; i < members.size(); ++i) top.index[members[i].first] = i;
            top.index[top.key] = members.size();
        }
        members.emplace_back(std::move(top.key), std::move(v));
        return &members.back().second;
    }

    // Looks up the pending key by hash once an index exists, otherwise by scanning; once built,
    // the index is never empty.
    static std::optional<std::size_t> find(const Open& top, const Members& members) {
        if (!top.index.empty()) {
            const auto it = top.index.find(top.key);
            if (it == top.index.end()) return std::nullopt;
            return it->second;
        }
        for (std::size_t i = 0; i < members.size(); ++i)
            if (members[i].first == top.key) return i;
        return std::nullopt;
    }

    bool put(Value v) { return place(std::move(v)) != nullptr; }

    // Depth is checked before placing, so at most maxDepth containers are open at once; the new
    // container is pushed with no pending key and no index.
    bool open(Value container) {
        if (stack_.size() >= maxDepth) return false;
        Value* placed = place(std::move(container));
        if (placed == nullptr) return false;
        stack_.push_back({placed, {}, {}});
        return true;
    }

    bool close() {
        stack_.pop_back();
        return true;
    }

    Value root_;
    std::vector<Open> stack_;
};

}  // namespace

std::string encode(const Value& v) {
    std::string out;
    appendValue(out, v);
    return out;
}

std::optional<Value> parse(std::string_view text) {
    Builder builder;
    if (!Value::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
    return builder.take();
}

// An exact match wins; otherwise the first member in stored order that equals name under ASCII
// case folding is taken, by linear scan.
const Value* member(const Value& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    if (auto it = object.find(name); it != object.end()) return &*it;
    for (const auto& [key, item] : object.items())
        if (equalFoldASCII(key, name)) return &item;
    return nullptr;
}

// Each read leaves out untouched both on null and on a type mismatch, returning false only for the
// mismatch.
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
    // The parser stores non-negative integers as unsigned, so both kinds are accepted;
    // 9223372036854775808 is unsigned and above int64's maximum, so it fails.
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
