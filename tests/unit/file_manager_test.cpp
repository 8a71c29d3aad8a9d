// Showing an exported file: on a session bus of the test's own, a file manager played by the test
// (the freedesktop FileManager1 interface, through GIO), and a default application for folders
// that notes what it was asked to open. openPath runs in a process of its own (open_path), since
// GIO reads the bus address and the XDG folders once per process.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Only what the test needs: a private bus with no services to start, so that no file manager of
// the machine's can answer.
constexpr const char* busConfig = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Each of the three methods takes a list of URIs and a startup id, the shape onCall unpacks, and
// none returns anything, so onCall answers with an empty reply.
constexpr const char* fileManagerXML = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowFolders"><arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/></method>
    <method name="ShowItems"><arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/></method>
    <method name="ShowItemProperties"><arg type="as" name="URIs" direction="in"/><arg type="s" name="StartupId" direction="in"/></method>
  </interface>
</node>)";

// Makes the parent folders first, so callers can write into folders that do not exist yet; an
// existing file is replaced.
void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The local path a file URI names; GIO hands a default application a local file as its path.
std::string pathOf(const std::string& uri) {
    // A plain absolute path is returned as it is, so both forms compare equal to a path.
    if (g_path_is_absolute(uri.c_str())) return uri;
    g_autofree gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr);
    // Anything else gives a marker that no real path equals, so the assertion fails and shows the
    // URI.
    return path ? path : "<not a file URI: " + uri + ">";
}

// A dbus-daemon on a configuration of the test's own; stopped when this goes.
class SessionBus {
  public:
    // Stays in the constructor until the daemon has printed its address, so callers only get an
    // object with an address to connect to; a failed spawn or read throws.
    explicit SessionBus(const fs::path& config) {
        g_autoptr(GError) error = nullptr;
        daemon_ = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, "dbus-daemon",
                                   ("--config-file=" + config.string()).c_str(), "--nofork",
                                   "--print-address", nullptr);
        if (daemon_ == nullptr) throw std::runtime_error(error->message);
        g_autoptr(GDataInputStream) out =
            g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_));
        g_autofree gchar* line = g_data_input_stream_read_line(out, nullptr, nullptr, &error);
        if (line == nullptr) throw std::runtime_error("dbus-daemon printed no address");
        address_ = line;
    }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;
    // Kills and reaps the daemon, so none outlives the test.
    ~SessionBus() {
        g_subprocess_force_exit(daemon_);
        g_subprocess_wait(daemon_, nullptr, nullptr);
        g_object_unref(daemon_);
    }
    const std::string& address() const { return address_; }

  private:
    GSubprocess* daemon_ = nullptr;
    std::string address_;
};

struct Call {
    std::string method;
    std::vector<std::string> uris;
    std::string startupId;
};

// Owns org.freedesktop.FileManager1 on the bus and notes every call, on a thread and main
// context of its own.
class FakeFileManager {
  public:
    // Blocks until the serving thread reports whether it owns the name; the predicate also covers
    // a notification sent before the wait begins.
    explicit FakeFileManager(const std::string& address) {
        thread_ = std::thread([this, address] { serve(address); });
        std::unique_lock lock(mu_);
        changed_.wait(lock, [&] { return state_ != State::starting; });
        if (state_ != State::serving) throw std::runtime_error("the file manager did not start");
    }
    FakeFileManager(const FakeFileManager&) = delete;
    FakeFileManager& operator=(const FakeFileManager&) = delete;
    // serve clears loop_ under the same lock before freeing it, so the loop quit here is never a
    // freed one; null, as after a failed start, skips the quit.
    ~FakeFileManager() {
        {
            std::lock_guard lock(mu_);
            if (loop_ != nullptr) g_main_loop_quit(loop_);
        }
        thread_.join();
    }

    // A copy taken under the lock, since onCall may append on the serving thread meanwhile.
    std::vector<Call> calls() {
        std::lock_guard lock(mu_);
        return calls_;
    }

  private:
    enum class State { starting, serving, failed };

