#pragma once
// JSON as this program reads and writes it.
// Writing: compact, object members in insertion order (records in field order, maps sorted by
// byte order), and "<", ">", "&", U+2028 and U+2029 escaped so that the text is safe inside HTML.
// Reading: member names match exactly first, then without regard to ASCII case; an absent or null
// member leaves its target untouched so that callers can tell it from an empty one; a value of the
// wrong type makes the whole read fail.
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace util::json {

using Value = nlohmann::ordered_json;

// Far above any record or request of this program; a text beyond them is refused as malformed.
inline constexpr std::size_t maxDepth = 64;
inline constexpr std::size_t maxMembers = 10'000;

std::string encode(const Value& v);
// nullopt for anything that is not exactly one JSON value (trailing bytes and invalid UTF-8 too),
// and for values nested deeper than maxDepth or objects of more than maxMembers members.
std::optional<Value> parse(std::string_view text);

const Value* member(const Value& object, std::string_view name);

bool read(const Value& v, std::string& out);
bool read(const Value& v, bool& out);
bool read(const Value& v, std::int64_t& out);

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool> &&
         !std::is_same_v<T, std::int64_t>) bool read(const Value& v, T& out) {
    std::int64_t wide = 0;
    if (v.is_null()) return true;
    if (!read(v, wide) || wide < std::numeric_limits<T>::min() ||
        wide > std::numeric_limits<T>::max())
        return false;
    out = static_cast<T>(wide);
    return true;
}

template <class T>
bool read(const Value& v, std::optional<T>& out) {
    if (v.is_null()) {
        out.reset();
        return true;
    }
    T value{};
    if (!read(v, value)) return false;
    out = std::move(value);
    return true;
}

template <class T>
bool read(const Value& v, std::vector<T>& out) {
    if (v.is_null()) return true;
    if (!v.is_array()) return false;
    std::vector<T> values(v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        if (!read(v[i], values[i])) return false;
    out = std::move(values);
    return true;
}

template <class T>
bool read(const Value& v, std::map<std::string, T>& out) {
    if (v.is_null()) return true;
    if (!v.is_object()) return false;
    std::map<std::string, T> values;
    for (const auto& [key, item] : v.items())
        if (!read(item, values[key])) return false;
    out = std::move(values);
    return true;
}

// Reads member `name` of an object into out; absent and null members leave out untouched.
template <class T>
bool field(const Value& object, std::string_view name, T& out) {
    const Value* v = member(object, name);
    return v == nullptr || read(*v, out);
}

// Builds an object member by member in the order given: no key search, no copies of members.
class Object {
  public:
    Object& add(std::string_view key, Value value) {
        value_.get_ref<Value::object_t&>().emplace_back(std::string(key), std::move(value));
        return *this;
    }
    Value take() { return std::move(value_); }

  private:
    Value value_ = Value::object();
};

inline Value toJSON(const std::string& s) {
    return s;
}
inline Value toJSON(std::int64_t n) {
    return n;
}
inline Value toJSON(int n) {
    return n;
}

template <class T>
Value toJSON(const std::vector<T>& values) {
    Value a = Value::array();
    a.get_ref<Value::array_t&>().reserve(values.size());
    for (const auto& v : values) a.push_back(toJSON(v));
    return a;
}

template <class T>
Value toJSON(const std::map<std::string, T>& values) {
    Object o;
    for (const auto& [key, v] : values) o.add(key, toJSON(v));
    return o.take();
}

}  // namespace util::json
