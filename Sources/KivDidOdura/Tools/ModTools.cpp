#include "KivDidOdura/Tools/ModTools.h"

#include "KivBase/Json.h"
#include "KivBase/MainQueue.h"
#include "KivBase/NlohmannJson.h"
#include "KivBase/Uuid.h"
#include "KivDidOdura/Tools/DidOduraTools.h"
#include "KivNotifications/NotificationCenter.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <future>
#include <memory>
#include <optional>

namespace kiv::didodura {

namespace {

// Shared by the answer observer and the time-out of one request; touched on
// the main thread only, so `done` needs no lock.
struct ModEvalWaiter {
    std::string requestId;
    bool done { false };
    notify::ObserverToken token;
    ScheduledCall timeout;
    std::promise<Expected<std::string>> answer;
};

Expected<std::string> answerText(const nlohmann::json& userInfo)
{
    if (const auto* error = json::findString(userInfo, "error"))
        return fail("mod_eval: " + *error);
    if (const auto* result = json::findString(userInfo, "result"))
        return *result;
    return "ok";
}

// Removes the observer and the pending time-out on the main thread, where
// they were made, then hands the text to the waiting caller.
void finish(ModEvalWaiter& waiter, Expected<std::string> text)
{
    waiter.done = true;
    waiter.token.reset();
    auto pending = std::move(waiter.timeout);
    pending.cancel();
    waiter.answer.set_value(std::move(text));
}

bool matchesLoosely(const std::string& displayName, const std::string& query)
{
    return displayName.find(query) != std::string::npos || query.find(displayName) != std::string::npos;
}

} // namespace

ModEvalExchange::ModEvalExchange(Dependencies dependencies)
    : m_deps(dependencies)
{
}

Expected<std::string> ModEvalExchange::evaluate(const std::string& js, const std::string& requestId) const
{
    if (m_deps.mainQueue.isMainThread())
        return fail("mod_eval: called on the main thread, which must stay free to deliver the answer; call it from a tool thread.");
    auto waiter = std::make_shared<ModEvalWaiter>();
    waiter->requestId = requestId;
    auto answer = waiter->answer.get_future();
    m_deps.mainQueue.post([deps = m_deps, waiter, js] {
        std::weak_ptr<ModEvalWaiter> weak = waiter;
        waiter->token = deps.center.addObserver(kModEvalResultNotice, [weak](const notify::Notification& notice) {
            auto live = weak.lock();
            if (!live || live->done || !notice.userInfo.is_object())
                return;
            const auto* id = json::findString(notice.userInfo, "requestId");
            if (!id || *id != live->requestId)
                return;
            finish(*live, answerText(notice.userInfo));
        }, deps.mainQueue);
        deps.center.post(kModEvalNotice, nlohmann::json { { "js", js }, { "requestId", waiter->requestId } });
        if (waiter->done)
            return;
        waiter->timeout = deps.scheduler.schedule(deps.timeout, [weak] {
            if (auto live = weak.lock(); live && !live->done)
                finish(*live, fail(std::string(kTimeoutText)));
        });
    });
    return answer.get();
}

Expected<std::string> execModEval(const ModEvalExchange& exchange, const nlohmann::json& arguments)
{
    auto js = text::trimmedWhitespace(stringArgument(arguments, "js"));
    if (js.empty())
        return fail("mod_eval requires `js`. Example: document.querySelectorAll('.key')[0].click()");
    return exchange.evaluate(js, Uuid::random().text());
}

Expected<std::string> execModOpen(const nlohmann::json& arguments, const std::vector<InstalledModule>& installed,
    const std::function<void(const std::string& appId)>& open)
{
    std::string raw;
    if (arguments.is_object() && json::findString(arguments, "name"))
        raw = stringArgument(arguments, "name");
    else
        raw = stringArgument(arguments, "id");
    auto query = text::trimmedWhitespace(raw);
    if (query.empty())
        return fail("mod_open requires `name` \u2014 the mod's display name (or its id).");
    auto lowered = text::lowercased(query);
    auto firstWhere = [&installed](auto test) -> const InstalledModule* {
        for (const auto& module : installed)
            if (test(module))
                return &module;
        return nullptr;
    };
    const auto* hit = firstWhere([&](const InstalledModule& m) { return text::lowercased(m.targetAppId) == lowered; });
    if (!hit)
        hit = firstWhere([&](const InstalledModule& m) { return text::lowercased(m.displayName) == lowered; });
    if (!hit)
        hit = firstWhere([&](const InstalledModule& m) { return matchesLoosely(text::lowercased(m.displayName), lowered); });
    if (!hit) {
        std::string names;
        for (const auto& module : installed)
            names += (names.empty() ? "" : ", ") + module.displayName;
        return fail(fmt::format("mod_open: no installed mod matches '{}'. Installed: {}.", query, names.empty() ? "(none)" : names));
    }
    open(hit->targetAppId);
    return fmt::format("Opened {} ({}) \u2014 it is now the active mod. Use mod_eval to operate it.", hit->displayName, hit->targetAppId);
}

} // namespace kiv::didodura