    // All three methods share this handler, which runs on the serving thread; the call is stored
    // before the reply is sent, so once the caller has its answer the call shows in calls().
    static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                       gpointer self) {
        Call call{method, {}, {}};
        g_autofree const gchar** uris = nullptr;
        const gchar* startupId = nullptr;
        // ^a&s gives a newly allocated array whose strings point into parameters, so only the
        // array is freed and each string is copied into call.
        g_variant_get(parameters, "(^a&s&s)", &uris, &startupId);
        for (const gchar** uri = uris; *uri != nullptr; ++uri) call.uris.emplace_back(*uri);
        call.startupId = startupId;
        auto* manager = static_cast<FakeFileManager*>(self);
        {
            std::lock_guard lock(manager->mu_);
            manager->calls_.push_back(std::move(call));
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    void serve(const std::string& address) {
        GMainContext* context = g_main_context_new();
        // Made thread-default before own connects, so the connection dispatches calls through this
        // context, which only this thread iterates.
        g_main_context_push_thread_default(context);
        GMainLoop* loop = g_main_loop_new(context, FALSE);
        const bool up = own(address);
        {
            std::lock_guard lock(mu_);
            state_ = up ? State::serving : State::failed;
            // loop_ is set only on success, so after a failed start the destructor has no loop to
            // quit.
            if (up) loop_ = loop;
        }
        changed_.notify_all();
        if (up) g_main_loop_run(loop);
        {
            std::lock_guard lock(mu_);
            // Cleared before the loop is unreffed below, so a late destructor finds null instead
            // of a freed loop.
            loop_ = nullptr;
        }
        // The connection can exist even when own failed at registering or at the name, so it is
        // closed on both paths.
        if (bus_ != nullptr) {
            g_dbus_connection_close_sync(bus_, nullptr, nullptr);
            g_object_unref(bus_);
        }
        g_main_loop_unref(loop);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    // The object is registered before the name is requested, so no call routed to the name can
    // arrive with nothing to answer it.
    bool own(const std::string& address) {
        bus_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (bus_ == nullptr) return false;
        g_autoptr(GDBusNodeInfo) node = g_dbus_node_info_new_for_xml(fileManagerXML, nullptr);
        // Static so the table outlives the registration; this is passed as user data so onCall
        // reaches the instance.
        static const GDBusInterfaceVTable vtable = {onCall, nullptr, nullptr, {}};
        if (g_dbus_connection_register_object(bus_, "/org/freedesktop/FileManager1",
                                              node->interfaces[0], &vtable, this, nullptr,
                                              nullptr) == 0)
            return false;
        g_autoptr(GVariant) owned = g_dbus_connection_call_sync(
            bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", "org.freedesktop.FileManager1", 0u),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        // Stays 0 when the call failed, so a missing reply counts as not owning the name, like any
        // reply but 1.
        guint32 reply = 0;
        if (owned != nullptr) g_variant_get(owned, "(u)", &reply);
        return reply == 1;  // the primary owner
    }

    std::thread thread_;
    std::mutex mu_;
    std::condition_variable changed_;
    State state_ = State::starting;
    GMainLoop* loop_ = nullptr;  // guarded by mu_ while serving
    GDBusConnection* bus_ = nullptr;
    std::vector<Call> calls_;
};

struct Outcome {
    int status;
    std::string errors;
};

class OpenPath : public ::testing::Test {
  protected:
    // The root is named after the process and the test, so parallel runs and tests keep apart;
    // leftovers of an earlier run are removed first.
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("pralune-open-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        writeText(root_ / "bus.conf", busConfig);
        // The name carries spaces, non-Latin letters, '#' and '%', which must survive the trip to
        // a URI and back.
        export_ = root_ / "Documents" / "Pralune Vezed" / "طلبات متجر #1 100% 2025-03-09 14-05.csv";
        writeText(export_, "\xEF\xBB\xBF");
    }
    void TearDown() override { fs::remove_all(root_); }

    // A default application for folders, in the child's XDG folders, that notes each address it
    // is given in a file.
    void installFolderOpener() {
        const fs::path opener = root_ / "opener";
        // The script appends each argument as a line, so calls add up; the path is single-quoted,
        // so root_ must hold no single quote.
        writeText(opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened().string() + "'\n");
        fs::permissions(opener, fs::perms::owner_all);
        // XDG_DATA_HOME and XDG_CONFIG_HOME are these folders in the child, so this entry becomes
        // its default for folders, and %u hands it one address.
        writeText(root_ / "data/applications/folder-opener.desktop",
                  "[Desktop Entry]\nType=Application\nName=Folder opener\nExec=" + opener.string() +
                      " %u\nMimeType=inode/directory;\n");
        writeText(root_ / "config/mimeapps.list",
                  "[Default Applications]\ninode/directory=folder-opener.desktop\n");
    }
    fs::path opened() const { return root_ / "opened.txt"; }

    // The addresses the folder opener was given, once it has been given one or the time is up.
    std::vector<std::string> openedFolders(std::chrono::seconds wait = 10s) {
        // Polls every 50 ms until the file appears or wait is over; when nothing came, the result
        // is empty and the callers' size check fails.
        const auto end = std::chrono::steady_clock::now() + wait;
        while (!fs::exists(opened()) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(50ms);
        std::this_thread::sleep_for(100ms);  // the line is written whole
        std::vector<std::string> lines;
        std::ifstream in(opened());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // open_path on path, with the bus (empty: none at all) and the test's XDG folders.
    Outcome openPath(const fs::path& path, const std::string& bus) {
        g_autoptr(GSubprocessLauncher) launcher = g_subprocess_launcher_new(
            GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
        // This list replaces the whole environment, so the child sees only these; the system XDG
        // folders point at folders never made, so nothing from the machine is found.
        std::vector<std::string> env = {
            "PATH=" + std::string(g_getenv("PATH")),
            "HOME=" + root_.string(),
            "XDG_DATA_HOME=" + (root_ / "data").string(),
            "XDG_DATA_DIRS=" + (root_ / "no-data").string(),
            "XDG_CONFIG_HOME=" + (root_ / "config").string(),
            "XDG_CONFIG_DIRS=" + (root_ / "no-config").string(),
            "XDG_RUNTIME_DIR=" + (root_ / "runtime").string(),
        };
        // With an empty bus the variable is left out, so the child has no session bus to look up.
        if (!bus.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus);
        // GIO keeps caches for the process's life, which the leak check would count.
        env.push_back("ASAN_OPTIONS=detect_leaks=0");
        // Pointers into env, which outlives the spawn, ending in the null an environment array
        // needs.
        std::vector<const gchar*> environ;
        for (const auto& variable : env) environ.push_back(variable.c_str());
        environ.push_back(nullptr);
        g_subprocess_launcher_set_environ(launcher, const_cast<gchar**>(environ.data()));
        g_autoptr(GError) error = nullptr;
        g_autoptr(GSubprocess) child =
            g_subprocess_launcher_spawn(launcher, &error, OPEN_PATH_TOOL, path.c_str(), nullptr);
        if (child == nullptr) return {-1, error->message};
        g_autofree gchar* errors = nullptr;
        // Waits for the exit while draining standard error, so a full pipe cannot stall the child.
        g_subprocess_communicate_utf8(child, nullptr, nullptr, nullptr, &errors, &error);
        return {g_subprocess_get_exit_status(child), errors ? errors : ""};
    }

    fs::path root_;
    fs::path export_;
};

// With the fake owning the name, the file is shown selected and its folder opened, each as one URI
// with an empty startup id.
TEST_F(OpenPath, TheFileManagerShowsTheFileSelectedOrTheFolderOpen) {
    installFolderOpener();
    // Declared before the manager, so it is destroyed after the fake has closed its connection.
    SessionBus bus(root_ / "bus.conf");
    FakeFileManager manager(bus.address());

    const Outcome file = openPath(export_, bus.address());
    EXPECT_EQ(file.status, 0) << file.errors;
    const Outcome folder = openPath(export_.parent_path(), bus.address());
    EXPECT_EQ(folder.status, 0) << folder.errors;

    const auto calls = manager.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].method, "ShowItems");
    ASSERT_EQ(calls[0].uris.size(), 1u);
    EXPECT_EQ(pathOf(calls[0].uris[0]), export_.string());
    EXPECT_EQ(calls[0].startupId, "");
    EXPECT_EQ(calls[1].method, "ShowFolders");
    ASSERT_EQ(calls[1].uris.size(), 1u);
    EXPECT_EQ(pathOf(calls[1].uris[0]), export_.parent_path().string());
    EXPECT_FALSE(fs::exists(opened())) << "the default application stays out of it";
}

TEST_F(OpenPath, WithoutAFileManagerTheFolderOpensInTheDefaultApplication) {
    installFolderOpener();
    SessionBus bus(root_ / "bus.conf");
    const Outcome onBus = openPath(export_, bus.address());
    EXPECT_EQ(onBus.status, 0) << onBus.errors;
    auto folders = openedFolders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(pathOf(folders[0]), export_.parent_path().string());

    // Removed so the second wait sees only what the next run writes.
    fs::remove(opened());
    const Outcome noBus = openPath(export_, "");
    EXPECT_EQ(noBus.status, 0) << noBus.errors;
    folders = openedFolders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(pathOf(folders[0]), export_.parent_path().string());
}

// No opener is installed and nothing owns the name, so there is nothing to show the file with; a
// missing file must fail the same way and be named.
TEST_F(OpenPath, NothingToShowWithIsAnError) {
    SessionBus bus(root_ / "bus.conf");
    const Outcome none = openPath(export_, bus.address());
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.errors.find("file manager"), std::string::npos) << none.errors;

    const Outcome missing = openPath(root_ / "gone.csv", bus.address());
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.errors.find("gone.csv"), std::string::npos) << missing.errors;
}

}  // namespace
