// The site password gate: the files it writes, and those files run under
// Node as the static-site host runs them.

#include "KivWebDesigner/Publish/WebAccessGate.h"

#include "KivBase/Files.h"
#include "KivProcess/ChildProcess.h"
#include "KivTestSupport/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace kiv::webdesigner {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The gate is checked from both sides: as files written into a project folder, and as code that
// answers requests. WebAccessGate::apply takes the project's meta, writes or removes the files and
// returns the meta with its session secret. kGateCheck then imports the generated functions, sends
// them requests and prints the answers under one key for each case, which the last test reads. A
// key added or renamed in the script has to be changed in the C++ checks too. The quotes, spaces
// and ampersand in this password have to survive argument passing, form encoding and JSON.
constexpr std::string_view kPassword = "flour & water \"42\"";

// Runs the generated functions as the host would: each file imported as a
// module, each request a fresh context; prints what they answered.
constexpr std::string_view kGateCheck = R"js(// Runs the site gate's generated functions as the host would: each file
// imported as a module, each request a fresh context. Prints one JSON
// object of what they answered.
import { pathToFileURL } from "node:url";

const [dir, password] = process.argv.slice(2);
const middleware = await import(pathToFileURL(dir + "/functions/_middleware.js"));
const login = await import(pathToFileURL(dir + "/functions/auth/login.js"));
const logout = await import(pathToFileURL(dir + "/functions/auth/logout.js"));
const site = "https://site.example";

function context(path, headers = {}, init = {}) {
  return { request: new Request(site + path, { headers, ...init }), next: () => new Response("passed", { status: 200 }) };
}
function answer(response) {
  return { status: response.status, location: response.headers.get("Location"), cookie: response.headers.get("Set-Cookie") };
}
const gate = async (path, cookie) => answer(await middleware.onRequest(context(path, cookie ? { Cookie: cookie } : {})));
const post = async (fields) =>
  answer(await login.onRequestPost(context("/auth/login", { "Content-Type": "application/x-www-form-urlencoded" },
    { method: "POST", body: new URLSearchParams(fields).toString() })));

const out = {};
for (const path of ["/login.html", "/login.htmlx", "/favicon.ico", "/favicon.icon", "/auth/login/more", "/docs/page?x=1"])
  out[path] = await gate(path);
out.right = await post({ password, next: "/docs" });
out.wrong = await post({ password: password + "x", next: "/docs" });
out.json = answer(await login.onRequestPost(context("/auth/login", { "Content-Type": "application/json" },
  { method: "POST", body: JSON.stringify({ password, next: "/shop" }) })));
out.evil = await post({ password, next: "//evil" });
out.backslash = await post({ password, next: "/\\evil.com" });
out.control = await post({ password, next: "/a\u0001b" });
const cookie = (out.right.cookie || "").split(";")[0];
out.signedIn = await gate("/docs", "other=1; " + cookie);
const last = cookie.slice(-1);
out.tampered = await gate("/docs", cookie.slice(0, -1) + (last === "0" ? "1" : "0"));
out.longer = await gate("/docs", cookie + "0");
out.expired = await gate("/docs", "kiv_gate=1." + cookie.split(".")[1]);
out.get = answer(await login.onRequestGet());
out.logout = answer(await logout.onRequest());
console.log(JSON.stringify(out));
)js";

// A file that is absent or cannot be read comes back as empty text, which callers have to rule out
// before they check that something is not in it.
std::string gateFile(const std::string& dir, std::string_view path)
{
    return base::readFile(dir + "/" + std::string(path)).value_or("");
}

