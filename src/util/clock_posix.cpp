/*
 * Converts a time_t to local calendar time with POSIX localtime_r.
 */
#include <ctime>

#include "util/clock.h"

namespace util {

std::tm localTime(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

}  // namespace util
