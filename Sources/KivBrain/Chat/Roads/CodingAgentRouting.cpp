/*
 * Decides whether a chat turn goes to the coding agent and, when it does, streams the whole
 * answer. Facts are computed once from the request, then weighed against settings and agent
 * health, giving either a handoff or nothing, with no byte written so far. Answering turns the
 * facts into a reason; the reason picks a contract, and the tools named in that contract's text
 * must be offered before a task is queued. The caller's thread then waits for the outcome, writes
 * the closing events, and passes the exchange on. No state is kept here between turns: facts,
 * services and stats travel as arguments.
 */
#include "KivBrain/Chat/Roads/CodingAgentRouting.h"

#include "KivBase/Uuid.h"
#include "KivBrain/BrainConfig.h"
#include "KivBrain/BrainLog.h"
#include "KivBrain/Chat/Wire/ChatStreamEvent.h"
#include "KivBrain/Chat/Policy/IntentDetectors.h"
#include "KivBrain/Chat/Prompt/PromptAssembly.h"
#include "KivBrain/Chat/Policy/TurnRules.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace kiv::brain::chat {

namespace {

// The build contract tells the agent to create modules under this same prefix. If the two drift
// apart, a freshly built draft is no longer recognised as one, and follow-up requests lose the
// patch contract.
constexpr std::string_view draftAppPrefix = "kiv.draft.";
constexpr std::string_view routedModel = "cc";
constexpr std::string_view historySeparator = "\nUser's current message:\n";
// Goes between the patch contract and the prompt. The operate and build contracts already carry
// their own closing rule, so they are joined without it.
constexpr std::string_view patchContractSeparator = "\n\n---\n\n";
constexpr int codingTaskPriority = 0;

// This text is also data: moduleMakerToolsMissing reads the required tools out of it. As it stands
// it demands mod_open, forge_installed_list, mod_eval, forge_published_read and
// forge_published_patch, so naming one more forge_ or mod_ tool here refuses turns where that tool
// is not offered.
constexpr std::string_view operateContract = R"kiv(## MODULE OPERATE CONTRACT — read this before responding

The user wants to OPEN and/or OPERATE one of their installed mods.
You have the tools for that, so just do it. A mod is an installed
app that you drive, not a file that you go looking for: never ask
the user for a file path, a folder or an executable. That's the #1
failure mode here.

1. `mod_open({ name: "<display name>" })` brings the mod on screen
   as the active mod. When you are unsure of its exact name, call
   `forge_installed_list` first.
2. `mod_eval` the expression `typeof window.kivControls`. When it
   is an object, call it, e.g. `window.kivControls.play(...)`.
3. When `kivControls` is missing, the mod's logic is shut inside a
   closure and its objects are WebGL meshes with no clickable DOM.
   So: `forge_published_read` the source, find its interactive
   functions, then `forge_published_patch` to append
   `window.kivControls = { play:(i)=>strike(i), resumeAudio:()=>ctx.resume(), ... }`
   using the mod's real function names. Let it hot-reload, then
   `mod_eval` `window.kivControls.play(...)`. Never call .click()
   on canvas meshes.
4. Check that it really fired (the audio context is running, a
   note played) before you report success.

Reply with one short sentence saying what you did. If the message
turns out not to be a mod command after all, just answer normally.

---

)kiv";

// Scanned for tool names like the operate contract. The tools under the reference reads count as
// much as those of the numbered steps: without forge_published_list on offer, the build is refused
// before anything is queued.
constexpr std::string_view buildContract = R"kiv(## MODULE BUILD CONTRACT — read this before responding

The user is asking you to BUILD a module. Actually create it: your
reply is judged only on whether the files landed on disk and
`forge_install` was called, not on how well you describe the idea.

### Canonical flow (use these MCP tools — they exist)

0. `forge_canonical_pattern({ kind: "html-canvas" })` — ALWAYS
   first. Mirror the shape it returns. The returned struct's `id`
   literal must be swapped for the new module's `targetAppId`.
1. `forge_draft_create({ name: "<Name>", targetAppId: "kiv.draft.<slug>" })`
   — creates the draft and makes it the active one.
2. `forge_file_write` of "Sources/ModuleEntry.cpp", mirroring the
   canonical pattern. The loader relies on these invariants:
   - the C entry point `kiv_module_main` returns a 32-bit integer;
   - the module registers itself with
     `KivAppRegistry::shared().registerApp(...)`, NOT with
     `KivControlRegistry`;
   - the struct's `id` equals the `targetAppId` of step 1.