TEST(WebAccessGate, WritesFourFilesAndKeepsItsSecret)
{
    test::TempDir home;
    WebProjectMeta meta;
    meta.title = "Rosa's \"Bakery\" & <Co>";
    meta.accessPassword = std::string("  ") + std::string(kPassword) + "\t";
    const auto applied = WebAccessGate::apply(home.path(), meta);
    ASSERT_TRUE(applied) << applied.error().message;
    const auto& kept = *applied;
    ASSERT_TRUE(kept.accessSessionSecret);
    // Sixty-four hex digits stand for 32 bytes.
    EXPECT_TRUE(std::regex_match(*kept.accessSessionSecret, std::regex("[0-9a-f]{64}")));
    // Applying the returned meta again keeps the secret. A new one each time would no longer match
    // sessions signed with the one before.
    EXPECT_EQ(WebAccessGate::apply(home.path(), kept)->accessSessionSecret, kept.accessSessionSecret);

    for (auto path : { WebAccessGate::kMiddlewarePath, WebAccessGate::kLoginPath, WebAccessGate::kLogoutPath, WebAccessGate::kLoginPagePath }) {
        const auto text = gateFile(home.path(), path);
        ASSERT_FALSE(text.empty()) << path;
        // A plain word from the password is searched for, since the quotes and the ampersand might
        // be escaped in a file and hide a match on the whole.
        EXPECT_EQ(text.find("flour"), std::string::npos) << path;
        // Two equal truths are compared here: the secret has to be in the middleware and the login
        // function, and must not be in the logout function or in the login page, which is sent to
        // visitors.
        EXPECT_EQ(text.find(*kept.accessSessionSecret) != std::string::npos,
            path == WebAccessGate::kMiddlewarePath || path == WebAccessGate::kLoginPath)
            << path;
        // The login page is HTML and is not held to the header; the three function files have to
        // begin with it.
        if (path != WebAccessGate::kLoginPagePath) {
            EXPECT_EQ(text.rfind(WebAccessGate::kHeader, 0), 0U) << path;
        }
    }
    EXPECT_NE(gateFile(home.path(), WebAccessGate::kLoginPagePath).find("<title>Rosa&#39;s &quot;Bakery&quot; &amp; &lt;Co&gt; · Sign in</title>"),
        std::string::npos);
    // U+2028 is escaped along with the quote, backslash and line feed because JavaScript before
    // ES2019 took it for a line end inside a string literal.
    EXPECT_EQ(WebAccessGate::jsStringLiteral("a\"b\\c\nd\u2028"), "\"a\\\"b\\\\c\\nd\\u2028\"");

    // A blank password takes the gate away, but not a functions folder
    // with other files in it.
    fs::create_directories(home.path() + "/functions/api");
    ASSERT_TRUE(base::writeFileAtomically(home.path() + "/functions/api/hello.js", "export {}"));
    meta.accessPassword = "   ";
    // With a blank password the meta comes back unchanged, with no secret added.
    EXPECT_EQ(WebAccessGate::apply(home.path(), meta), meta);
    EXPECT_FALSE(fs::exists(home.path() + "/functions/_middleware.js"));
    EXPECT_FALSE(fs::exists(home.path() + "/functions/auth"));
    EXPECT_FALSE(fs::exists(home.path() + "/login.html"));
    EXPECT_TRUE(fs::exists(home.path() + "/functions/api/hello.js"));
    // With the other file gone, a second run finds the functions folder empty and removes it. That
    // run also shows that taking the gate away twice does no harm.
    fs::remove_all(home.path() + "/functions/api");
    (void)WebAccessGate::apply(home.path(), meta);
    EXPECT_FALSE(fs::exists(home.path() + "/functions"));
}

TEST(WebAccessGate, AGateThatCannotBeWrittenIsAnErrorNotASiteWithoutIt)
{
    test::TempDir home;
    WebProjectMeta meta;
    meta.accessPassword = std::string(kPassword);
    // A plain file where the gate's folder goes.
    ASSERT_TRUE(base::writeFileAtomically(home.path() + "/functions", "not a folder"));
    // The functions path is a file, so no folder can be made there. The error has to reach the
    // publisher, and no login page may be left behind without the functions that enforce it.
    const auto applied = WebAccessGate::apply(home.path(), meta);
    ASSERT_FALSE(applied);
    EXPECT_FALSE(fs::exists(home.path() + "/login.html"));
    EXPECT_TRUE(WebAccessGate::notPublishedText(applied.error()).starts_with("Not published: the password gate's files could not be written ("));
}

