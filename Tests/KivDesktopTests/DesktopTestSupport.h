#pragma once

// What the desktop's tests share: the one QApplication of the test binary, a
// free port of 127.0.0.1 and plain HTTP to the gateway.

#include "KivBrain/Brain.h"
#include "KivBrain/BrainConfig.h"

#include "KivBase/NlohmannJson.h"

#include "KivHttp/HttpClient.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <functional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <future>
#include <random>
#include <string>
#include <vector>

namespace kiv::desktop::test {

inline constexpr std::chrono::seconds kWaitLimit { 60 };

// For QTest::qWaitForWindowActive, whose own 5 s is too short on a loaded
// machine, where the window system can take longer.
inline constexpr int kActiveLimitMs = static_cast<int>(std::chrono::milliseconds(kWaitLimit).count());

// The chat model the desktop tests' fake Ollama serves.
inline constexpr std::string_view kTestChatModel = "llama3.2:3b";

// One line of Ollama's streamed chat answer.
inline nlohmann::json ollamaChatLine(const std::string& text, bool done, std::string_view model = kTestChatModel)
{
    return { { "model", model }, { "message", { { "role", "assistant" }, { "content", text } } }, { "done", done } };
}

// The binary's one application, made by its main.
inline QApplication& application()
{
    return *qobject_cast<QApplication*>(QCoreApplication::instance());
}

// Runs the event loop until `done` holds or the limit passes.
template <typename Predicate>
bool waitFor(Predicate done, std::chrono::milliseconds limit = kWaitLimit)
{
    return QTest::qWaitFor(done, static_cast<int>(limit.count()));
}

// Runs the event loop in short slices until `done` holds or the limit
// passes. waitFor's one long processEvents call handles events back to back
// and returns only when none is left: beside a page that animates, the web
// engine's steps for another page, which run on this loop too, come seconds
// apart in it (a first render's page took 15 s to begin), while in slices,
// as in the program's own loop, they come at once.
template <typename Predicate>
bool turnUntil(Predicate done, std::chrono::milliseconds limit = kWaitLimit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        QTest::qWait(20);
    }
    return true;
}

// Waits for a frame of `window` drawn after this call. The render thread
// swaps the frame, so its signal is queued to the main thread: a QSignalSpy
// would be written from that thread while its list is freed.
inline bool waitForFrame(QQuickWindow* window)
{
    bool swapped = false;
    QObject receiver;
    QObject::connect(window, &QQuickWindow::frameSwapped, &receiver, [&swapped] { swapped = true; }, Qt::QueuedConnection);
    window->update();
    return waitFor([&] { return swapped; });
}

// Waits until `item` has a size and stands in the same place in the scene
// from one frame to the next, where a person would click it: a popup's
// entry or a new row is placed after it is made. The item is held by a
// QPointer, as in every helper here that lets frames pass: a Repeater over
// a list builds its rows anew when the list changes, and a row so replaced
// ends the wait as false instead of being read after it is gone.
inline bool waitForStill(QQuickWindow* window, QPointer<QQuickItem> item)
{
    QRectF last;
    const bool ended = waitFor([&] {
        if (!item || !waitForFrame(window) || !item)
            return !item;
        const auto at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const bool still = at == last && !at.isEmpty();
        last = at;
        return still;
    });
    return ended && !item.isNull();
}

// Scrolls the nearest scrolling area holding `target` until the target is
// inside its view, as a person scrolls to a control before clicking it: one
// below the view's edge is clipped and takes no click. The area stays within
// its content, or it springs back after the click.
inline void reveal(QQuickItem* target)
{
    if (!target)
        return;
    for (auto* at = target->parentItem(); at; at = at->parentItem()) {
        if (!at->inherits("QQuickFlickable"))
            continue;
        auto* content = at->property("contentItem").value<QQuickItem*>();
        auto top = target->mapToItem(content, QPointF(0, 0)).y();
        auto contentY = at->property("contentY").toReal();
        auto lowest = std::max(0.0, at->property("contentHeight").toReal() - at->height());
        if (top < contentY || top + target->height() > contentY + at->height())
            at->setProperty("contentY", std::clamp(top - at->height() / 2, 0.0, lowest));
        return;
    }
}

// Waits until `target` stands where a person would point at it: shown, the
// window's pending layout done (a column or layout places what it has just
// shown at the window's next polish, and a loaded machine can be late to
// it), the target scrolled into its view, and in the same place from one
// drawn frame to the next.
inline bool waitUntilPlaced(QQuickWindow* window, QPointer<QQuickItem> target)
{
    if (!target || !waitFor([&] { return !target || target->isVisible(); }) || !target || !QQuickTest::qWaitForPolish(window, kActiveLimitMs) || !target)
        return false;
    reveal(target);
    return waitForStill(window, target);
}

