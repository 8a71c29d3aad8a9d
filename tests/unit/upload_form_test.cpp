/*
 * Checks the upload-form builder and file hashing against behaviour outside this code base, using
 * node as the reference. The `node` helper writes a script and its stdin to a per-process temp
 * folder, runs it through the shell and returns stdout. `nodeJSON` layers JSON on both ends of
 * that helper. `simulatorKeys` asks the simulator's `assetKey` for each hash. `parseForm` feeds
 * each built body to the fetch standard's `formData`, so the tests compare what a server would
 * really see.
 */
#include "cloudflare/upload_form.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "util/base64.h"
#include "util/json.h"

namespace {

namespace fs = std::filesystem;
using util::json::Value;

// Climbs three levels from this file: its folder, then tests, then the repository root, which
// holds tools/cloudflare-sim.
const fs::path repo = fs::path(__FILE__).parent_path().parent_path().parent_path();

// Runs a node module with the given input on standard input; answers its standard output.
std::string node(const std::string& script, const std::string& input) {
    // The process id in the folder name keeps parallel test processes apart; calls within one
    // process run in turn and reuse the folder.
    const auto dir = fs::temp_directory_path() / ("pralune-form-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The .mjs extension makes node load an ES module, which `import` and top-level `await` in the
    // scripts below need.
    std::ofstream(dir / "script.mjs") << script;
    // Binary mode passes the input bytes through unaltered.
    std::ofstream(dir / "input", std::ios::binary)
        .write(input.data(), std::streamsize(input.size()));
    const std::string command =
        "node '" + (dir / "script.mjs").string() + "' < '" + (dir / "input").string() + "'";
    std::string out;
    // If popen fails, `out` stays empty and `nodeJSON` reports the failed parse. stderr is not
    // captured, so a node error also shows up as empty output.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        pclose(pipe);
    }
    fs::remove_all(dir);
    return out;
}

// On unparsable output this records a non-fatal failure showing node's raw output, then returns an
// empty Value so the test can go on.
Value nodeJSON(const std::string& script, const Value& input) {
    const std::string out = node(script, util::json::encode(input));
    auto parsed = util::json::parse(out);
    EXPECT_TRUE(parsed) << "node said: " << out;
    return parsed.value_or(Value());
}

// The keys the Cloudflare simulator checks uploads and manifests against.
Value simulatorKeys(const Value& files) {
    // Each file goes in as a [path, base64] pair, and the keys come back in the same order.
    return nodeJSON("import { assetKey } from '" +
                        (repo / "tools/cloudflare-sim/upload-api.mjs").string() + R"(';
import { readFileSync } from 'node:fs';
const files = JSON.parse(readFileSync(0, 'utf8'));
console.log(JSON.stringify(files.map(([path, base64]) => assetKey(base64, path))));
)",
                    files);
}

// Parses a multipart body the way a server does (the fetch standard's Request.formData), and a
// nested multipart part likewise; every part as {name, text} or {name, filename, type, text|form}.
Value parseForm(const cloudflare::MultipartBody& body) {
    // The body is sent base64-encoded because it is raw bytes. `parse` recurses when a file part
    // is itself multipart, so that part carries `form` instead of `text`.
    return nodeJSON(R"(
import { readFileSync } from 'node:fs';
const input = JSON.parse(readFileSync(0, 'utf8'));
async function parse(bytes, type) {
  const form = await new Response(bytes, { headers: { 'content-type': type } }).formData();
  const parts = [];
  for (const [name, value] of form) {
    if (typeof value === 'string') { parts.push({ name, text: value }); continue; }
    const part = { name, filename: value.name, type: value.type };
    if (value.type.startsWith('multipart/form-data')) part.form = await parse(await value.arrayBuffer(), value.type);
    else part.text = await value.text();
    parts.push(part);
  }
  return parts;
}
console.log(JSON.stringify(await parse(Buffer.from(input.data, 'base64'), input.type)));
)",
                    Value{{"data", util::base64::encode(body.data)}, {"type", body.contentType}});
}

// Expects exactly this prefix with no other parameters; whatever follows it is taken as the
// boundary.
std::string boundaryOf(const cloudflare::MultipartBody& body) {
    const std::string prefix = "multipart/form-data; boundary=";
    EXPECT_TRUE(body.contentType.starts_with(prefix)) << body.contentType;
    return body.contentType.substr(prefix.size());
}

