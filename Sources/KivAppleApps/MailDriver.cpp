/*
 * Drives the Mail application by building AppleScript text, running it through a script runner and
 * parsing the text that comes back. Each operation pairs a static script builder with a method
 * that takes the m_serial lock, directly or through runIgnoringAnswer, so one driver runs one
 * script at a time. Listing and reading scripts return fields split by \x1E and rows ended by
 * \x1F, and the parsers rely on field counts and positions that must match the builders. Values
 * from the caller go through sanitize before they are placed inside a quoted AppleScript string.
 */
#include "KivAppleApps/MailDriver.h"

#include "KivAppleApps/ScriptDates.h"
#include "KivAppleApps/ScriptText.h"
#include "KivText/Text.h"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>

namespace kiv::appleapps {

namespace {

// These three counts must equal the number of fields the matching script joins. Adding a field
// means changing the script, the count and the parser's indices together; otherwise the parsers
// reject the rows.
constexpr std::size_t summaryFields = 7;
constexpr std::size_t mailboxFields = 3;
constexpr std::size_t messageFields = 13;
// AppleScript source, not data: it closes no quote of its own but joins two expressions with a
// quoted \x1E between them, so a & "\x1E" & b.
constexpr std::string_view fieldJoin = " & \"\x1E\" & ";
// Ends a row rather than separating two, so the last row carries it as well.
constexpr std::string_view rowEnd = " & \"\x1F\"";
// The line break makes each "make new" statement a line of its own, as AppleScript ends a
// statement there; the spaces are only indentation.
constexpr std::string_view recipientJoin = "\n                ";
constexpr std::string_view tellMail = "tell application \"Mail\"";
constexpr std::string_view endTell = "end tell";
// Written where a body holds the markers itself, so the model can always
// tell where the message's own text ends.
constexpr std::string_view defusedOpening = "[KIV-EMAIL-BODY]";
constexpr std::string_view defusedClosing = "[/KIV-EMAIL-BODY]";

std::string joined(const std::vector<std::string>& pieces, std::string_view separator)
{
    return fmt::format("{}", fmt::join(pieces, separator));
}

// Binds `m`, the variable that the lines after it work on. It stands outside a try block, so when
// no message has the id the script stops here and no later step touches another message.
std::string addressLine(const std::string& id, const std::string& mailbox)
{
    return "    set m to (first message of mailbox \"" + sanitize(mailbox) + "\" whose id is \"" + sanitize(id) + "\")";
}

// Zero and negative limits become 1, and large ones become maxListedMessages.
int clampedLimit(int limit)
{
    return std::clamp(limit, 1, MailDriver::maxListedMessages);
}

// The shared end of the listing scripts. It expects an open tell block and `theMessages` already
// set, and it closes that block itself. The limit goes into the script, so messages beyond it are
// not fetched: a limit of 0 writes "if msgCount > 1 then set msgCount to 1".
std::vector<std::string> summaryTail(int limit)
{
    // The order is what parseSummaries reads by index: id at 0, date at 3, read status at 4,
    // account at 6. The account comes from `acct`, set in a try block so that a mailbox without
    // one gives an empty field and not a failed listing.
    const std::vector<std::string> fields { "(id of m as text)", "(subject of m)", "(sender of m)",
        "((date received of m) as «class isot» as string)", "(read status of m as text)", "(name of mailbox of m)", "acct" };
    const int count = clampedLimit(limit);
    return {
        "    set msgCount to count of theMessages",
        fmt::format("    if msgCount > {} then set msgCount to {}", count, count),
        "    set out to \"\"",
        "    repeat with i from 1 to msgCount",
        "        set m to item i of theMessages",
        "        try",
        "            set acct to name of (account of mailbox of m)",
        "        on error",
        "            set acct to \"\"",
        "        end try",
        "        set out to out & " + joined(fields, fieldJoin) + std::string(rowEnd),
        "    end repeat",
        "    return out",
        std::string(endTell),
    };
}

// `messagesLine` must assign `theMessages`, the one thing in which the unread and search scripts
// differ.
std::string listingScript(std::string messagesLine, int limit)
{
    std::vector<std::string> lines { std::string(tellMail), std::move(messagesLine) };
    auto tail = summaryTail(limit);
    lines.insert(lines.end(), tail.begin(), tail.end());
    return scriptLines(lines);
}

// The six lines that gather one recipient kind's addresses into `variable`.
std::vector<std::string> addressGathering(std::string_view variable, std::string_view recipients)
{
    // The variable is set before the try block, so it exists even when reading the recipients
    // fails, and the addresses gathered up to then are kept. Each address is followed by a comma,
    // giving "a,b," for two.
    return {
        fmt::format("    set {} to \"\"", variable),
        "    try",
        fmt::format("        repeat with r in ({} of m)", recipients),
        fmt::format("            set {0} to {0} & (address of r) & \",\"", variable),
        "        end repeat",
        "    end try",
    };
}

// Anything but send leaves the message open in a visible window for the user to finish.
std::string deliveryLine(std::string_view message, MailDriver::Delivery delivery)
{
    if (delivery == MailDriver::Delivery::send)
        return fmt::format("    send {}", message);
    return fmt::format("    set visible of {} to true", message);
}

// One statement on one message. `action` refers to it as `m`, the name addressLine gives it.
std::string actionScript(const std::string& id, const std::string& mailbox, std::string action)
{
    return scriptLines({ std::string(tellMail), addressLine(id, mailbox), std::move(action), std::string(endTell) });
}

// Spells the AppleScript boolean; streaming or formatting a C++ bool as a number would not give a
// word the script can use.
std::string trueOrFalse(bool value)
{
    return value ? "true" : "false";
}

// The search resumes behind the inserted text, so a replacement is not scanned again and the loop
// ends even if `to` contained `from`. `from` must not be empty, as an empty text is found at every
// position.
std::string replacingAll(std::string text, std::string_view from, std::string_view to)
{
    for (auto found = text.find(from); found != std::string::npos; found = text.find(from, found + to.size()))
        text.replace(found, from.size(), to);
    return text;
}

// The body as the script wrapped it, with any marker inside the message's
// own text defused.
std::string wrappedBody(std::string_view field)
{
    std::string_view content = field;
    // The closing marker is looked for after the opening one, so the two cannot overlap and both
    // removals are valid. A field lacking either marker is kept whole as content, and a lone
    // marker in it is then defused like text of the message.
    if (content.starts_with(MailDriver::bodyOpening) && content.substr(MailDriver::bodyOpening.size()).ends_with(MailDriver::bodyClosing)) {
        content.remove_prefix(MailDriver::bodyOpening.size());
        content.remove_suffix(MailDriver::bodyClosing.size());
    }
    // Runs after the outer pair is removed and before it is put back; defusing the whole field
    // would also change the real markers. A body holding "</KIV-EMAIL-BODY>" comes out with
    // "[/KIV-EMAIL-BODY]" there.
    auto defused = replacingAll(replacingAll(std::string(content), MailDriver::bodyOpening, defusedOpening), MailDriver::bodyClosing, defusedClosing);
    return std::string(MailDriver::bodyOpening) + defused + std::string(MailDriver::bodyClosing);
}

// Text that is not a whole number counts as 0, so a bad count does not cost the mailbox its row.
// "12" and "+12" give 12, "-3" gives -3, while "12a", the empty text and a number too large for 64
// bits give 0.
std::int64_t unreadCountIn(std::string_view text)
{
    const bool plus = text.starts_with('+');
    if (plus)
        text.remove_prefix(1);
    // from_chars takes a minus sign but no plus, so the plus is removed by hand; without this test
    // "+-5" would then be read as -5.
    if (text.empty() || (plus && text.front() == '-'))
        return 0;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return 0;
    return value;
}

// A text other than "true", in whatever case, counts as unread, including an empty field.
bool readFlag(std::string_view field)
{
    return text::asciiLowercased(field) == "true";
}

} // namespace

MailDriver::MailDriver(std::shared_ptr<ScriptRunner> runner)
    : m_runner(std::move(runner))
{
}

// Sets the text item delimiter to \x1F so that the list of names turns into one text, for instance
// two names with a single \x1F between them. The delimiter is AppleScript's own state and affects
// later conversions, so it is put back after the conversion and before the return.
std::string MailDriver::listAccountsScript()
{
    return scriptLines({
        std::string(tellMail),
        "    set acc to name of every account",
        "    set AppleScript's text item delimiters to \"\x1F\"",
        "    set out to acc as text",
        "    set AppleScript's text item delimiters to \"\"",
        "    return out",
        std::string(endTell),
    });
}

std::string MailDriver::listMailboxesScript(const std::optional<std::string>& account)
{
    // Without an account the loop covers "every mailbox" as Mail answers it, and the account
    // column tells the rows apart.
    const std::string mailboxes = account ? "every mailbox of account \"" + sanitize(*account) + "\"" : "every mailbox";
    // Writes name, account and unread count, the order parseMailboxes reads. A failing account
    // lookup gives an empty field, so the row still has three.
    return scriptLines({
        std::string(tellMail),
        "    set out to \"\"",
        "    repeat with mb in (" + mailboxes + ")",
        "        try",
        "            set acctName to (name of (account of mb))",
        "        on error",
        "            set acctName to \"\"",
        "        end try",
        "        set out to out & (name of mb) & \"\x1E\" & acctName & \"\x1E\" & (unread count of mb) & \"\x1F\"",
        "    end repeat",
        "    return out",
        std::string(endTell),
    });
}

std::string MailDriver::unreadScript(const std::string& mailbox, int limit)
{
    return listingScript("    set theMessages to messages of mailbox \"" + sanitize(mailbox) + "\" whose read status is false", limit);
}

std::string MailDriver::searchScript(const std::string& query, const std::optional<std::string>& mailbox, int limit)
{
    // Without a mailbox the search runs over Mail's `inbox`, which is a keyword of Mail and
    // therefore not quoted.
    const std::string scope = mailbox ? "mailbox \"" + sanitize(*mailbox) + "\"" : "inbox";
    const std::string word = sanitize(query);
    // The word is used three times, for subject, content and sender. It is passed as a format
    // argument, so braces in a query are not taken as placeholders.
    return listingScript(fmt::format("    set theMessages to messages of {0} whose (subject contains \"{1}\" or content contains \"{1}\" or sender "
                                     "contains \"{1}\")",
                             scope, word),
        limit);
}

std::string MailDriver::readScript(const std::string& id, const std::string& mailbox, OnRead onRead)
{
    // Thirteen fields in the order parseMessage reads them. The bare names are script variables
    // that the lines below must have set before the return line uses them.
    const std::vector<std::string> fields { "(id of m as text)", "(subject of m)", "(sender of m)", "toAddrs", "ccAddrs", "bccAddrs",
        "((date received of m) as «class isot» as string)", "((date sent of m) as «class isot» as string)", "body", "(read status of m as text)",
        "(name of mailbox of m)", "acct", "attList" };
    std::vector<std::string> lines { std::string(tellMail), addressLine(id, mailbox) };
    for (auto [variable, recipients] : { std::pair { "toAddrs", "to recipients" }, { "ccAddrs", "cc recipients" }, { "bccAddrs", "bcc recipients" } }) {
        auto gathering = addressGathering(variable, recipients);
        lines.insert(lines.end(), gathering.begin(), gathering.end());
    }
    // The body is wrapped in its markers inside the script, and wrappedBody later checks for them.
    // The return line comes after the optional marking, so with markRead the read status is
    // fetched once the message has been marked. Without it a blank line takes that place.
    const std::vector<std::string> rest {
        "    set attList to \"\"",
        "    try",
        "        repeat with att in (mail attachments of m)",
        "            set attList to attList & (name of att) & \",\"",
        "        end repeat",
        "    end try",
        "    try",
        "        set acct to name of (account of mailbox of m)",
        "    on error",
        "        set acct to \"\"",
        "    end try",
        "    set body to \"<KIV-EMAIL-BODY>\" & (content of m) & \"</KIV-EMAIL-BODY>\"",
        onRead == OnRead::markRead ? "    set read status of m to true" : "    ",
        "    return " + joined(fields, fieldJoin),
        std::string(endTell),
    };
    lines.insert(lines.end(), rest.begin(), rest.end());
    return scriptLines(lines);
}

std::string MailDriver::markReadScript(const std::string& id, const std::string& mailbox, bool read)
{
    return actionScript(id, mailbox, "    set read status of m to " + trueOrFalse(read));
}

std::string MailDriver::flagScript(const std::string& id, const std::string& mailbox, bool flagged)
{
    return actionScript(id, mailbox, "    set flagged status of m to " + trueOrFalse(flagged));
}

std::string MailDriver::deleteScript(const std::string& id, const std::string& mailbox)
{
    return actionScript(id, mailbox, "    delete m");
}

// `fromMailbox` is needed to find the message, `toMailbox` only names the target. The account
// narrows the target and not the source.
std::string MailDriver::moveScript(const std::string& id, const std::string& fromMailbox, const std::string& toMailbox, const std::optional<std::string>& account)
{
    std::string destination = "mailbox \"" + sanitize(toMailbox) + "\"";
    if (account)
        destination += " of account \"" + sanitize(*account) + "\"";
    return actionScript(id, fromMailbox, "    move m to " + destination);
}

std::string MailDriver::composeScript(const ComposeRequest& request, Delivery delivery)
{
    std::vector<std::string> recipients;
    // Pointers keep the address lists from being copied into the loop's pairs. The kind is used
    // twice, once with an s added: "make new cc recipient at end of cc recipients".
    for (auto [addresses, kind] : { std::pair { &request.to, "to recipient" }, { &request.cc, "cc recipient" }, { &request.bcc, "bcc recipient" } }) {
        // Doubled braces come out as single ones, which AppleScript needs around its properties.
        for (const auto& address : *addresses)
            recipients.push_back(fmt::format("make new {0} at end of {0}s with properties {{address:\"{1}\"}}", kind, sanitize(address)));
    }
    std::vector<std::string> attachments;
    for (const auto& path : request.attachments)
        attachments.push_back("make new attachment with properties {file name:POSIX file \"" + sanitize(path) + "\"} at after the last paragraph");
    // An empty sender leaves a line of blanks in the script, so Mail picks the sending account.
    // Empty recipient and attachment lists leave blank lines in the same way.
    const std::string sender = request.fromAccount ? "set sender to \"" + sanitize(*request.fromAccount) + "\"" : std::string();
    // The message is created hidden, and deliveryLine then sends it or makes it visible. That line
    // comes after the tell block, once recipients and attachments are in place.
    return scriptLines({
        std::string(tellMail),
        "    set newMsg to make new outgoing message with properties {subject:\"" + sanitize(request.subject) + "\", content:\"" + sanitize(request.body)
            + "\", visible:false}",
        "    tell newMsg",
        "        " + sender,
        "        " + joined(recipients, recipientJoin),
        "        " + joined(attachments, recipientJoin),
        "    end tell",
        deliveryLine("newMsg", delivery),
        std::string(endTell),
    });
}

// The new text is put in front of the content the reply already has, so what Mail placed there
// stays below it.
std::string MailDriver::replyScript(const std::string& id, const std::string& mailbox, const std::string& body, ReplyTo replyTo, Delivery delivery)
{
    return scriptLines({
        std::string(tellMail),
        addressLine(id, mailbox),
        std::string("    set replyMsg to reply m ") + (replyTo == ReplyTo::everyone ? "with properties {reply to all:true}" : ""),
        "    tell replyMsg",
        "        set content to \"" + sanitize(body) + "\" & return & content",
        "    end tell",
        deliveryLine("replyMsg", delivery),
        std::string(endTell),
    });
}

std::string MailDriver::forwardScript(const std::string& id, const std::string& mailbox, const std::vector<std::string>& to, const std::string& note, Delivery delivery)
{
    const std::string sanitizedNote = sanitize(note);
    std::vector<std::string> recipients;
    for (const auto& address : to)
        recipients.push_back("make new to recipient at end of to recipients with properties {address:\"" + sanitize(address) + "\"}");
    // The test on the note runs in the script: with an empty note it compares "" with "", is
    // false, and the forwarded content is left unchanged. Otherwise the note goes first, with two
    // line breaks after it.
    return scriptLines({
        std::string(tellMail),
        addressLine(id, mailbox),
        "    set fwdMsg to forward m",
        "    tell fwdMsg",
        "        if \"" + sanitizedNote + "\" is not \"\" then",
        "            set content to \"" + sanitizedNote + "\" & return & return & content",
        "        end if",
        "        " + joined(recipients, recipientJoin),
        "    end tell",
        deliveryLine("fwdMsg", delivery),
        std::string(endTell),
    });
}

// Takes the raw text and not rows, as account names come without field separators. An empty answer
// means no accounts and is handled before splitting.
std::vector<std::string> MailDriver::parseAccounts(std::string_view text)
{
    if (text.empty())
        return {};
    return splitPieces(text, rowTerminator);
}

std::vector<MailDriver::Mailbox> MailDriver::parseMailboxes(const ScriptRows& rows)
{
    std::vector<Mailbox> mailboxes;
    for (const auto& row : rows) {
        // A separator inside a name would shift the fields after it: such a
        // row is dropped rather than misread.
        if (row.size() != mailboxFields || row[0].empty())
            continue;
        mailboxes.push_back({ row[0], row[1], unreadCountIn(row[2]) });
    }
    return mailboxes;
}

std::vector<MailDriver::MessageSummary> MailDriver::parseSummaries(const ScriptRows& rows)
{
    std::vector<MessageSummary> summaries;
    for (const auto& row : rows) {
        // Same rule as for mailboxes: a row with a field too many or too few, or without an id to
        // address the message by, is left out. A date that cannot be read does not drop the row;
        // it is just empty.
        if (row.size() != summaryFields || row[0].empty())
            continue;
        summaries.push_back({ row[0], row[1], row[2], parseDate(row[3]), readFlag(row[4]), row[5], row[6] });
    }
    return summaries;
}

// Fails where the list parsers skip a row, since there is no other message to return. Only the
// first row is used.
AppleExpected<MailDriver::Message> MailDriver::parseMessage(const ScriptRows& rows)
{
    // A \x1E within the body yields more than 13 fields and a \x1F there cuts the first row short,
    // so either ends in this error and not in shifted fields.
    if (rows.empty() || rows.front().size() != messageFields)
        return std::unexpected(AppleAppsError::parse("Mail.read returned malformed row"));
    const auto& row = rows.front();
    const auto list = [](const std::string& field) { return splitCommaList(field, ListBlanks::horizontalSpace); };
    return Message { row[0], row[1], row[2], list(row[3]), list(row[4]), list(row[5]), parseDate(row[6]), parseDate(row[7]), wrappedBody(row[8]),
        readFlag(row[9]), row[10], row[11], list(row[12]) };
}

// A text with its own zone must be tried first, so that its offset is respected; the local reading
// is for texts without one. Nothing is returned when both fail.
std::optional<time::TimePoint> MailDriver::parseDate(std::string_view text)
{
    if (auto zoned = readZonedDate(text))
        return zoned;
    // Mail's dates come back as ISO text without a zone, in local time.
    auto local = time::parseLocalIso8601(text);
    if (!local)
        return std::nullopt;
    return *local;
}

// Used by the operations that change or send something, where success is the whole result. The
// lock is taken here, so those methods take none themselves.
AppleExpected<void> MailDriver::runIgnoringAnswer(const std::string& script)
{
    std::lock_guard serial(m_serial);
    auto answer = m_runner->run(script, appName, ScriptRunner::defaultTimeout);
    if (!answer)
        return std::unexpected(answer.error());
    return {};
}

AppleExpected<std::vector<std::string>> MailDriver::listAccounts()
{
    // Held until the answer is parsed, so a second call on this driver waits for this one to
    // finish.
    std::lock_guard serial(m_serial);
    // Calls the runner directly, as the answer is a plain list of names and parseAccounts wants
    // the text undivided.
    auto answer = m_runner->run(listAccountsScript(), appName, ScriptRunner::defaultTimeout);
    if (!answer)
        return std::unexpected(answer.error());
    return parseAccounts(*answer);
}

AppleExpected<std::vector<MailDriver::Mailbox>> MailDriver::listMailboxes(const std::optional<std::string>& account)
{
    std::lock_guard serial(m_serial);
    return runParsed(*m_runner, listMailboxesScript(account), appName, parseMailboxes);
}

AppleExpected<std::vector<MailDriver::MessageSummary>> MailDriver::unread(const std::string& mailbox, int limit)
{
    std::lock_guard serial(m_serial);
    return runParsed(*m_runner, unreadScript(mailbox, limit), appName, parseSummaries);
}

AppleExpected<std::vector<MailDriver::MessageSummary>> MailDriver::search(const std::string& query, const std::optional<std::string>& mailbox, int limit)
{
    std::lock_guard serial(m_serial);
    return runParsed(*m_runner, searchScript(query, mailbox, limit), appName, parseSummaries);
}

AppleExpected<MailDriver::Message> MailDriver::read(const std::string& id, const std::string& mailbox, OnRead onRead)
{
    std::lock_guard serial(m_serial);
    // parseMessage can fail on its own, so an error here means either that the script did not run
    // or that its answer had the wrong shape.
    return runParsed(*m_runner, readScript(id, mailbox, onRead), appName, parseMessage);
}

AppleExpected<void> MailDriver::markRead(const std::string& id, const std::string& mailbox, bool read)
{
    return runIgnoringAnswer(markReadScript(id, mailbox, read));
}

AppleExpected<void> MailDriver::flag(const std::string& id, const std::string& mailbox, bool flagged)
{
    return runIgnoringAnswer(flagScript(id, mailbox, flagged));
}

AppleExpected<void> MailDriver::deleteMessage(const std::string& id, const std::string& mailbox)
{
    return runIgnoringAnswer(deleteScript(id, mailbox));
}

AppleExpected<void> MailDriver::move(const std::string& id, const std::string& fromMailbox, const std::string& toMailbox, const std::optional<std::string>& account)
{
    return runIgnoringAnswer(moveScript(id, fromMailbox, toMailbox, account));
}

AppleExpected<void> MailDriver::compose(const ComposeRequest& request, Delivery delivery)
{
    return runIgnoringAnswer(composeScript(request, delivery));
}

AppleExpected<void> MailDriver::reply(const std::string& id, const std::string& mailbox, const std::string& body, ReplyTo replyTo, Delivery delivery)
{
    return runIgnoringAnswer(replyScript(id, mailbox, body, replyTo, delivery));
}

AppleExpected<void> MailDriver::forward(const std::string& id, const std::string& mailbox, const std::vector<std::string>& to, const std::string& note, Delivery delivery)
{
    return runIgnoringAnswer(forwardScript(id, mailbox, to, note, delivery));
}

} // namespace kiv::appleapps
