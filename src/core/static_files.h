#pragma once
#include "core/api.h"

namespace core {

// The admin interface's files, built into the program and served at the root.
void serveStaticFile(const api::Request& request, api::Reply& reply);

// Content type by file extension.
std::string_view contentType(std::string_view name);

}  // namespace core
