#pragma once

// Stand-ins of the store's outside services for the desktop tests: the
// static-site tool wrangler as a script first on the deploy's PATH, and the
// creator payouts backend as a local HTTPS server.

#include "KivBase/Files.h"
#include "KivTestSupport/TempDir.h"
#include "KivTestSupport/TestHttpServer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace kiv::desktop::test {

// wrangler as a stand-in: records its arguments and working folder, then
// does what the mode file says: "ok" prints two deployment addresses,
// "fail" prints twenty lines and exits 1, "wait" waits for the release file
// first, "hang" never ends.
class FakeWrangler {
public:
    FakeWrangler()
    {
        EXPECT_TRUE(base::writeFileAtomically(bin.path() + "/wrangler",
            "#!/bin/sh\n"
            "echo \"$PWD|$*\" >> '" + calls() + "'\n"
            "mode=$(cat '" + bin.path() + "/mode')\n"
            "if [ \"$mode\" = hang ]; then exec sleep 600; fi\n"
            "if [ \"$mode\" = wait ]; then while [ ! -e '" + bin.path() + "/release' ]; do sleep 0.05; done; fi\n"
            "if [ \"$mode\" = fail ]; then i=1; while [ $i -le 20 ]; do echo \"line $i\"; echo; i=$((i+1)); done; exit 1; fi\n"
            "if [ -e '" + bin.path() + "/target' ]; then cp -R . \"$(cat '" + bin.path() + "/target')\"; fi\n"
            "echo 'Uploading...'\n"
            "echo 'Deployment complete! Take a peek over at https://abc123.qavo-site.pages.dev'\n"
            "echo 'Alias https://main.qavo-site.pages.dev' >&2\n",
            0755));
        setMode("ok");
    }
    void setMode(const std::string& mode) { EXPECT_TRUE(base::writeFileAtomically(bin.path() + "/mode", mode)); }
    // A successful deploy copies the site folder into `folder` (the store
    // site's stand-in serves it).
    void deployTo(const std::string& folder) { EXPECT_TRUE(base::writeFileAtomically(bin.path() + "/target", folder)); }
    void release() { EXPECT_TRUE(base::writeFileAtomically(bin.path() + "/release", "go")); }
    std::string calls() const { return bin.path() + "/calls"; }
    std::string recorded() const { return base::readFile(calls()).value_or(""); }

    kiv::test::TempDir bin;
};

// The payouts backend's three routes as a local HTTPS server.
class PayoutsBackend {
public:
    PayoutsBackend()
    {
        server.handle("GET", "/api/creator/onboard", [this](const kiv::test::ReceivedRequest&) {
            std::lock_guard lock(m_mutex);
            return nonceReply;
        });
        server.handle("POST", "/api/creator/onboard", [this](const kiv::test::ReceivedRequest& request) {
            std::lock_guard lock(m_mutex);
            onboardBodies.push_back(request.body);
            return kiv::test::ScriptedReply { .body = R"({"status":"started","onboardingUrl":"https://connect.stripe.example/setup/abc"})" };
        });
        server.handle("GET", "/api/creator/status", [this](const kiv::test::ReceivedRequest&) {
            std::lock_guard lock(m_mutex);
            return statusReply;
        });
    }
    // The handlers use the members declared after the server.
    ~PayoutsBackend() { server.stop(); }
    void setNonce(kiv::test::ScriptedReply reply)
    {
        std::lock_guard lock(m_mutex);
        nonceReply = std::move(reply);
    }
    std::vector<std::string> bodies()
    {
        std::lock_guard lock(m_mutex);
        return onboardBodies;
    }

    kiv::test::TestHttpServer server { kiv::test::Transport::tls };
    kiv::test::ScriptedReply statusReply { .body = R"({"status":"pending_verification"})" };

private:
    std::mutex m_mutex;
    kiv::test::ScriptedReply nonceReply { .body = R"({"nonce":"n0nce-0123456789abcdef"})" };
    std::vector<std::string> onboardBodies;
};

// The store site: a local HTTPS server answering every GET with the file of
// the same path in its folder (the query ignored), 404 when there is none.
class StoreSite {
public:
    StoreSite()
    {
        server.handle("GET", "/*", [folder = root.path()](const kiv::test::ReceivedRequest& request) {
            auto path = request.target.substr(0, request.target.find('?'));
            if (path.find("..") != std::string::npos)
                return kiv::test::ScriptedReply { .status = 404 };
            auto bytes = base::readFile(folder + path);
            return bytes ? kiv::test::ScriptedReply { .body = *bytes } : kiv::test::ScriptedReply { .status = 404 };
        });
    }

    kiv::test::TempDir root;
    kiv::test::TestHttpServer server { kiv::test::Transport::tls };
};

} // namespace kiv::desktop::test
