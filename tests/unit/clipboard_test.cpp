// The clipboard read through GTK on an X server of the test's own (Xvfb), with xclip owning the
// text. GTK stays on the first display it opens for the rest of the process, so the cases that
// need no display come first and the one that breaks GTK runs in a process of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/clipboard.h"
#include "shell/main_loop.h"

namespace {

using namespace std::chrono_literals;

bool installed(const char* program) {
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// A program running in the background; stopped when this goes.
class Child {
  public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    // Runs argv with stdin from stdinFd (or /dev/null when -1) and its output dropped.
    void start(std::vector<std::string> argv, int stdinFd = -1) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (stdinFd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
        } else {
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        }
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> args;
        for (auto& arg : argv) args.push_back(arg.data());
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // Leaves the program running on its own.
    void release() { pid_ = -1; }
    bool running() const { return pid_ > 0; }

  private:
    pid_t pid_ = -1;
};

// Starts Xvfb on a display number it picks itself and returns the display's name, for example
// ":3"; nothing when it does not come up.
std::optional<std::string> startXvfb(Child& server) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    // The write end must survive into Xvfb: a copy without close-on-exec.
    const int displayFd = fcntl(fds[1], F_DUPFD, 10);
    close(fds[1]);
    // The server ends with this process, which GTK may have tied to it (see release below).
    server.start({"setpriv", "--pdeathsig", "TERM", "--", "Xvfb", "-displayfd",
                  std::to_string(displayFd), "-nolisten", "tcp", "-screen", "0", "640x480x24"});
    close(displayFd);
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&ready, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!server.running() || number.empty()) return std::nullopt;
    return ":" + number;
}

// What another X client finds on the clipboard, as UTF-8.
std::string clipboardAsXclipSeesIt() {
    std::FILE* out = popen("xclip -o -selection clipboard -t UTF8_STRING 2>/dev/null", "r");
    if (!out) return "";
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
        text.append(buffer, n);
    pclose(out);
    return text;
}

// xclip keeps the text on the clipboard for as long as it runs; returns once other clients see it.
bool putOnClipboard(Child& owner, const std::string& text) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    owner.start({"xclip", "-selection", "clipboard", "-quiet"}, fds[0]);
    close(fds[0]);
    const bool written = write(fds[1], text.data(), text.size()) == ssize_t(text.size());
    close(fds[1]);
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         written && std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(20ms)) {
        if (clipboardAsXclipSeesIt() == text) return true;
    }
    return false;
}

// The program's main loop, on which GTK lives, on a thread of the test's own.
class MainLoop {
  public:
    MainLoop() : thread_([] { shell::run([] {}); }) {}
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;
    ~MainLoop() {
        shell::quit();
        thread_.join();
    }

  private:
    std::thread thread_;
};

// The first read also starts GTK, which a busy machine may not finish within one read's time.
std::string readOnceGtkIsUp() {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::string text;
    while ((text = shell::readClipboard()).empty() && std::chrono::steady_clock::now() < deadline) {
    }
    return text;
}

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

class Clipboard : public testing::Test {
  protected:
    void SetUp() override {
        std::signal(SIGPIPE, SIG_IGN);  // a writer to an xclip that failed must not end the tests
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
            if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
            unsetenv(name);
        }
    }
    void TearDown() override {
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(name);
        for (const auto& [name, value] : saved_) setenv(name.c_str(), value.c_str(), 1);
    }

  private:
    std::vector<std::pair<std::string, std::string>> saved_;
};

}  // namespace

TEST_F(Clipboard, EmptyWithoutDisplay) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(shell::readClipboard(), "");
    // No display is known at once, not after waiting for an answer that cannot come.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST_F(Clipboard, EmptyWhenTheDisplayCannotBeOpened) {
    int unused = 900;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(unused))) ++unused;
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("DISPLAY", (":" + std::to_string(unused)).c_str(), 1);
            MainLoop loop;
            _exit(shell::readClipboard().empty() && shell::readClipboard().empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(Clipboard, ReadsTheTextAnotherProgramCopied) {
    if (!installed("Xvfb") || !installed("xclip")) {
        GTEST_SKIP() << "needs Xvfb and xclip (scripts/setup installs them)";
    }
    Child server, owner;
    const auto display = startXvfb(server);
    ASSERT_TRUE(display) << "Xvfb did not start";
    setenv("DISPLAY", display->c_str(), 1);
    MainLoop loop;

    const std::string token = "Ab3_-xYz0123456789abcdefghijKLMNOPQRSTuvwxyz_-";
    const std::string arabic = "مرحبا بكم في متجرنا";
    const std::string address =
        "  https://dash.cloudflare.com/0123456789abcdef0123456789abcdef/home\n";
    const struct {
        const char* what;
        std::string copied, read;
    } cases[] = {
        {"a token", token, token},
        {"Arabic text", arabic, arabic},
        {"an address between spaces and lines, left to the caller to trim", address, address},
        {"more than callers need, clipped on whole characters", repeat("ب", 5000),
         repeat("ب", 4096)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(putOnClipboard(owner, c.copied)) << "xclip did not take the clipboard";
        // GTK now holds a connection to this server for the rest of the process and ends the
        // process when the server goes: the server ends with the process instead.
        const bool first = server.running();
        server.release();
        EXPECT_EQ(first ? readOnceGtkIsUp() : shell::readClipboard(), c.read);
        owner.stop();
    }
    EXPECT_EQ(shell::readClipboard(), "") << "nobody owns the clipboard";
}