3. `forge_file_write` of "Resources/canvas-source.html" at the draft
   root:
   - the first tag inside <head> is the viewport meta tag with
     content "width=device-width, initial-scale=1";
   - the renderer is sized to the window, and the canvas is fixed
     to cover the whole view;
   - every interactive function is exposed on `window.kivControls`
     (play, trigger, next, reset, and `resumeAudio` when the page
     uses Web Audio), so the module can be driven later.
4. `forge_publish({ id: "<draft_id_from_step_1>" })` — bundles the
   draft into the published-modules tree and returns a
   `manifestURL`.
5. `forge_install({ manifest_path: "<manifestURL from step 4>" })`
   — returns at once with a queued status and a job id. Do NOT
   poll it. It takes `manifest_path` and nothing else.

### Reply shape (mandatory)

One short sentence confirming that the build has started. No lists,
no headings, no paragraphs.

### Forbidden

- Describing the module instead of building it.
- Pretending a forge tool succeeded. If the install fails, report
  it verbatim as "Forge install failed: <reason>".
- Inventing paths on disk, or writing into the application-support
  folder directly instead of through `forge_file_write`.
- Skipping `forge_install`.
- Saving the module as a standalone file, or pointing the user at
  any surface other than the application's dock.

### Reference reads (use before you start)

Call `forge_published_list`, then `forge_published_files` and
`forge_published_read` on the closest module built before, and
follow what already works.

After this block the user's actual request follows. Build.

---

)kiv";

// The log pointer is dereferenced unchecked, so sideEffects.log must be set before a turn gets
// past the tool check in codingAgentHandoff.
BrainLog& logOf(const CodingAgentServices& services)
{
    return *services.sideEffects.log;
}

defaults::UserDefaults settingsOf(const CodingAgentServices& services)
{
    return services.settings ? *services.settings : defaults::UserDefaults::standard();
}

// An unset slot and a count of zero mean the same: no agent to give the turn to.
bool agentAvailable(const CodingAgentServices& services)
{
    return services.healthyInstanceCount && services.healthyInstanceCount() > 0;
}

// One signal is enough. The bolt setting opens the gate for plain text too, while attachments that
// are all images do not open it by themselves.
bool gateOpen(const CodingAgentTurnFacts& facts, bool boltSetting)
{
    return facts.nonImageAttachments || facts.creationIntent || boltSetting || facts.mentionsInstalledModule || facts.moduleIteration;
}

// Being routed at all is expressed by the optional around this struct; the flag inside only
// changes the reason, and through it the prompt and the progress pill.
struct RouteDecision {
    bool addressedByName { false };
};

// Only called with the coding-agent tool installed.
std::optional<RouteDecision> decide(const CodingAgentTurnFacts& facts, const CodingAgentServices& services,
    const defaults::UserDefaults& settings, BrainLog& log)
{
    const bool available = agentAvailable(services);
    // Callers other than the phone need all three: a sender that is not an outside one, an open
    // gate and a healthy instance. The phone's two settings, kill switch and route-every-turn,
    // play no part for them.
    if (facts.clientKey != clientKeyIOS) {
        if (!isOutsideSenderSource(facts.sourceTag) && gateOpen(facts, settings.boolForKey(boltSettingKey)) && available)
            return RouteDecision {};
        return std::nullopt;
    }
    // The readiness callback is asked only when the route-every-turn setting is on; with the
    // setting off or the slot empty, ready is false.
    const bool ready = settings.boolForKey(iosRouteEveryTurnSettingKey) && services.zuraziruReady && services.zuraziruReady();
    const bool killSwitch = settings.boolForKey(iosKillSwitchSettingKey);
    // Tested ahead of the kill switch, so a phone user who names the agent still reaches it while
    // the switch is on. A healthy instance is required; without one the turn falls through to the
    // ordinary phone rules.
    if (available && userAddressedCC(facts.userText)) {
        log.emit(Severity::info, "[ChatStream] User addressed CC by name — bypassing iOS killswitch for this turn");
        // Naming the agent lifts the kill switch but not the sender rule: a turn with an outside
        // source is still declined.
        if (isOutsideSenderSource(facts.sourceTag))
            return std::nullopt;
        return RouteDecision { .addressedByName = true };
    }
    if (isOutsideSenderSource(facts.sourceTag) || killSwitch)
        return std::nullopt;
    // The ready path does not look at the instance count. With route-every-turn on and
    // zuraziruReady true, a plain greeting is routed without an open gate; with ready false, it
    // takes both the gate and a healthy instance.
    if (ready || (gateOpen(facts, settings.boolForKey(boltSettingKey)) && available))
        return RouteDecision {};
    return std::nullopt;
}

