#pragma once
// Time as the records keep it, and the computer's local time for what people read.
#include <chrono>
#include <cstdint>
#include <ctime>

namespace util {

// Milliseconds since 1970-01-01 UTC; every time in the records uses this unit, 0 meaning never.
inline std::int64_t now() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The moment in the computer's time zone; safe from any thread.
std::tm localTime(std::time_t t);

}  // namespace util
