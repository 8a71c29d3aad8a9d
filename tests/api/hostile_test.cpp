// Requests an attacker would send: path values that try to leave their folder, heads that never
// end, bodies larger than any route takes.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <thread>

#include "../wire.h"
#include "store_fixture.h"

namespace {

using namespace std::chrono_literals;
using storetest::StoreTest;
using wiretest::Wire;

// Every file under the data folder with its content, but the log, which requests may add to.
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        const auto name = std::filesystem::relative(entry.path(), dir).string();
        if (name == "pralunepages.log") continue;
        files[name] = entry.is_regular_file() ? apitest::readText(entry.path()) : "<folder>";
    }
    return files;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class Hostile : public StoreTest {
  protected:
    std::string request(const std::string& method, const std::string& path,
                        const std::string& extra = "", const std::string& body = "") {
        const std::string host = "127.0.0.1:" + std::to_string(program->port());
        return method + " " + path + " HTTP/1.1\r\nHost: " + host +
               "\r\nCookie: " + page->cookie() + "\r\nOrigin: http://" + host +
               "\r\nContent-Type: application/json\r\n" + extra + "\r\n" + body;
    }
};

}  // namespace

// Not found for a GET, malformed for anything else, and nothing touched on disk either way.
TEST_F(Hostile, PathValuesThatCouldNameAnotherFileAreRefusedBeforeAnyLookup) {
    const std::string id = createStore(true);
    const std::string other = createStore(true);
    const std::string item = store(id)["items"][0]["id"].get<std::string>();
    const std::string photo = store(id)["items"][0]["images"][0].get<std::string>();
    ASSERT_EQ(upload(id, "logo", "logo bytes").status, 200);
    const auto before = snapshot(dataDir());

    // {id}, {iid} and {name} stand where each route takes a value.
    const struct {
        const char* method;
        const char* pattern;
    } routes[] = {
        {"GET", "/api/sites/{id}"},
        {"POST", "/api/sites/{id}/delete"},
        {"POST", "/api/sites/{id}/settings"},
        {"POST", "/api/sites/{id}/theme"},
        {"POST", "/api/sites/{id}/font"},
        {"POST", "/api/sites/{id}/items"},
        {"POST", "/api/sites/{id}/items/{iid}/delete"},
        {"POST", "/api/sites/{id}/samples/delete"},
        {"POST", "/api/sites/{id}/order"},
        {"POST", "/api/sites/{id}/images"},
        {"POST", "/api/sites/{id}/items/{iid}/images/{name}/delete"},
        {"POST", "/api/sites/{id}/publish"},
        {"GET", "/images/{id}/{name}"},
        {"GET", "/preview/{id}/{name}"},
    };
    // Each form in turn at one place, the real values at the others.
    const std::string forms[] = {"..%00", ".%00",         "..",      ".",       "%2E%2E",
                                 "%2e",   "x%5C" + other, "..%5C..", "..%2F..", "%2E%2E%2F",
                                 "a%00b", "a%0Ab",        "a%7Fb",   "%C2%85",  "%zz"};
    for (const auto& route : routes) {
        for (const std::string place : {"{id}", "{iid}", "{name}"}) {
            if (std::string(route.pattern).find(place) == std::string::npos) continue;
            for (const auto& form : forms) {
                std::string path = replaceAll(route.pattern, place, form);
                path = replaceAll(replaceAll(replaceAll(path, "{id}", id), "{iid}", item), "{name}",
                                  photo);
                Wire wire(program->port());
                ASSERT_TRUE(wire.send(request(route.method, path, "Content-Length: 2\r\n", "{}")));
                const auto reply = wire.answer();
                const bool get = std::string(route.method) == "GET";
                EXPECT_EQ(reply.status, get ? 404 : 400) << route.method << " " << path;
                EXPECT_EQ(reply.body,
                          get ? "404 page not found\n" : "{\"error\":\"طلب غير صالح\"}\n")
                    << path;
            }
        }
    }
    EXPECT_EQ(snapshot(dataDir()), before);
    EXPECT_EQ(store(id)["items"].size(), 8u);
}

TEST_F(Hostile, HeadsSentAByteAtATimeDoNotHoldUpThePage) {
    std::vector<std::unique_ptr<Wire>> slow;
    for (int i = 0; i < 150; ++i) {
        slow.push_back(std::make_unique<Wire>(program->port()));
        ASSERT_TRUE(slow.back()->connected());
        ASSERT_TRUE(slow.back()->send("G"));
    }
    const std::string partial = request("GET", "/api/sites/nosuchstore0").substr(1);
    for (std::size_t round = 0; round < 10; ++round) {
        for (auto& w : slow) w->send(partial.substr(round, 1));
        Wire wire(program->port());
        ASSERT_TRUE(wire.send(request("GET", "/api/sites/nosuchstore0")));
        EXPECT_EQ(wire.answer(1s).status, 404) << "round " << round;
        std::this_thread::sleep_for(300ms);
    }
    // The head's deadline has passed for every one of them.
    for (auto& w : slow) EXPECT_TRUE(w->closedWithin(10s));
}

TEST_F(Hostile, BodiesAreHeldToTheRoutesLimitWhileTheyAreRead) {
    const std::string id = createStore();
    const struct {
        std::string request;
        int status;
    } cases[] = {
        // A declared length beyond any route is answered before a byte of the body is sent.
        {request("POST", "/api/sites", "Content-Length: 67108865\r\n"), 400},
        {request("POST", "/api/sites/" + id + "/theme", "Content-Length: 5000\r\n"), 400},
        {request("POST", "/api/sites/" + id + "/theme", "Transfer-Encoding: chunked\r\n",
                 "1001\r\n" + std::string(4097, ' ')),
         400},
        {request("POST", "/api/sites/" + id + "/theme", "Transfer-Encoding: chunked\r\n",
                 "10\r\n{\"theme\":\"noir\"}\r\n0\r\n\r\n"),
         200},
        // Without a length a request has no body: a route that reads none works.
        {request("POST", "/api/sites/" + id + "/samples/delete"), 200},
        {request("POST", "/api/sites"), 400},
        {request("PATCH", "/api/sites/" + id), 405},
        {request("BREW", "/api/sites/" + id), 405},
    };
    for (const auto& c : cases) {
        Wire wire(program->port());
        ASSERT_TRUE(wire.send(c.request));
        const auto reply = wire.answer(2s);
        EXPECT_EQ(reply.status, c.status) << c.request.substr(0, 60);
        if (c.status == 400) {
            EXPECT_EQ(reply.body, "{\"error\":\"طلب غير صالح\"}\n");
        }
    }
    EXPECT_EQ(store(id)["theme"], "noir");
}

// A recursive copy of such a body once ended the program, and an object this size took seconds.
TEST_F(Hostile, BodiesNestedTooDeepOrWithTooManyMembersAreRefused) {
    const std::string id = createStore();
    std::string manyMembers = "{";
    for (int i = 0; i < 20'000; ++i)
        manyMembers += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":0";
    manyMembers += "}";
    const std::string bodies[] = {
        R"({"about":)" + std::string(90'000, '[') + std::string(90'000, ']') + "}",
        manyMembers,
    };
    for (const auto& body : bodies) {
        const auto answer = post("/api/sites/" + id + "/settings", body);
        EXPECT_EQ(answer.status, 400) << body.substr(0, 20);
        EXPECT_EQ(answer.json()["error"], "طلب غير صالح");
    }
    EXPECT_EQ(get("/api/sites/" + id).status, 200);  // still serving
}
