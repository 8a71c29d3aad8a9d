#pragma once
// A real HTTP server on loopback for the tests of outbound requests.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

namespace testing_loopback {

using namespace std::chrono_literals;

// Handlers are added before start().
class Loopback {
  public:
    httplib::Server server;

    void start() {
        // Closed after each answer, so that stopping does not wait for idle kept-alive
        // connections to time out.
        server.set_keep_alive_max_count(1);
        port_ = server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port_, 0);
        thread_ = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(1ms);
    }
    ~Loopback() {
        released = true;
        server.stop();
        if (thread_.joinable()) thread_.join();
    }
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    // Slow handlers wait for this instead of sleeping for a fixed time, so the test ends quickly.
    void holdUntilReleased() const {
        for (int i = 0; i < 500 && !released; ++i) std::this_thread::sleep_for(10ms);
    }
    std::atomic<bool> released = false;

  private:
    int port_ = 0;
    std::thread thread_;
};

}  // namespace testing_loopback
