#pragma once
// Runs the real executable headless on a data folder of the test's own and talks to it the way the
// program's window does: token hand-over, session cookie, JSON requests from the page's origin.
#include <httplib.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "util/json.h"

namespace apitest {

using Env = std::map<std::string, std::string>;

class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

struct Answer {
    int status = 0;
    std::string body;
    httplib::Headers headers;
    util::json::Value json() const;
    std::string header(const std::string& name) const;
};

// One run of the program with APPDATA at `appdata`; the data folder is appdata/PraluneVezed.
class Program {
  public:
    explicit Program(const std::filesystem::path& appdata, const Env& extra = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool serving() const { return port_ > 0; }
    int port() const { return port_; }
    const std::string& address() const { return address_; }
    const std::string& token() const { return token_; }
    std::filesystem::path dataDir() const { return appdata_ / "PraluneVezed"; }

    // Asks the program to end (SIGTERM) and gives its exit status.
    int stop();
    void kill();
    std::string errors() const;  // what it wrote on standard error

  private:
    std::filesystem::path appdata_;
    pid_t pid_ = -1;
    int port_ = 0;
    std::string address_, token_;
};

// Starts the program and waits for it to end by itself, as a refused start does.
struct Ended {
    int status;  // exit status, or -1 when it was still running after the time allowed
    std::string out, err;
};
Ended runUntilEnd(const std::filesystem::path& appdata, const Env& extra = {});

// Starts the program and kills it (SIGKILL) after `delay`, wherever its start-up has got to.
void killDuringStart(const std::filesystem::path& appdata, std::chrono::microseconds delay);

// The page of the program's window: holds the session cookie after the token hand-over.
class Session {
  public:
    explicit Session(const Program& program);

    Answer get(const std::string& path, httplib::Headers headers = {});
    Answer post(const std::string& path, const std::string& body = "{}",
                httplib::Headers headers = {});
    // Sends exactly the given headers: no cookie, origin or type added.
    Answer raw(const std::string& method, const std::string& path, httplib::Headers headers,
               const std::string& body = "");

    const std::string& cookie() const { return cookie_; }
    httplib::Headers pageHeaders() const;

  private:
    int port_;
    std::string cookie_;
};

std::string readText(const std::filesystem::path& path);
void writeText(const std::filesystem::path& path, const std::string& text);

}  // namespace apitest
