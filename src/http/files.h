#pragma once
// Files answered as a static file server answers them: the admin interface built into the program,
// and stored pictures with their dates and byte ranges. Holds the program's one table of content
// types.
#include <filesystem>
#include <string>
#include <string_view>

#include "http/message.h"

namespace http {

// The media type of a file by its extension ("text/html"); "application/octet-stream" for any
// other name.
std::string_view mediaType(std::string_view name);
// The same with "; charset=utf-8" after text types, as the local API sends them.
std::string contentType(std::string_view name);

// The admin interface's file named by the request's path ("/" is the page itself).
void serveAdminFile(const Request& request, Response& reply);

// A stored picture: a day of caching, Last-Modified with conditional requests, and single byte
// ranges.
void sendPicture(const Request& request, Response& reply, const std::filesystem::path& file);

}  // namespace http