// A click of the window's pointer on the centre of `target` once it stands
// where a person would point at it. A place read before the window's polish,
// or twice without a frame drawn between, can be one a column or list is
// about to move it from, and the click then lands on whatever comes there.
inline void clickWhenPlaced(QQuickWindow* window, QPointer<QQuickItem> target, Qt::MouseButton button = Qt::LeftButton)
{
    ASSERT_TRUE(target);
    ASSERT_TRUE(waitUntilPlaced(window, target)) << (target ? target->objectName().toStdString() + " never stood still where it shows" : "its view built the item anew while frames passed: find it again");
    const auto centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    QTest::mouseMove(window, centre);
    QTest::mouseClick(window, button, {}, centre);
}

// Waits until no image of `window` is still loading (Image.Loading is 2).
inline bool waitForImagesLoaded(QQuickWindow* window)
{
    std::function<bool(QQuickItem*)> loading = [&](QQuickItem* item) {
        if (item->inherits("QQuickImageBase") && item->property("status").toInt() == 2)
            return true;
        for (auto* child : item->childItems())
            if (loading(child))
                return true;
        return false;
    };
    auto* root = window->contentItem()->parentItem() ? window->contentItem()->parentItem() : window->contentItem();
    return waitFor([&] { return !loading(root); });
}

// A port nothing listens on right now, below the kernel's range of ports it
// hands out by itself (32768 and up): a port from that range could be taken
// by any test's outgoing connection before the brain binds it. The brain's
// pairing listener takes the next port, so the port is even and both are
// free: two programs started side by side never share either.
inline bool portIsFree(std::uint16_t port)
{
    int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    bool free = ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(socket);
    return free;
}

inline std::uint16_t freePort()
{
    static std::mt19937 random(std::random_device {}());
    std::uniform_int_distribution<int> pairs(10000, 15999);
    for (int attempt = 0; attempt < 200; ++attempt) {
        auto port = static_cast<std::uint16_t>(2 * pairs(random));
        if (portIsFree(port) && portIsFree(static_cast<std::uint16_t>(port + 1)))
            return port;
    }
    return 0;
}

// Holds a port of 127.0.0.1 by listening on it.
class HeldPort {
public:
    HeldPort()
        : m_socket(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_socket, 1);
        socklen_t length = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~HeldPort() { ::close(m_socket); }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    std::uint16_t port() const { return m_port; }

private:
    int m_socket;
    std::uint16_t m_port { 0 };
};

inline std::string localURL(std::uint16_t port, std::string_view path)
{
    return "http://127.0.0.1:" + std::to_string(port) + std::string(path);
}

// Sends the request from a thread of its own while the event loop runs, so
// a route that needs the main thread can have it.
inline http::HttpResult<http::HttpResponse> fetch(http::HttpRequest request)
{
    http::RequestOptions options;
    options.absoluteTimeout = kWaitLimit;
    auto answer = std::async(std::launch::async, [request = std::move(request), options] { return http::HttpClient().sendReadingRefusals(request, options); });
    waitFor([&answer] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return answer.get();
}

// One tool call over the forge's MCP route, the way a coding agent makes it.
inline http::HttpRequest forgeToolRequest(std::uint16_t port, const std::string& name, const nlohmann::json& arguments)
{
    nlohmann::json call = { { "jsonrpc", "2.0" }, { "id", 1 }, { "method", "tools/call" },
        { "params", { { "name", name }, { "arguments", arguments } } } };
    http::HttpRequest request { .method = "POST", .url = localURL(port, "/v1/mcp/kiv-forge"), .body = call.dump() };
    request.headers.add("Authorization", "Bearer " + brain::BrainConfig::runtimeMCPToken());
    request.headers.add("Content-Type", "application/json");
    return request;
}

// The tool's result text in the route's answer, or what came back instead.
inline std::string forgeToolText(const http::HttpResult<http::HttpResponse>& answer)
{
    if (!answer)
        return answer.error().message;
    auto body = nlohmann::json::parse(answer->body, nullptr, false);
    if (!body.is_object() || !body.contains("result"))
        return answer->body;
    return body["result"]["content"][0].value("text", answer->body);
}

// The item named `name` in the visual tree below `root`, where a repeater's
// rows live, or in a window's (popups included: they show in its overlay).
inline QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (auto* child : root->childItems())
        if (auto* found = findItem(child, name))
            return found;
    return nullptr;
}

inline QQuickItem* findItem(QQuickWindow* window, const QString& name)
{
    return window ? findItem(window->contentItem(), name) : nullptr;
}

inline bool holds(const std::vector<std::string>& ids, const std::string& id)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// What the orbs' suites share, in a namespace of their own: other suites
// have helpers of these names.
namespace shots {

inline QPointF centreOf(QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).center();
}

// The window as drawn, as screenshots/<name>.png.
inline void saveShot(QQuickWindow* window, const QString& name)
{
    QDir().mkpath("screenshots");
    window->grabWindow().save("screenshots/" + name + ".png");
}

} // namespace shots

} // namespace kiv::desktop::test
