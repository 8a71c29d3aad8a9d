#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace apitest {

namespace {

constexpr auto startTimeout = std::chrono::seconds(30);

// Copies the parent environment into a map, which keeps one value per name. Display and
// session-bus variables are dropped so the child runs headless, and `extra` is applied last so it
// can override anything.
std::vector<std::string> environmentFor(const std::filesystem::path& appdata, const Env& extra) {
    Env env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        const auto eq = entry.find('=');
        // Entries are split at the first '=', so "A=b=c" gives name A and value "b=c". Entries
        // with no '=' are dropped.
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    env.erase("DBUS_SESSION_BUS_ADDRESS");
    env.erase("DISPLAY");
    env.erase("WAYLAND_DISPLAY");
    env["APPDATA"] = appdata.string();
    env["XDG_CONFIG_HOME"] = (appdata / "config").string();  // the sealing key stays with the test
    for (const auto& [k, v] : extra) env[k] = v;
    std::vector<std::string> list;
    for (const auto& [k, v] : env) list.push_back(k + "=" + v);
    return list;
}

// Starts the executable with stdout on a pipe and stderr into appdata/stderr.txt.
pid_t spawn(const std::filesystem::path& appdata, const Env& extra, int& stdoutRead) {
    std::filesystem::create_directories(appdata);
    auto env = environmentFor(appdata, extra);
    std::vector<char*> envp;
    // The pointers point into `env`, which stays alive in the child's copy of this frame until
    // execve.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    int fds[2];
    // Both pipe ends close on exec. `dup2` onto 1 gives a descriptor without that flag, so only
    // the child's stdout survives into the program.
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    const std::string errPath = (appdata / "stderr.txt").string();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // If the file cannot be opened, the child keeps the stderr it inherited.
        if (err >= 0) dup2(err, 2);
        char* argv[] = {const_cast<char*>(PRALUNE_EXECUTABLE), nullptr};
        execve(PRALUNE_EXECUTABLE, argv, envp.data());
        // This line runs only when execve fails. `_exit` leaves without running the forked test
        // process's exit handlers.
        _exit(127);
    }
    // The parent closes the write end so that read reports end of stream once the child closes its
    // stdout.
    close(fds[1]);
    stdoutRead = fds[0];
    return pid;
}

// Reads until the first line break or the end of the stream.
std::string readFirstLine(int fd) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + startTimeout;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char c;
        if (read(fd, &c, 1) != 1 || c == '\n') break;
        line += c;
    }
    return line;
}

// Gives the exit code, or 128 plus the signal (SIGKILL 9 gives 137), or -1 if the child is still
// running at the deadline. Polls every 10 ms.
int waitStatus(pid_t pid, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

}  // namespace

TempDir::TempDir() {
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() / ("pralune-test-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

util::json::Value Answer::json() const {
    // A body that is not JSON becomes a string value, so comparisons against it fail with the body
    // shown.
    return util::json::parse(body).value_or(util::json::Value("<not JSON: " + body + ">"));
}

std::string Answer::header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
}

Program::Program(const std::filesystem::path& appdata, const Env& extra) : appdata_(appdata) {
    int out = -1;
    pid_ = spawn(appdata, extra, out);
    if (pid_ < 0) return;
    address_ = readFirstLine(out);
    close(out);
    const std::string prefix = "http://127.0.0.1:";
    const auto query = address_.find("/?t=");
    if (!address_.starts_with(prefix) || query == std::string::npos) return;
    port_ = std::stoi(address_.substr(prefix.size(), query - prefix.size()));
    token_ = address_.substr(query + 4);
}

Program::~Program() {
    if (pid_ > 0) stop();
}

// Sends SIGTERM and waits 20 s, then sends SIGKILL if needed. It returns the status from the
// SIGTERM wait, or -1 if the kill was needed. Resetting `pid_` keeps the destructor from stopping
// the child again.
int Program::stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = waitStatus(pid_, std::chrono::seconds(20));
    if (status == -1) {
        ::kill(pid_, SIGKILL);
        waitStatus(pid_, std::chrono::seconds(5));
    }
    pid_ = -1;
    return status;
}

void Program::kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitStatus(pid_, std::chrono::seconds(20));
    pid_ = -1;
}

std::string Program::errors() const {
    return readText(appdata_ / "stderr.txt");
}

Ended runUntilEnd(const std::filesystem::path& appdata, const Env& extra) {
    int out = -1;
    const pid_t pid = spawn(appdata, extra, out);
    const std::string first = readFirstLine(out);
    close(out);
    // Standard error is read right after the wait, before any SIGKILL.
    Ended ended{waitStatus(pid, std::chrono::seconds(20)), first, readText(appdata / "stderr.txt")};
    if (ended.status == -1) {
        ::kill(pid, SIGKILL);
        waitStatus(pid, std::chrono::seconds(5));
    }
    return ended;
}

void killDuringStart(const std::filesystem::path& appdata, std::chrono::microseconds delay) {
    int out = -1;
    const pid_t pid = spawn(appdata, {}, out);
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
    waitStatus(pid, std::chrono::seconds(20));
    // The stdout read end stays open until the child has been reaped.
    close(out);
}

Session::Session(const Program& program) : port_(program.port()) {
    auto handOver =
        raw("GET", "/?t=" + program.token(), {{"Host", "127.0.0.1:" + std::to_string(port_)}});
    const std::string setCookie = handOver.header("Set-Cookie");
    // Keeps "name=value", the part before the first ';'. If there is no Set-Cookie header, the
    // cookie is empty.
    cookie_ = setCookie.substr(0, setCookie.find(';'));
}

httplib::Headers Session::pageHeaders() const {
    const std::string host = "127.0.0.1:" + std::to_string(port_);
    return {{"Host", host},
            {"Cookie", cookie_},
            {"Origin", "http://" + host},
            {"Content-Type", "application/json"}};
}

// Drops Origin and Content-Type, as a plain page load would. Each header name the caller gives
// replaces all headers of that name, so if the caller repeats a name only its last value is sent.
Answer Session::get(const std::string& path, httplib::Headers headers) {
    auto all = pageHeaders();
    all.erase("Origin");
    all.erase("Content-Type");
    for (auto& [k, v] : headers) {
        all.erase(k);
        all.emplace(k, v);
    }
    return raw("GET", path, all);
}

Answer Session::post(const std::string& path, const std::string& body, httplib::Headers headers) {
    auto all = pageHeaders();
    for (auto& [k, v] : headers) {
        all.erase(k);
        all.emplace(k, v);
    }
    return raw("POST", path, all, body);
}

Answer Session::raw(const std::string& method, const std::string& path, httplib::Headers headers,
                    const std::string& body) {
    // Each call opens its own client, so every request uses a fresh connection.
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(60, 0);
    httplib::Request request;
    request.method = method;
    request.path = path;
    request.headers = std::move(headers);
    request.body = body;
    auto result = client.send(request);
    // A transport failure is reported as status 0, with the error text as the body.
    if (!result) return {0, "no answer: " + httplib::to_string(result.error()), {}};
    return {result->status, result->body, result->headers};
}

std::string readText(const std::filesystem::path& path) {
    // A file that is missing or unreadable gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeText(const std::filesystem::path& path, const std::string& text) {
    // Creates the parent folders and truncates any existing file.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace apitest
