/*
 * Serves the admin interface from files built into the program, choosing each content type from
 * the name's ending.
 */
#include "core/static_files.h"

#include "util/embedded.h"

namespace core {

std::string_view contentType(std::string_view name) {
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".json", "application/json"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".webp", "image/webp"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain; charset=utf-8"},
    };
    // The first ending that matches in table order wins; the compare is case-sensitive, so ".JPG"
    // falls to application/octet-stream.
    for (const auto& [extension, type] : types)
        if (name.ends_with(extension)) return type;
    return "application/octet-stream";
}

void serveStaticFile(const api::Request& request, api::Reply& reply) {
    const std::string& path = request.http.path;
    // "/" maps to index.html, and any other path drops its leading slash and is looked up under
    // src/ui/. A name that is not built in answers 404.
    const std::string name = "src/ui/" + (path == "/" ? std::string("index.html") : path.substr(1));
    const auto file = util::embeddedFile(name);
    if (!file) return api::writeNotFound(reply);
    reply.status = 200;
    reply.setContent(std::string(*file), contentType(name));
}

}  // namespace core