std::string randomBytes(std::size_t n) {
    // The fixed seed makes the bytes the same on every run, so `randomBytes(5000)` is the first
    // 5000 bytes of `randomBytes(150000)`. Each 32-bit output is cut to its low 8 bits.
    std::mt19937 gen(42);
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(gen());
    return out;
}

}  // namespace

TEST(HashFile, AgreesWithTheSimulatorsKeyOnPathsAndBodies) {
    const std::string photo = randomBytes(150000);
    const std::pair<std::string, std::string> files[] = {
        {"/index.html", "<!doctype html><p>مرحبا</p>"},
        {"/_headers", "/*\n  X-Frame-Options: DENY\n"},
        {"/images/v1.2/photo", photo},  // a dot in a folder name is no extension
        {"/images/abcdefghij.jpg", photo},
        {"/images/abcdefghij.JPG", photo},
        {"/images/trailing.", "x"},
        {"/.hidden", "x"},
        {"/fr/empty.txt", ""},
        {"/", ""},
    };
    // Bodies travel as base64 because the photo bytes are not valid UTF-8 and could not sit in a
    // JSON string.
    Value input = Value::array();
    for (const auto& [path, body] : files) input.push_back({path, util::base64::encode(body)});
    const Value expected = simulatorKeys(input);
    // Guards the indexing into `expected` below.
    ASSERT_EQ(expected.size(), std::size(files));
    for (std::size_t i = 0; i < std::size(files); ++i) {
        const std::string key = cloudflare::hashFile(files[i].first, files[i].second);
        EXPECT_EQ(key, expected[i].get<std::string>()) << files[i].first;
        // Keys are exactly 32 lowercase hex digits.
        EXPECT_THAT(key, testing::MatchesRegex("[0-9a-f]{32}"));
    }
}

// The key depends on content and extension only: folder and file name do not change it, while a
// different extension or one extra byte does.
TEST(HashFile, SameContentAndExtensionShareAKey) {
    const std::string photo = randomBytes(5000);
    EXPECT_EQ(cloudflare::hashFile("/images/a.jpg", photo),
              cloudflare::hashFile("/x/b.jpg", photo));
    EXPECT_NE(cloudflare::hashFile("/images/a.jpg", photo),
              cloudflare::hashFile("/images/a.png", photo));
    EXPECT_NE(cloudflare::hashFile("/a.jpg", photo), cloudflare::hashFile("/a.jpg", photo + "!"));
    // BLAKE3 of "html" alone (b3sum), cut to 32 digits.
    EXPECT_EQ(cloudflare::hashFile("/index.html", ""), "bc88d1b19523ba52d6a2959dd93cf9c8");
}