TEST(WebAccessGate, TheGeneratedFunctionsAdmitOnlyASignedSession)
{
    test::TempDir home;
    WebProjectMeta meta;
    meta.accessPassword = std::string(kPassword);
    // The site gets a folder of its own so that the check script, written beside it, is not part
    // of what is tested.
    ASSERT_TRUE(base::createDirectories(home.path() + "/site"));
    (void)WebAccessGate::apply(home.path() + "/site", meta);
    // The host loads function files as ES modules; Node needs to be told.
    ASSERT_TRUE(base::writeFileAtomically(home.path() + "/site/package.json", R"({"type":"module"})"));
    ASSERT_TRUE(base::writeFileAtomically(home.path() + "/gate-check.mjs", kGateCheck));
    // The script reads the folder and the password from its arguments, in this order. Node has to
    // be on the PATH, and the time limit keeps a hanging script from blocking the tests.
    auto ran = process::run({ .program = "node",
                                .arguments = { home.path() + "/gate-check.mjs", home.path() + "/site", std::string(kPassword) },
                                .pathSearch = process::PathSearch::Yes },
        { .timeout = std::chrono::seconds(60) });
    ASSERT_TRUE(ran) << ran.error().message;
    ASSERT_EQ(ran->status.code, 0) << ran->standardError;
    // Parsing runs with exceptions off, so bad output gives a value that is not an object, and the
    // assertion below can print what the script really wrote.
    const auto out = json::parse(ran->standardOutput, nullptr, false);
    ASSERT_TRUE(out.is_object()) << ran->standardOutput << ran->standardError;
    // Without a cookie, only the login page, the icon and paths under /auth/login get through. The
    // two lookalikes, "/login.htmlx" and "/favicon.icon", are redirected, so the page and the icon
    // are matched by their whole names.
    EXPECT_EQ(out["/login.html"]["status"], 200);
    EXPECT_EQ(out["/favicon.ico"]["status"], 200);
    EXPECT_EQ(out["/auth/login/more"]["status"], 200);
    EXPECT_EQ(out["/login.htmlx"]["status"], 303);
    EXPECT_EQ(out["/favicon.icon"]["status"], 303);
    // The query is encoded together with the path, so "?x=1" stays part of the next value instead
    // of becoming a parameter of the login page.
    EXPECT_EQ(out["/docs/page?x=1"]["location"], "/login.html?next=%2Fdocs%2Fpage%3Fx%3D1");

    EXPECT_EQ(out["right"]["location"], "/docs");
    // The cookie holds a number, a dot and 64 hex digits, and lives for 43200 seconds, which is 12
    // hours.
    EXPECT_TRUE(std::regex_match(out["right"]["cookie"].get<std::string>(),
        std::regex("kiv_gate=[0-9]+\\.[0-9a-f]{64}; Path=/; HttpOnly; Secure; SameSite=Strict; Max-Age=43200")))
        << out["right"]["cookie"];
    // The login function takes a JSON body as well as a form.
    EXPECT_EQ(out["json"]["location"], "/shop");
    // A wrong password keeps the page asked for, so a second try still leads there, and sets no
    // cookie.
    EXPECT_EQ(out["wrong"]["location"], "/login.html?error=bad&next=%2Fdocs");
    EXPECT_TRUE(out["wrong"]["cookie"].is_null());
    // Browsers read "//evil" as another host and treat a backslash like a slash, so both could
    // lead off the site. These and a path with a control character are replaced by "/", though the
    // sign-in itself is accepted.
    for (const auto* next : { "evil", "backslash", "control" })
        EXPECT_EQ(out[next]["location"], "/") << next;
    // Another cookie is sent ahead of this one, so the gate has to pick its own out of the header.
    EXPECT_EQ(out["signedIn"]["status"], 200);
    // One changed last digit, one digit too many, and the number replaced by 1 under the old
    // signature are each sent back to sign in.
    for (const auto* refused : { "tampered", "longer", "expired" })
        EXPECT_EQ(out[refused]["status"], 303) << refused;
    EXPECT_EQ(out["get"]["location"], "/login.html");
    // An empty value with Max-Age=0 makes the browser drop the cookie. The path has to be the one
    // it was set with, or the browser would keep it.
    EXPECT_EQ(out["logout"]["cookie"], "kiv_gate=; Path=/; HttpOnly; Secure; SameSite=Strict; Max-Age=0");
}

} // namespace
} // namespace kiv::webdesigner