// A run that failed is an error with its cause; what the agent had said by
// then stays, marked as cut.
void answerFailure(ChatConnection& connection, std::string_view pill, const std::string& assistantId, const AgentFailure& failure,
    const ChatStreamRequestBody& request, const CodingAgentTurnFacts& facts, const CodingAgentServices& services, CallStats& stats)
{
    // Closes the pill that answer opened with toolStart, so it must be given the same pill name.
    // The flag marks the step as failed.
    writeEvent(connection, chatstreamevent::toolFinish(pill, true, failure.cause));
    auto partial = markedAsCut(failure.partial);
    if (!partial.empty())
        writeEvent(connection, chatstreamevent::token("\n\n" + partial));
    writeEvent(connection, chatstreamevent::error(failure.sentence()));
    // The error event does not end the stream; done still follows it, under the same assistant id
    // a successful answer would have used.
    writeEvent(connection, chatstreamevent::done(assistantId));
    stats.status = TurnStatus::failed;
    stats.cause = failure.cause;
    // A failed turn is distilled as well, with the cut text as the reply, which may be empty.
    distillExchangeIfNeeded(facts.sourceTag, request.messages, partial, codingAgentDistillModel, {}, services.sideEffects);
}

// A phone's turn the agent took goes to the walkie-talkie's thread as one
// exchange, the question with the reply. The desktop's own sessions store
// their turns themselves, and another caller's turn is not the phone's: an
// echo of those would file a reply under lines it does not answer.
void echoPhoneExchange(const CodingAgentTurnFacts& facts, const ChatStreamRequestBody& request, std::string_view reply,
    const std::string& replyId, DesktopModeBridge* desktopMode)
{
    if (facts.clientKey != clientKeyIOS || !desktopMode)
        return;
    // The slot is copied first, so the function tested for being set is the one called below.
    const auto echo = desktopMode->slots().echoWalkieTalkieExchange;
    if (!echo)
        return;
    // The reply id is the one sent in the done event, so the echoed reply and the streamed one
    // share an identity. Text that does not parse as a turn id becomes a default TurnID, and a
    // turn that yields no exchange is not echoed.
    if (auto exchange = exchangeOf(request.messages, reply, turnIDFromText(replyId).value_or(TurnID {})))
        echo(*exchange);
}

// A module contract whose tools the agent's config does not list would send
// it to tools that are not there: the person is told what the build needs,
// and why this task is not given it (no window, or a task from the network).
void answerWithoutModuleMaker(ChatConnection& connection, const ModuleMakerRefusal& refusal, CallStats& stats)
{
    // This path writes its own response head, which is why answer must call it before sending one.
    // No assistant id exists yet at that point, so the done event gets a fresh one.
    rawSend(connection, std::string(responseHead));
    writeEvent(connection, chatstreamevent::error(refusal.cause + " " + refusal.fix));
    writeEvent(connection, chatstreamevent::done(Uuid::random().text()));
    stats.status = TurnStatus::failed;
    stats.cause = refusal.cause;
}

