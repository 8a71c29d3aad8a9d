#pragma once
// Sends a stored picture back as a static file server does: content type by extension, a day of
// caching, Last-Modified with conditional requests, and byte ranges.
#include <filesystem>

#include "core/api.h"

namespace store {

void sendPicture(const httplib::Request& http, core::api::Reply& reply,
                 const std::filesystem::path& file);

}  // namespace store
