#pragma once
// The update checker: the manifest of the newest version on the maker's update server, read in the
// background and when the merchant asks. A manifest counts only with a valid signature by the
// maker's release key, built into the program; without one, nothing is ever offered.
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

#include "util/http_client.h"
#include "util/json.h"

namespace app {

class App;

// latest.json: the offered version, where its executable is and how to check it.
struct Update {
    std::string version;
    std::string url;
    std::string sha256;
    std::int64_t size = 0;
    std::string notes;
};

bool read(const util::json::Value& v, Update& u);
util::json::Value toJSON(const Update& u);

// True when version a is newer than b: dotted numbers compared part by part, a missing part or one
// that is not a decimal number counting 0, so that 2.10.0 is newer than 2.9.9 and 2.1 equals 2.1.0.
bool newerVersion(std::string_view a, std::string_view b);

// Reads the manifest and its signature and records in app.newVersion what it offers, clearing an
// earlier offer when it offers nothing. False when the server could not be read (or the manifest
// not decoded); the earlier offer then stays.
bool checkUpdate(App& app, const util::http::Context& context);

// The background checker: 15 seconds after start, then every 6 hours and 15 seconds, until stop.
// Returns at once when the program has no release key.
void updateLoop(App& app, std::stop_token stop);

// Removes the executable an update left behind; the new copy calls it once it runs alone.
void removeOldVersion();

}  // namespace app