// Runs in a fixed order: reason, refusal check, head and progress events, blocking wait, closing
// events, then echo and distillation. The refusal check has to come before the first write, or a
// refused turn would send two response heads.
void answer(const std::shared_ptr<ChatConnection>& connection, const ChatStreamRequestBody& request, const CodingAgentTurnFacts& facts,
    const RouteDecision& decision, const std::string& text, const CodingAgentServices& services, const defaults::UserDefaults& settings,
    DesktopModeBridge* desktopMode, CallStats& stats)
{
    BrainLog& log = logOf(services);
    // Building and iterating both take precedence over operating. A message that mentions an
    // installed module while a draft is being changed is treated as a change to the draft, not as
    // a command to open the mentioned module.
    const bool operate = facts.mentionsInstalledModule && !facts.creationIntent && !facts.moduleIteration;
    const std::string reason = codingAgentReason({ decision.addressedByName, facts.creationIntent, isAppOrModuleRequest(facts.userText),
        facts.moduleIteration, operate, facts.clientKey, facts.hasAttachments });
    // A turn from outside this machine makes a task offered what the
    // endpoint offers such a task, and the build is judged by that.
    const TaskOrigin origin = facts.origin;
    // Reasons without a contract give an empty text, which names no tools, so those turns pass
    // this check whatever is offered.
    if (auto refusal = moduleMakerRefusal(reasonContract(reason, facts.activeApp, services.publishedModulesDirectory), origin, services)) {
        log.emit(Severity::info,
            fmt::format("[ChatStream] Not routing to CC: reason={} needs {}, which are not offered", reason, fmt::join(refusal->missing, ", ")));
        answerWithoutModuleMaker(*connection, *refusal, stats);
        return;
    }
    log.emit(Severity::info, "[ChatStream] Routing to CC: reason=" + reason);

    // Set only after the refusal check, so a refused turn is not counted as one the coding agent
    // served.
    stats.tier = TurnTier::codingAgent;
    stats.routedModel = std::string(routedModel);
    const std::string assistantId = Uuid::random().text();
    const std::string pill = progressPillName(reason);
    rawSend(*connection, std::string(responseHead));
    writeEvent(*connection, chatstreamevent::warmup(codingAgentWarmupModel));
    writeEvent(*connection, chatstreamevent::token(creationAck(reason)));
    // The pill stays open during the whole wait; both the success and the failure path below
    // finish it under this name.
    writeEvent(*connection, chatstreamevent::toolStart(pill));

    CodingTaskRequest task;
    task.workingDirectory = settings.stringForKey(codingAgentWorkDirSettingKey);
    task.callerAgentID = codingAgentCallerID(facts.clientKey, facts.hasAttachments);
    // Takes the handoff's text rather than facts.userText, because the two differ when a turn has
    // attachments and no words.
    task.prompt = codingAgentPrompt(reason, text, request.messages, facts.activeApp, services.publishedModulesDirectory, log);
    // A new id for every task, so the id does not link it to earlier turns; what was said before
    // reaches the agent through the history block inside the prompt.
    task.conversationID = Uuid::random().text();
    task.priority = codingTaskPriority;
    task.timeout = codingTaskTimeout;
    task.origin = origin;
    // Blocks until the queue reports back. An unset slot becomes a failed outcome, so it ends
    // through the same events, stats and echo as a real failure.
    const HarnessOutcome outcome = services.enqueueAndWait ? services.enqueueAndWait(task)
                                                           : HarnessOutcome::failed("The coding-task queue is not part of this program.", std::nullopt);
    // A request still under way is no answer: it ends the turn as a failure
    // does, naming the task to watch and how to wait for it.
    if (!outcome.answered()) {
        outcome.match([](const std::string&) {},
            [&](const AgentFailure& failure) {
                answerFailure(*connection, pill, assistantId, failure, request, facts, services, stats);
                // Kept as far as it came, marked as cut, as a model's cut reply is.
                echoPhoneExchange(facts, request, markedAsCut(failure.partial), assistantId, desktopMode);
            },
            [&](const HarnessOutcome::UnderWay& underWay) {
                answerFailure(*connection, pill, assistantId, { underWay.note, underWay.nextStep, {} }, request, facts, services, stats);
                // Asked all the same; what is still under way is no reply.
                echoPhoneExchange(facts, request, {}, assistantId, desktopMode);
            });
        return;
    }
    const std::string result = outcome.match([](const std::string& answer) { return answer; }, [](const AgentFailure&) { return std::string(); },
        [](const HarnessOutcome::UnderWay&) { return std::string(); });

    // An answer without text shows the step as failed and sends no token, but the turn still ends
    // with done and is echoed and distilled like others that were answered.
    writeEvent(*connection, chatstreamevent::toolFinish(pill, result.empty()));
    if (!result.empty())
        writeEvent(*connection, chatstreamevent::token("\n\n" + result));
    // The stream is finished before the echo and the distillation start, so the client does not
    // wait on them for its final event.
    writeEvent(*connection, chatstreamevent::done(assistantId));

    echoPhoneExchange(facts, request, result, assistantId, desktopMode);
    distillExchangeIfNeeded(facts.sourceTag, request.messages, result, codingAgentDistillModel, {}, services.sideEffects);
}

} // namespace

