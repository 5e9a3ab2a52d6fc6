/*
 * Drives the pairing routes for codes, token checks, status and automatic pairing through a real
 * manager, with a manual clock in place of real time. The Router fixture supplies attestation,
 * identity, owner and consent through callbacks that read its fields at call time, so a test
 * changes a field and the next request sees it. Requests go in through send(), and the tests then
 * compare the answer with the audit entries, the consent prompts and the manager's device list.
 * Attempts at one instant from one address can be refused for their pace, so tests advance the
 * clock or use another address between code pairings.
 */
#include "KivPairing/PairingRouter.h"

#include "PairingTestClock.h"

#include <gtest/gtest.h>

#include <thread>

namespace kiv::pairing {
namespace {

using namespace std::chrono_literals;

// The field order matches the braces in the audit callback, which fills it by position.
struct AuditEntry {
    std::string clientIP, method, path;
    bool granted;
    std::string detail;
};

// Clock, manager and router depend on each other in that order, so their declarations must keep
// it. The callbacks hold this, so the fixture must not move.
struct Router {
    test::ManualClock clock;
    std::shared_ptr<PairingManager> manager = std::make_shared<PairingManager>(PairingManager::Options { .storage = {}, .log = {},
        .now = clock.function(), .randomBytes = {}, .validateAuthToken = {} });
    // The concurrent test lets two requests write audits at once. Tests read the list without the
    // lock, after the requests have ended.
    std::mutex auditMutex;
    std::vector<AuditEntry> audits;
    bool attested { true };
    // Has three states: empty means no verifier is configured, otherwise it holds either a
    // verified identity or the failure to report.
    std::optional<std::expected<AppleIdentity, IdentityFailure>> identity;
    // Empty until the router calls ownerSetter, or until a test sets it to stand for a machine
    // that is already bound.
    std::optional<std::string> owner;
    ConsentDecision consentAnswer { ConsentDecision::allow };
    std::vector<ConsentPrompt> prompts;
    PairingRouter router { manager, providers() };

    PairingRouter::Providers providers()
    {
        PairingRouter::Providers providers;
        providers.appAttestation = [this](const PairingHTTPRequest&) { return attested; };
        providers.audit = [this](const std::string& ip, const std::string& method, const std::string& path, bool granted, const std::string& detail) {
            std::lock_guard lock(auditMutex);
            audits.push_back({ ip, method, path, granted, detail });
        };
        providers.appleJWT = [this](const std::string&) -> std::expected<AppleIdentity, IdentityFailure> {
            if (identity)
                return *identity;
            // Without an error code this means not configured. Automatic pairing answers it with
            // 501, the status route with 403.
            return std::unexpected(IdentityFailure { std::nullopt, "Auth validator not configured" });
        };
        providers.ownerProvider = [this] { return owner; };
        providers.ownerSetter = [this](const std::string& sub) { owner = sub; };
        providers.consent = [this](const ConsentPrompt& prompt) {
            // Recorded before answering, so a denied request still counts as a prompt.
            prompts.push_back(prompt);
            return consentAnswer;
        };
        providers.now = clock.function();
        return providers;
    }

