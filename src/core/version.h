#pragma once

namespace core {

inline constexpr char version[] = PRALUNE_VERSION;

}  // namespace core
