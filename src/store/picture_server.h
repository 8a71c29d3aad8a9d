#pragma once
// Sends a stored picture back as a static file server does: content type by extension, a day of
// caching, Last-Modified with conditional requests, and single byte ranges.
#include <filesystem>

#include "core/api.h"

namespace store {

void sendPicture(const http::Request& http, core::api::Reply& reply,
                 const std::filesystem::path& file);

}  // namespace store