// Later fields build on earlier ones: the client key decides the origin, the user text feeds the
// intent checks, and creation intent rules out iteration. Keep that order when adding a fact.
CodingAgentTurnFacts codingAgentTurnFacts(const ChatStreamRequestBody& request, TaskOrigin roadOrigin, std::string activeApp,
    const std::vector<std::string>& installedModuleNames)
{
    CodingAgentTurnFacts facts;
    facts.clientKey = text::lowercased(text::trimmedWhitespace(request.client.value_or("")));
    // A phone turn is remote whichever road it came by, and this origin later selects the tool
    // list its contract is judged against. For other clients the road's origin is kept as given.
    facts.origin = facts.clientKey == clientKeyIOS ? TaskOrigin::remote : roadOrigin;
    facts.sourceTag = clientSourceTag(request.client);
    facts.userText = recentUserText(request.messages);
    const ChatStreamRequestBody::Message* last = lastUserMessage(request.messages);
    facts.hasAttachments = last && last->attachments && !last->attachments->empty();
    // The check on hasAttachments also guards the dereferences, since last may be null and its
    // attachments unset. An image together with a non-image file counts as non-image.
    facts.nonImageAttachments = facts.hasAttachments && !attachmentsAllImages(*last->attachments);
    facts.creationIntent = asksForModule(facts.userText);
    // With a kiv.draft. app active, "make it bigger" has three words and counts as a change to the
    // draft, unless it is taken as a request for a new module. A lone "bigger" has one word and
    // does not count.
    facts.moduleIteration = activeApp.starts_with(draftAppPrefix) && !facts.creationIntent && words(facts.userText).size() > 1;
    facts.mentionsInstalledModule = mentionsInstalledModule(installedModuleNames, text::lowercased(facts.userText));
    // Moved last because the draft test above still reads activeApp.
    facts.activeApp = std::move(activeApp);
    return facts;
}

// The order of the tests is the rule. A phone turn asking for an app gets the creation reason,
// since that test precedes the phone one; a desktop change to a draft that has a file attached
// gets the modify reason, not the attachment one.
std::string codingAgentReason(const CodingAgentReasonInputs& inputs)
{
    // Being addressed by name outranks everything, and this reason has no contract: the agent gets
    // the user's words, with any history, and no module rules in front.
    if (inputs.addressedByName)
        return std::string(reasonIOSCCAddressed);
    if (inputs.creationIntent && inputs.appOrModuleRequest)
        return std::string(reasonCreationIntent);
    if (inputs.moduleIteration)
        return std::string(reasonModifyMod);
    if (inputs.operateInstalledModule)
        return std::string(reasonModOperate);
    if (inputs.clientKey == clientKeyIOS)
        return std::string(reasonIOSBolt);
    if (inputs.hasAttachments)
        return std::string(reasonAttachmentVision);
    // Reached when creation intent holds without an app or module request. From the desktop with
    // no attachment it still yields the build contract; the same message from a phone has already
    // left with the phone reason, which carries none.
    if (inputs.creationIntent)
        return std::string(reasonCreationIntent);
    return std::string(reasonDesktopBolt);
}

// Looks at the client and the attachments only, not at the reason, so a desktop turn without
// attachments is filed as auto-creation even when it merely operates a module.
std::string codingAgentCallerID(std::string_view clientKey, bool hasAttachments)
{
    if (clientKey == clientKeyIOS)
        return "ios-zuraziru";
    if (hasAttachments)
        return "auto-attachment";
    return "auto-creation";
}

std::string_view moduleOperateContract()
{
    return operateContract;
}

std::string_view moduleBuildContract()
{
    return buildContract;
}