    std::optional<PairingHTTPResponse> send(std::string method, std::string path, std::string body = {}, std::map<std::string, std::string> headers = {},
        std::string ip = "10.0.0.9", std::optional<std::string> bearer = std::nullopt)
    {
        // Copied first because the braces below are evaluated left to right: path has been moved
        // from by the time the target is filled.
        auto target = path;
        return router.handle({ std::move(method), std::move(path), std::move(headers), std::move(body), std::move(ip), std::move(target), std::move(bearer) });
    }
    // Expects a claimed route and a JSON body. Anything that isn't JSON makes parse throw, which
    // fails the test.
    nlohmann::json bodyOf(const std::optional<PairingHTTPResponse>& response) { return nlohmann::json::parse(response->body); }
    // Makes a new code on every call and returns it, so a test that needs the same code twice must
    // keep the result.
    std::string code()
    {
        manager->generateCode("10.0.0.5", 1984, std::nullopt);
        return manager->codeState().code;
    }
    std::string pairBody(const std::string& code, const std::string& name = "Phone")
    {
        return nlohmann::json { { "code", code }, { "deviceName", name } }.dump();
    }
};

TEST(PairingRouter, ClaimsExactlyItsRoutes)
{
    Router r;
    // With attestation refused, a claimed route answers 403 and an unclaimed one gives no response
    // at all, which tells the two apart.
    r.attested = false;
    // The query is left out of the match, and the lower-case method below matches too.
    EXPECT_EQ(r.send("GET", "/pair/status?x=1")->statusCode, 403);
    EXPECT_EQ(r.send("post", "/pair", "{}")->statusCode, 403);
    // A trailing slash, a wrong method and a longer path that merely starts like a route are all
    // left unclaimed.
    for (auto [method, path] : std::vector<std::pair<std::string, std::string>> {
             { "POST", "/pair/" }, { "GET", "/pair" }, { "PUT", "/pair" }, { "DELETE", "/pair/status" }, { "POST", "/pairing" } })
        EXPECT_FALSE(r.send(method, path)) << method << " " << path;
    EXPECT_EQ(r.bodyOf(r.send("GET", "/pair/status"))["error"], "Invalid app attestation \u2014 only official Kiv apps can query status");
    // Attestation is still refused here, so 413 shows that the size is checked first.
    EXPECT_EQ(r.send("POST", "/pair", std::string(PairingRouter::maxBodyBytes + 1, ' '))->statusCode, 413);
}

TEST(PairingRouter, CleansDeviceNames)
{
    // Control characters and the zero-width space are dropped, which can leave nothing.
    EXPECT_EQ(PairingRouter::sanitizeDeviceName("\x01\x1f\u200b"), "");
    // The soft hyphen goes as well, while 0x7f stays.
    EXPECT_EQ(PairingRouter::sanitizeDeviceName("Jo\u200bhn\u00adny's phone\x7f"), "Johnny's phone\x7f");
    // Cut to 64 characters: the last six of the 70 are lost.
    EXPECT_EQ(PairingRouter::sanitizeDeviceName(std::string(70, 'a')), std::string(64, 'a'));
    EXPECT_EQ(PairingRouter::sanitizeDeviceName("\u00e9t\u00e9"), "\u00e9t\u00e9");
}

TEST(PairingRouter, CodePairingAnswersAuditsAndRefusesAReusedOrLateCode)
{
    Router r;
    const auto code = r.code();
    // The zero-width space in the name is gone by the time the audit entry says John.
    auto paired = r.send("POST", "/pair", r.pairBody(code, "Jo\u200bhn"));
    ASSERT_EQ(paired->statusCode, 200);
    auto body = r.bodyOf(paired);
    EXPECT_EQ(body["token"].get<std::string>().size(), 43u);
    EXPECT_TRUE(body.contains("deviceId"));
    EXPECT_FALSE(body.contains("challenge"));
    EXPECT_EQ(paired->headers.at("Content-Type"), "application/json");

    // Moves past the pacing per address, so the reused code is judged as a code and not answered
    // with 429.
    r.clock.advance(1s);
    auto reused = r.send("POST", "/pair", r.pairBody(code));
    EXPECT_EQ(reused->statusCode, 403);
    EXPECT_EQ(r.bodyOf(reused)["error"], "Invalid or expired pairing code");
    ASSERT_EQ(r.audits.size(), 2u);
    EXPECT_EQ(r.audits[0].detail, "Paired: John");
    EXPECT_TRUE(r.audits[0].granted);
    EXPECT_EQ(r.audits[0].clientIP, "10.0.0.9");
    EXPECT_EQ(r.audits[1].detail, "Invalid pairing code");
    EXPECT_FALSE(r.audits[1].granted);

    const auto late = r.code();
    // At 301 s the code is too old, and the manager no longer reports it as active.
    r.clock.advance(301s);
    EXPECT_EQ(r.send("POST", "/pair", r.pairBody(late))->statusCode, 403);
    EXPECT_FALSE(r.manager->codeState().active);

    // Neither malformed body is answered with 429, though both come from one address at the same
    // instant, so the fields are checked before the pace.
    EXPECT_EQ(r.send("POST", "/pair", R"({"code":"X","deviceName":3})", {}, "10.0.0.10")->statusCode, 400);
    EXPECT_EQ(r.bodyOf(r.send("POST", "/pair", "[]", {}, "10.0.0.10"))["error"], "Missing 'code' or 'deviceName'");
}

TEST(PairingRouter, GuessingIsLimitedPerAddressAndByFiveWrongCodes)
{
    Router r;
    const auto code = r.code();
    EXPECT_EQ(r.send("POST", "/pair", r.pairBody("AAAAAA"))->statusCode, 403);
    // Even the right code is refused when it follows another attempt from the same address at the
    // same instant.
    auto tooSoon = r.send("POST", "/pair", r.pairBody(code));
    EXPECT_EQ(tooSoon->statusCode, 429);
    EXPECT_EQ(r.bodyOf(tooSoon)["error"], "Too many pairing attempts");
    // The first guess and these four make the five wrong codes that the audit entry names.
    for (int i = 0; i < 4; ++i) {
        r.clock.advance(1s);
        EXPECT_EQ(r.send("POST", "/pair", r.pairBody("AAAAAA"))->statusCode, 403);
    }
    EXPECT_EQ(r.audits.back().detail, "Pairing code expired after 5 failed attempts");
    r.clock.advance(1s);
    // The pace is fine and the code was right, but the wrong guesses have ended it.
    EXPECT_EQ(r.send("POST", "/pair", r.pairBody(code))->statusCode, 403);
}

TEST(PairingRouter, TwoConcurrentPairsWithOneCodeGiveOneDevice)
{
    Router r;
    const auto code = r.code();
    std::optional<PairingHTTPResponse> first, second;
    {
        // The threads join at the end of the block, so both answers are complete when read below.
        // Two addresses keep the pacing out of the race.
        std::jthread a([&] { first = r.send("POST", "/pair", r.pairBody(code), {}, "10.0.0.1"); });
        std::jthread b([&] { second = r.send("POST", "/pair", r.pairBody(code), {}, "10.0.0.2"); });
    }
    // Either thread may win, so the statuses are compared without regard to order.
    std::multiset<int> statuses { first->statusCode, second->statusCode };
    EXPECT_EQ(statuses, (std::multiset<int> { 200, 403 }));
    EXPECT_EQ(r.manager->listDevices().size(), 1u);
}

TEST(PairingRouter, VerifyChecksTheTokenAndRegistersNoKeyWithoutAChallenge)
{
    Router r;
    auto paired = r.bodyOf(r.send("POST", "/pair", r.pairBody(r.code())));
    const auto token = paired["token"].get<std::string>();
    EXPECT_EQ(r.bodyOf(r.send("POST", "/pair/verify", nlohmann::json { { "token", token } }.dump())), (nlohmann::json { { "valid", true } }));
    // An unknown token is a normal answer of false, while a token of the wrong type is a bad
    // request.
    EXPECT_EQ(r.bodyOf(r.send("POST", "/pair/verify", R"({"token":"nope"})")), (nlohmann::json { { "valid", false } }));
    EXPECT_EQ(r.send("POST", "/pair/verify", R"({"token":1})")->statusCode, 400);
    // The key fields arrive although pairing handed out no challenge. The answer then has no
    // keyRegistered field.
    auto keyed = r.bodyOf(r.send("POST", "/pair/verify",
        nlohmann::json { { "token", token }, { "challengeResponse", "sig" }, { "publicKey", "key" }, { "deviceId", paired["deviceId"] } }.dump()));
    EXPECT_FALSE(keyed.contains("keyRegistered"));
}

TEST(PairingRouter, StatusIsAnonymousWithoutATokenAndScopedToTheAppleSubject)
{
    Router r;
    // Separate addresses let both pairings happen at the same instant.
    auto phone = r.bodyOf(r.send("POST", "/pair", r.pairBody(r.code(), "Phone"), {}, "10.0.0.1"));
    r.send("POST", "/pair", r.pairBody(r.code(), "Tablet"), {}, "10.0.0.2");
    // Without a bearer the caller learns how many devices there are and nothing about them. An
    // empty bearer counts as none.
    EXPECT_EQ(r.bodyOf(r.send("GET", "/pair/status")), (nlohmann::json { { "paired", false }, { "device_count", 2 } }));
    EXPECT_EQ(r.bodyOf(r.send("GET", "/pair/status", {}, {}, "10.0.0.9", ""))["device_count"], 2);

    auto refused = r.send("GET", "/pair/status", {}, {}, "10.0.0.9", "id-token");
    EXPECT_EQ(refused->statusCode, 403);
    EXPECT_EQ(r.bodyOf(refused)["error"], "Apple identity token invalid");
    EXPECT_EQ(r.audits.back().detail, "Apple JWT rejected on status: Auth validator not configured");
    // An expired token gets a message of its own; the failure without a code above got the general
    // one.
    r.identity = std::unexpected(IdentityFailure { AppleJWTError::expired, "Token expired" });
    EXPECT_EQ(r.bodyOf(r.send("GET", "/pair/status", {}, {}, "10.0.0.9", "id-token"))["error"], "Apple identity token expired");

    // Binds the phone and leaves the tablet without an account, so the count for this subject
    // drops from 2 to 1.
    ASSERT_TRUE(r.manager->bindAppleUserIDIfMissing(phone["deviceId"], "001234.apple"));
    r.identity = AppleIdentity { "001234.apple", std::nullopt };
    auto scoped = r.bodyOf(r.send("GET", "/pair/status", {}, {}, "10.0.0.9", "id-token"));
    EXPECT_EQ(scoped["paired"], true);
    EXPECT_EQ(scoped["device_count"], 1);
    EXPECT_EQ(scoped["deviceName"], "Phone");
    // The last six characters of the subject.
    EXPECT_EQ(scoped["apple_sub_suffix"], ".apple");
    EXPECT_EQ(scoped["user_id"], nullptr);
    EXPECT_EQ(scoped["devices"][0]["is_recent"], true);
    EXPECT_TRUE(scoped["devices"][0].contains("last_seen"));

    // The verifier accepted this identity, but an empty subject is refused all the same.
    r.identity = AppleIdentity { "", std::nullopt };
    auto empty = r.send("GET", "/pair/status", {}, {}, "10.0.0.9", "id-token");
    EXPECT_EQ(empty->statusCode, 403);
    EXPECT_EQ(r.bodyOf(empty)["error"], "Apple identity token invalid");
}

} // namespace
} // namespace kiv::pairing

