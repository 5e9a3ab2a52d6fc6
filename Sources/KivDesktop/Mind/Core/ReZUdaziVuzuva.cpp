/*
 * Fetches the memory statistics through the gateway and keeps the latest figures. `fetchStats`
 * hands `GatewayFetch` a reader that decodes the body with `read` and then replaces `m_figures`,
 * before any `done` callback runs. Loading state and errors live in the fetch object, so a failed
 * exchange leaves the last good figures in place beside its error.
 */
#include "KivMindCore/ReZUdaziVuzuva.h"

#include "KivBase/Json.h"

namespace kiv::mind {

namespace {

constexpr std::string_view kStatsPath = "/v1/memory/stats";

std::optional<std::int64_t> integerOf(const json::Value& object, std::string_view key)
{
    const auto* value = json::find(object, key);
    // Only a JSON integer counts. A text such as "12" or a fraction is treated like a missing key.
    return value && value->is_number_integer() ? std::optional(value->get<std::int64_t>()) : std::nullopt;
}

} // namespace

ReZUdaziVuzuva::ReZUdaziVuzuva(desktop::InAppGateway gateway, MainQueue& mainQueue)
    : m_gateway(std::move(gateway))
    , m_fetch(mainQueue, desktop::InAppGateway::limits(kTimeout, kMaxBodyBytes), GatewayFetch::WhileLoading::again)
{
    // `changed` is looked up at each call, so the owner may set or replace it after construction.
    m_fetch.changed = [this] {
        if (changed)
            changed();
    };
}

Expected<MemoryFigures> ReZUdaziVuzuva::read(std::string_view body, MemoryFigures figures)
{
    auto parsed = json::parse(body);
    if (!parsed || !parsed->is_object())
        return fail("The statistics answer was not a JSON object.");
    const auto& root = *parsed;
    // The top-level counts fall back to 0, so after any successful read they hold a value. The
    // army's counters below stay unset when missing, which lets the insights card show a dash
    // instead of a zero.
    figures.memoryCount = integerOf(root, "total_memories").value_or(0);
    figures.entityCount = integerOf(root, "relationships").value_or(0);
    figures.factCount = integerOf(root, "facts_total").value_or(0);
    figures.addedLast24h = integerOf(root, "added_last_24h").value_or(0);
    figures.pinnedCount = integerOf(root, "pinned").value_or(0);
    const auto* categories = json::find(root, "categories");
    // Counts the keys of the object, not the values in them: {"work": 4, "home": 9} gives 2.
    figures.categoryCount = categories && categories->is_object() ? static_cast<std::int64_t>(categories->size()) : 0;
    const auto* army = json::find(root, "army");
    // Without a usable "army" object an empty one takes its place, and every lookup below then
    // finds nothing.
    const auto& counters = army && army->is_object() ? *army : json::Value::object();
    figures.searchesPerformed = integerOf(counters, "searchesPerformed");
    figures.repairCycles = integerOf(counters, "repairCycles");
    figures.duplicatesRemoved = integerOf(counters, "duplicatesRemoved");
    figures.memoriesCompressed = integerOf(counters, "memoriesCompressed");
    figures.conversationCount = integerOf(counters, "conversationCount");
    const auto* running = json::find(counters, "isRunning");
    figures.armyRunning = running && running->is_boolean() ? std::optional(running->get<bool>()) : std::nullopt;
    figures.lastLibrarianRun = json::stringIfPresent(counters, "lastLibrarianRun");
    figures.lastRepairRun = json::stringIfPresent(counters, "lastRepairRun");
    return figures;
}

// Asked again while a fetch is under way, it fetches once more afterwards:
// the figures can have moved since that one was sent.
void ReZUdaziVuzuva::fetchStats(std::function<void()> done)
{
    auto take = [this](std::string_view body) -> Expected<void> {
        // Decoding works on a copy, so an error returns before `m_figures` is touched. On success
        // each field is assigned anew, and a counter missing from this answer does not keep its
        // earlier value.
        auto figures = KIV_TRY(read(body, m_figures));
        m_figures = std::move(figures);
        return {};
    };
    m_fetch.fetch(m_gateway.request("GET", kStatsPath), std::move(take), std::move(done));
}

} // namespace kiv::mind