TEST(UploadForm, DeploymentFormWithItsFilePartsAndTheWorkerBundleNestedInside) {
    // A script with CR LF, dashes at line starts and Arabic: nothing in it may end a part.
    const std::string script =
        "export default {\r\n--\r\n  async fetch() { return new Response('طلب'); },\r\n};\n";
    // `std::map` iterates in sorted order, so the manifest JSON lists "/fr/index.html" before
    // "/index.html", as the expected text does.
    const std::map<std::string, std::string> manifest = {
        {"/index.html", "00000000000000000000000000000001"},
        {"/fr/index.html", "00000000000000000000000000000001"},
    };
    const cloudflare::DeploymentParts parts{
        .headers = "/*\n  X-Frame-Options: DENY\n",
        .workerScript = script,
        .routes = R"({"version":1,"include":["/api/order"],"exclude":[]})",
    };
    auto form = cloudflare::deploymentForm(manifest, parts);
    ASSERT_TRUE(form) << form.error();

    // Expected part order: manifest, branch, _headers, _worker.bundle, _routes.json.
    const Value expected = Value::parse(R"([
      {"name": "manifest", "text": "{\"/fr/index.html\":\"00000000000000000000000000000001\",\"/index.html\":\"00000000000000000000000000000001\"}"},
      {"name": "branch", "text": "main"},
      {"name": "_headers", "filename": "_headers", "type": "text/plain", "text": "/*\n  X-Frame-Options: DENY\n"},
      {"name": "_worker.bundle", "filename": "_worker.bundle", "type": "TYPE", "form": [
        {"name": "metadata", "text": "{\"main_module\":\"_worker.js\"}"},
        {"name": "_worker.js", "filename": "_worker.js", "type": "application/javascript+module", "text": "SCRIPT"}
      ]},
      {"name": "_routes.json", "filename": "_routes.json", "type": "application/json", "text": "{\"version\":1,\"include\":[\"/api/order\"],\"exclude\":[]}"}
    ])");
    Value parsed = parseForm(*form);
    // Five parts: the three `DeploymentParts` fields each add one part to manifest and branch.
    ASSERT_EQ(parsed.size(), 5u) << parsed.dump();
    // The nested content type carries the bundle's own random boundary.
    const std::string bundleType = parsed[3]["type"].get<std::string>();
    EXPECT_THAT(bundleType, testing::StartsWith("multipart/form-data; boundary="));
    // The nested boundary must differ from the outer one, or the outer delimiter would appear
    // inside the bundle and end it early.
    EXPECT_NE(bundleType, form->contentType);
    // The bundle type holds a random boundary, and the script contains CR LF. Both are set from
    // live values here rather than written in the JSON literal.
    Value want = expected;
    want[3]["type"] = bundleType;
    // A byte-for-byte match shows that CR LF, the "--" line and the Arabic text all survived
    // inside the part.
    want[3]["form"][1]["text"] = script;
    EXPECT_EQ(parsed, want) << parsed.dump();
}

// An empty manifest serializes as "{}", and the branch field is still sent.
TEST(UploadForm, WithoutPartsOnlyManifestAndBranch) {
    auto form = cloudflare::deploymentForm({}, {});
    ASSERT_TRUE(form) << form.error();
    EXPECT_EQ(parseForm(*form),
              Value::parse(R"([{"name":"manifest","text":"{}"},{"name":"branch","text":"main"}])"));
}

TEST(UploadForm, WorkerBundleOnItsOwn) {
    auto bundle = cloudflare::workerBundle("export default {};");
    ASSERT_TRUE(bundle) << bundle.error();
    EXPECT_EQ(parseForm(*bundle), Value::parse(R"([
      {"name": "metadata", "text": "{\"main_module\":\"_worker.js\"}"},
      {"name": "_worker.js", "filename": "_worker.js", "type": "application/javascript+module", "text": "export default {};"}
    ])"));
}

// Two forms built from the same input must differ in boundary. The pattern allows digits,
// lowercase letters and dashes, up to MIME's 70-character limit.
TEST(UploadForm, EachFormHasAFreshBoundaryWithinTheRulesOfMime) {
    auto a = cloudflare::workerBundle("x"), b = cloudflare::workerBundle("x");
    ASSERT_TRUE(a && b);
    const std::string boundary = boundaryOf(*a);
    EXPECT_NE(boundary, boundaryOf(*b));
    EXPECT_THAT(boundary, testing::MatchesRegex("[-0-9a-z]{1,70}"));
    // The body must end with the closing delimiter: two dashes, the boundary, two dashes, then CR
    // LF.
    EXPECT_THAT(a->data, testing::EndsWith("--" + boundary + "--\r\n"));
}

// A quote and CR LF in the field name and the filename must not start a new header line, and node
// must still find both parts with their values.
TEST(UploadForm, NamesCannotBreakOutOfTheirQuotes) {
    auto writer = cloudflare::MultipartWriter::create();
    ASSERT_TRUE(writer);
    writer->field("a\"b\r\nX-Injected: 1", "v");
    writer->file("f", "name\".txt", "text/plain", "content");
    // `close` takes the writer as an rvalue, so it is spent afterwards.
    const auto body = std::move(*writer).close();
    EXPECT_THAT(body.data, testing::Not(testing::HasSubstr("\r\nX-Injected")));
    const Value parsed = parseForm(body);
    ASSERT_EQ(parsed.size(), 2u) << parsed.dump();
    EXPECT_EQ(parsed[0]["text"], "v");
    EXPECT_EQ(parsed[1]["text"], "content");
}