// Builds the prompt from the inside out: the text, then history in front of it, then the contract
// in front of both. The contracts end by announcing or separating the request, so they have to
// stay first.
std::string codingAgentPrompt(std::string_view reason, std::string_view text, const std::vector<ChatStreamRequestBody::Message>& messages,
    std::string_view activeApp, std::string_view publishedModulesDirectory, BrainLog& log)
{
    std::string prompt(text);
    if (auto history = recentHistoryBlock(messages, historyBlockTurns, historyBlockPerTurnCap)) {
        // With history H and text T the prompt becomes H, a line reading "User's current
        // message:", then T, which keeps the current request apart from older lines.
        prompt = *history + std::string(historySeparator) + prompt;
        log.emit(Severity::info, fmt::format("[ChatStream] CC prompt augmented with {} bytes of recent history", history->size()));
    }
    if (reason == reasonCreationIntent) {
        log.emit(Severity::info, "[ChatStream] CC prompt prefixed with module-build contract");
        return std::string(buildContract) + prompt;
    }
    if (reason == reasonModifyMod) {
        log.emit(Severity::info, fmt::format("[ChatStream] CC prompt prefixed with module-patch contract for {}", activeApp));
        return modulePatchContract(activeApp, publishedModulesDirectory) + std::string(patchContractSeparator) + prompt;
    }
    if (reason == reasonModOperate) {
        log.emit(Severity::info, "[ChatStream] CC prompt prefixed with module-operate contract");
        return std::string(operateContract) + prompt;
    }
    return prompt;
}

// Must pick the same contract for a reason as codingAgentPrompt does. The refusal is judged on
// this text while the agent receives the other, so a contract added to only one of them would go
// unchecked or be checked for nothing.
std::string reasonContract(std::string_view reason, std::string_view activeApp, std::string_view publishedModulesDirectory)
{
    if (reason == reasonCreationIntent)
        return std::string(buildContract);
    if (reason == reasonModifyMod)
        return modulePatchContract(activeApp, publishedModulesDirectory);
    if (reason == reasonModOperate)
        return std::string(operateContract);
    return {};
}

// For a contract reading "call forge_install, then mod_eval, then forge_install" and an offer of
// just mod_eval, the result is forge_install, once. An empty contract gives an empty list; an
// empty offer gives every tool named.
std::vector<std::string> moduleMakerToolsMissing(std::string_view contract, const std::vector<std::string>& offered)
{
    // The tools a contract names are read off its own text, so a tool a
    // contract comes to name later is asked for too.
    static constexpr std::array<std::string_view, 2> makerPrefixes { "forge_", "mod_" };
    std::vector<std::string> missing;
    for (std::size_t at = 0; at < contract.size(); ++at) {
        // A prefix counts only at the start of a word, so the mod_ inside a longer name such as
        // my_mod_list is not taken for a tool.
        const bool wordStart = at == 0 || !(std::isalnum(static_cast<unsigned char>(contract[at - 1])) || contract[at - 1] == '_');
        if (!wordStart || std::ranges::none_of(makerPrefixes, [&](std::string_view prefix) { return contract.substr(at).starts_with(prefix); }))
            continue;
        auto end = at;
        // A tool name runs over lower-case letters and underscores; a backtick, bracket, digit or
        // capital ends it. A tool with a digit in its name would be cut short here and then not
        // match the offer.
        while (end < contract.size() && (std::islower(static_cast<unsigned char>(contract[end])) || contract[end] == '_'))
            ++end;
        std::string tool(contract.substr(at, end - at));
        if (std::ranges::find(offered, tool) == offered.end() && std::ranges::find(missing, tool) == missing.end())
            missing.push_back(std::move(tool));
        // The loop's increment then steps over the character that ended the name. Nothing is lost:
        // both prefixes begin with a lower-case letter, which that character cannot be.
        at = end;
    }
    return missing;
}

std::optional<ModuleMakerRefusal> moduleMakerRefusal(std::string_view contract, TaskOrigin origin, const CodingAgentServices& services)
{
    // An unset slot offers nothing, so any contract that names a tool is refused.
    const auto offeredTo = [&](TaskOrigin asked) { return services.offeredTools ? services.offeredTools(asked) : std::vector<std::string>(); };
    auto missing = moduleMakerToolsMissing(contract, offeredTo(origin));
    if (missing.empty())
        return std::nullopt;
    // Asked a second time for the in-app origin, purely to choose the explanation; the decision to
    // refuse has already been made.
    const auto inWindow = offeredTo(TaskOrigin::inApp);
    // Every missing tool must be on offer in the window for the network explanation to hold. If a
    // remote task lacks forge_install and mod_eval and the window offers just the first, moving to
    // the window would not help, so the other refusal is given.
    const bool withheldFromNetwork = origin == TaskOrigin::remote && std::ranges::all_of(missing, [&](const std::string& tool) {
        return std::ranges::find(inWindow, tool) != inWindow.end();
    });
    // Designated initialisers are evaluated in the order of the fields, so cause is formatted from
    // the list before the list is moved. ModuleMakerRefusal must keep missing declared after
    // cause.
    if (withheldFromNetwork)
        return ModuleMakerRefusal {
            .cause = fmt::format("A module build asked from another device cannot be done from there: its judged tools ({}) are offered only to a "
                                 "task asked at this computer, never to one that came over the network.",
                fmt::join(missing, ", ")),
            .fix = "Ask for the module in the Kiv window on this computer.",
            .missing = std::move(missing) };
    return ModuleMakerRefusal { .cause = fmt::format("Building or driving a module needs the Kiv desktop window: this Kiv runs without it, so the module "
                                                     "maker's tools ({}) are not offered to the coding agent.",
                                    fmt::join(missing, ", ")),
        .fix = "Start Kiv with its window (without KIV_HEADLESS), then ask again.",
        .missing = std::move(missing) };
}