namespace kiv::pairing {
namespace {

// The token text is arbitrary because the appleJWT callback ignores it, but it must not be empty.
// The name field is device_name here and deviceName on /pair.
std::string autoBody(const std::string& name = "Ada's phone") { return nlohmann::json { { "auth_token", "identity-token" }, { "device_name", name } }.dump(); }

TEST(PairingRouter, AutomaticPairingAsksTheOwnerAndBindsTheFirstAccount)
{
    Router r;
    r.identity = AppleIdentity { "001234.abcdef0123456789", std::nullopt };
    auto paired = r.send("POST", "/pair/auto", autoBody());
    ASSERT_EQ(paired->statusCode, 200) << paired->body;
    auto body = r.bodyOf(paired);
    EXPECT_EQ(body["status"], "new");
    EXPECT_TRUE(body.contains("deviceId") && body.contains("token"));
    ASSERT_EQ(r.prompts.size(), 1u);
    // With no email the label falls back to the last six characters of the subject; the separate
    // suffix has the last four.
    EXPECT_EQ(r.prompts[0].appleIDLabel, "phone sign-in \u2026456789");
    EXPECT_EQ(r.prompts[0].appleSubSuffix, "6789");
    EXPECT_EQ(r.prompts[0].displayName, "Ada's phone");
    // No owner was set before, so the first approved account becomes the owner.
    EXPECT_EQ(r.owner, "001234.abcdef0123456789");
    // The audit text shortens the subject to its first eight characters.
    EXPECT_EQ(r.audits.back().detail, "Auto-paired: Ada's phone (Apple sub 001234.a\u2026)");
    const auto firstToken = body["token"].get<std::string>();

    // The same phone again: no prompt, a fresh token, the old one refused.
    auto again = r.send("POST", "/pair/auto", autoBody());
    ASSERT_EQ(again->statusCode, 200);
    EXPECT_EQ(r.bodyOf(again)["status"], "existing");
    EXPECT_EQ(r.bodyOf(again)["deviceId"], body["deviceId"]);
    EXPECT_EQ(r.prompts.size(), 1u);
    EXPECT_NE(r.bodyOf(again)["token"], firstToken);
    EXPECT_FALSE(r.manager->verifyToken(firstToken));
    EXPECT_TRUE(r.manager->verifyToken(r.bodyOf(again)["token"].get<std::string>()));

    // Another account on a bound machine is refused before any prompt.
    r.identity = AppleIdentity { "009999.other", std::string("eve@example.com") };
    // The owner is compared before consent is asked, so a foreign account can't raise a prompt.
    // The count stays at 1.
    auto other = r.send("POST", "/pair/auto", autoBody("Eve's phone"));
    EXPECT_EQ(other->statusCode, 403);
    EXPECT_EQ(r.bodyOf(other)["error"], "This Mac is bound to a different Apple account");
    EXPECT_EQ(r.audits.back().detail, "Owner mismatch");
    EXPECT_EQ(r.prompts.size(), 1u);
}

TEST(PairingRouter, AutomaticPairingAnswersTheOwnersRefusalsAndTheVerifiersFailures)
{
    struct Case {
        ConsentDecision decision;
        int status;
        std::string error;
        std::string audit;
    };
    for (const auto& [decision, status, error, audit] : std::vector<Case> {
             { ConsentDecision::deny, 403, "Pair request denied by Mac owner", "User denied consent" },
             { ConsentDecision::timeout, 408, "Pair request timed out without owner confirmation", "Consent timeout (60s)" },
             { ConsentDecision::tooMany, 429, "Too many pending pair requests", "Too many pending pair requests" } }) {
        // A new Router per decision, so the owner, prompts and audits of one case don't show in
        // the next.
        Router r;
        r.identity = AppleIdentity { "001234.abcdef", std::string("ada@example.com") };
        r.consentAnswer = decision;
        auto answer = r.send("POST", "/pair/auto", autoBody());
        EXPECT_EQ(answer->statusCode, status);
        EXPECT_EQ(r.bodyOf(answer)["error"], error);
        EXPECT_EQ(r.audits.back().detail, audit);
        // When the identity has an email, the prompt shows it in place of the shortened subject.
        EXPECT_EQ(r.prompts.at(0).appleIDLabel, "ada@example.com");
        // A refusal leaves neither an owner nor a device behind.
        EXPECT_FALSE(r.owner.has_value());
        EXPECT_TRUE(r.manager->listDevices().empty());
    }

    // No identity is set, so the verifier counts as not configured: 501 and no audit entry. The
    // coded failure below gives 403 and is audited.
    Router r;
    auto unconfigured = r.send("POST", "/pair/auto", autoBody());
    EXPECT_EQ(unconfigured->statusCode, 501);
    EXPECT_EQ(r.bodyOf(unconfigured)["error"], "Auto-pair not configured on this host");
    EXPECT_TRUE(r.audits.empty());
    r.identity = std::unexpected(IdentityFailure { AppleJWTError::expired, "expired" });
    auto expired = r.send("POST", "/pair/auto", autoBody());
    EXPECT_EQ(expired->statusCode, 403);
    EXPECT_EQ(r.bodyOf(expired)["error"], "Apple identity token expired");
    EXPECT_EQ(r.audits.back().detail, "Apple JWT rejected: expired");
    // The verifier would still say expired, so this message shows that the fields are checked
    // before it is asked.
    EXPECT_EQ(r.bodyOf(r.send("POST", "/pair/auto", R"({"auth_token":"","device_name":"x"})"))["error"], "Missing 'auth_token' or 'device_name'");
    EXPECT_TRUE(r.prompts.empty());
}

TEST(PairingRouter, ACodePairedDeviceIsBoundToTheAccountOnlyAfterTheOwnerAllows)
{
    Router r;
    // The device name is all that this pairing and the automatic one below have in common, yet the
    // later answer is "existing".
    ASSERT_EQ(r.send("POST", "/pair", r.pairBody(r.code(), "Ada's phone"))->statusCode, 200);
    // The owner already matches the account, so the refusal below comes from the consent answer
    // and not from an owner mismatch.
    r.owner = "001234.abcdef";
    r.identity = AppleIdentity { "001234.abcdef", std::nullopt };
    r.consentAnswer = ConsentDecision::deny;
    EXPECT_EQ(r.send("POST", "/pair/auto", autoBody(), {}, "10.0.0.11")->statusCode, 403);
    EXPECT_FALSE(r.manager->listDevices().at(0).appleUserID.has_value());
    r.consentAnswer = ConsentDecision::allow;
    auto bound = r.send("POST", "/pair/auto", autoBody(), {}, "10.0.0.11");
    EXPECT_EQ(r.bodyOf(bound)["status"], "existing");
    EXPECT_EQ(r.manager->listDevices().at(0).appleUserID, "001234.abcdef");
    // One prompt for the denial and one for the approval: being the owner's account doesn't skip
    // consent while the device is unbound.
    EXPECT_EQ(r.prompts.size(), 2u);
}

} // namespace
} // namespace kiv::pairing
