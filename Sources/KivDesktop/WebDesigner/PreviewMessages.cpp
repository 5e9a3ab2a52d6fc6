/*
 * Turns the JSON bodies and dragged text that come from the preview into typed requests, words the
 * status line for a drop, and builds the script through which the page posts its messages. The
 * readers keep nothing between calls and answer nullopt for input of the wrong shape, so a caller
 * has one test to make. In the script, a handler turns a body into JSON text and gives it to the
 * channel object, or queues it until the channel is up.
 */
#include "PreviewMessages.h"

#include "KivBase/NlohmannJson.h"
#include "KivText/Text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace kiv::webdesigner::views {

namespace {

// The type test has to come first, since get_ref throws on a value that is not a string. A string
// of blanks counts as no value.
std::optional<std::string> trimmedNonEmpty(const nlohmann::json& value)
{
    if (!value.is_string())
        return std::nullopt;
    auto text = text::trimmedWhitespace(value.get_ref<const std::string&>());
    if (text.empty())
        return std::nullopt;
    return text;
}

// A missing key and a value of another type look the same to the caller: both give an empty
// string.
std::string stringOrEmpty(const nlohmann::json& object, std::string_view key)
{
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

} // namespace

// The id may be the whole body or sit under "id" in an object, so the string " card-1 " and the
// object {"id": "card-1"} both give card-1.
std::optional<std::string> removedCardID(const nlohmann::json& body)
{
    if (!body.is_object())
        return trimmedNonEmpty(body);
    auto found = body.find("id");
    if (found == body.end())
        return std::nullopt;
    return trimmedNonEmpty(*found);
}

std::optional<TextEdit> textEdit(const nlohmann::json& body)
{
    if (!body.is_object())
        return std::nullopt;
    TextEdit edit { stringOrEmpty(body, "oldHTML"), stringOrEmpty(body, "newHTML") };
    // Neither text is trimmed, because blanks are part of the HTML. The old text must not be
    // empty; a missing or empty newHTML is accepted and stays empty.
    if (edit.oldHTML.empty())
        return std::nullopt;
    return edit;
}

std::optional<std::vector<std::string>> cardOrder(const nlohmann::json& body)
{
    if (!body.is_object())
        return std::nullopt;
    auto found = body.find("order");
    if (found == body.end() || !found->is_array())
        return std::nullopt;
    std::vector<std::string> ids;
    // Entries that are not strings, or are blank, are skipped and the others keep their order:
    // ["a", 3, " b "] gives a, b. Duplicates are kept.
    for (const auto& element : *found)
        if (auto id = trimmedNonEmpty(element))
            ids.push_back(std::move(*id));
    if (ids.empty())
        return std::nullopt;
    return ids;
}

std::optional<std::string> creationIDOfDrag(std::string_view text)
{
    // The prefix must be the very first characters: "kiv-creation: 42 " gives 42, while a blank
    // ahead of the prefix gives nothing.
    if (!text.starts_with(kCreationDragPrefix))
        return std::nullopt;
    auto id = text::trimmedWhitespace(text.substr(kCreationDragPrefix.size()));
    if (id.empty())
        return std::nullopt;
    return id;
}

std::string dropOutcomeStatus(const CreationDropOutcome& outcome)
{
    using Outcome = CreationDropOutcome;
    // One overload for each kind of outcome. std::visit needs a match for all of them at compile
    // time, so a new kind must be given its text here.
    struct Status {
        std::string operator()(const Outcome::AddedToShowroom& added) const { return "Added \"" + added.title + "\" to showroom"; }
        std::string operator()(const Outcome::EmbeddedInPage& embedded) const
        {
            return "Inserted \"" + embedded.title + "\" into " + embedded.into;
        }
        std::string operator()(const Outcome::Unsupported& unsupported) const { return "Drop failed: " + unsupported.reason; }
        std::string operator()(const Outcome::NoProject&) const { return "Drop failed: project not found"; }
        std::string operator()(const Outcome::NoCreation&) const { return "Drop failed: creation no longer in store"; }
        std::string operator()(const Outcome::NoTargetPage&) const { return "Drop failed: no index.html to embed into"; }
    };
    return std::visit(Status {}, outcome.value);
}

std::string messageHandlersScript(std::string_view channelClient, std::string_view objectName, const std::vector<std::string_view>& names)
{
    std::vector<std::string> entries;
    // dump quotes and escapes the name, which then serves as both property key and argument:
    // "kivRemoveCard": handler("kivRemoveCard").
    for (auto name : names)
        entries.push_back(fmt::format("{0}: handler({0})", nlohmann::json(name).dump()));
    // Bodies posted before the channel is up wait for it, in order.
    return fmt::format(R"JS({0}
(function () {{
  if (window.top !== window) return;
  var receiver = null;
  var waiting = [];
  function connect() {{
    if (typeof qt === "undefined" || !qt.webChannelTransport) return false;
    new QWebChannel(qt.webChannelTransport, function (channel) {{
      receiver = channel.objects[{1}];
      waiting.forEach(function (entry) {{ receiver.post(entry[0], entry[1], true); }});
      waiting = [];
    }});
    return true;
  }}
  if (!connect()) {{
    var tries = 0;
    var timer = setInterval(function () {{ if (connect() || ++tries > 200) clearInterval(timer); }}, 25);
  }}
  function handler(name) {{
    return {{ postMessage: function (body) {{
      var text = JSON.stringify(body === undefined ? null : body);
      if (receiver) receiver.post(name, text, window.top === window);
      else waiting.push([name, text]);
    }} }};
  }}
  window.webkit = {{ messageHandlers: {{ {2} }} }};
}})();
)JS",
        channelClient, nlohmann::json(objectName).dump(), fmt::join(entries, ", "));
}

} // namespace kiv::webdesigner::views