std::string relayedLineContract(std::string_view text)
{
    const std::string line(text);
    // Only creation intent, the app request and the phone key are filled in, so the reason is
    // either creation or the phone one. That is why the empty active app and directory below do no
    // harm: the patch contract is never chosen.
    const auto reason = codingAgentReason(
        { .creationIntent = asksForModule(line), .appOrModuleRequest = isAppOrModuleRequest(line), .clientKey = std::string(clientKeyIOS) });
    return reasonContract(reason, {}, {});
}

// Tells whether the agent could be used at all; settings, the kill switch and the gate are not
// consulted. Health is asked only once a tool path is known.
bool codingAgentAvailable(const CodingAgentServices& services)
{
    const std::string claudePath = services.claudePath ? services.claudePath() : std::string();
    return !claudePath.empty() && agentAvailable(services);
}

// Returns nothing for three causes: no tool installed, no rule that routes, or no text to pass on.
// The caller cannot tell them apart, and may still answer the turn another way because nothing was
// written.
std::optional<CodingAgentHandoff> codingAgentHandoff(const ChatStreamRequestBody& request, TaskOrigin roadOrigin, const CodingAgentServices& services)
{
    // Without the tool installed no rule can route, so nothing else is asked.
    const std::string claudePath = services.claudePath ? services.claudePath() : std::string();
    if (claudePath.empty())
        return std::nullopt;
    const defaults::UserDefaults settings = settingsOf(services);
    const auto installed = services.installedModuleNames ? services.installedModuleNames() : std::vector<std::string>();
    CodingAgentTurnFacts facts = codingAgentTurnFacts(request, roadOrigin, settings.stringForKey(activeAppSettingKey).value_or(""), installed);
    auto decision = decide(facts, services, settings, logOf(services));
    if (!decision)
        return std::nullopt;
    std::string text = facts.userText;
    // Only the text handed on is filled in. The facts keep their empty userText, so the reason is
    // still worked out from what the user really wrote.
    if (text.empty() && facts.hasAttachments)
        text = imageOnlyCodingAgentText;
    // A turn with neither words nor attachments is declined here even when a rule chose to route
    // it, for example with the bolt setting on.
    if (text.empty())
        return std::nullopt;
    return CodingAgentHandoff { std::move(facts), decision->addressedByName, std::move(text) };
}

// Trusts the handoff and does not run the routing rules again. Settings are fetched anew, and here
// they supply only the working directory.
void answerWithCodingAgent(const std::shared_ptr<ChatConnection>& connection, const ChatStreamRequestBody& request,
    const CodingAgentHandoff& handoff, const CodingAgentServices& services, DesktopModeBridge* desktopMode, CallStats& stats)
{
    answer(connection, request, handoff.facts, RouteDecision { .addressedByName = handoff.addressedByName }, handoff.text, services,
        settingsOf(services), desktopMode, stats);
}

// True means the answer has been written to its end, including refusals and failures, so the
// caller must not answer again. False means the connection is untouched.
bool routeToCodingAgentIfNeeded(const std::shared_ptr<ChatConnection>& connection, const ChatStreamRequestBody& request, TaskOrigin roadOrigin,
    const CodingAgentServices& services, DesktopModeBridge* desktopMode, CallStats& stats)
{
    auto handoff = codingAgentHandoff(request, roadOrigin, services);
    if (!handoff)
        return false;
    answerWithCodingAgent(connection, request, *handoff, services, desktopMode, stats);
    return true;
}

} // namespace kiv::brain::chat
