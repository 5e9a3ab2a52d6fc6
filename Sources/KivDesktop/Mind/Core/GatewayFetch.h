#pragma once

#include "KivBase/BackgroundWork.h"
#include "KivBase/Error.h"
#include "KivBase/MainQueue.h"
#include "KivHttp/HttpClient.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::mind {

// A Mind card's one request at a time to the gateway: sent off the main
// thread, its answer read back on it, the callers that asked meanwhile told
// once it is read. Main thread only.
class GatewayFetch {
public:
    // Reads a 2xx answer's body into the card; an error leaves the card as it was.
    using Read = std::function<Expected<void>(std::string_view body)>;
    enum class WhileLoading {
        join, // a fetch asked for meanwhile waits for the one under way
        again, // ... and then runs once more, for figures that moved meanwhile
    };

    GatewayFetch(MainQueue& mainQueue, http::RequestOptions limits, WhileLoading whileLoading = WhileLoading::join);

    bool isLoading() const { return m_loading; }
    const std::optional<std::string>& error() const { return m_error; }

    // Sends `request` unless one is under way; `done` runs once the answer
    // is read. `changed` hears of the start and of the end.
    void fetch(http::HttpRequest request, Read read, std::function<void()> done = {});

    std::function<void()> changed;
    // The error a card shows when the peer answered something that is not
    // HTTP; unset, the client's own message.
    std::optional<std::string> notHttpError;

private:
    struct Reply {
        int status { 0 };
        std::optional<std::string> body;
        std::string failure;
        bool notHttp { false };
    };

    void answered(Reply reply, const http::HttpRequest& request, const Read& read);
    void notify() const;

    http::RequestOptions m_limits;
    WhileLoading m_whileLoading;
    bool m_loading { false };
    bool m_again { false };
    std::optional<std::string> m_error;
    std::vector<std::function<void()>> m_waiting;
    http::HttpClient m_http;
    base::BackgroundWork m_work;
};

} // namespace kiv::mind
