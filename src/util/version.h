#pragma once

namespace util {

inline constexpr char version[] = PRALUNE_VERSION;

}  // namespace util
