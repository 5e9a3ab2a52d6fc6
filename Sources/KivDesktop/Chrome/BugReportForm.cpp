/*
 * Backs the bug-report sheet: it holds the typed fields, works out what the buttons and the
 * counter show, and posts the report as JSON to the configured endpoint. A change that can affect
 * derived values takes a derived() snapshot first, and announceDerived() then signals just the
 * values that differ. send() runs the request on a thread of its own; the answer returns through
 * the main queue and ends in finish(), which either opens the form for another try or closes it to
 * sending.
 */
#include "KivDesktop/Chrome/BugReportForm.h"

#include "KivBase/Json.h"
#include "KivBase/Time.h"
#include "KivHttp/HttpClient.h"
#include "KivSettingsCore/GeneralSettings.h"
#include "KivText/Text.h"

#include <fmt/format.h>

#include <QUrl>

#include <charconv>
#include <fstream>
#include <sstream>

namespace kiv::desktop {

namespace {

std::string readFile(std::string_view path)
{
    // A file that cannot be opened reads as empty text, which current() ends up showing as version
    // 0.0.0 or model "Unknown".
    std::ifstream file { std::string(path) };
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

std::string osReleaseVersionID(std::string_view osRelease)
{
    std::istringstream lines { std::string(osRelease) };
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("VERSION_ID="))
            continue;
        // 11 is the length of "VERSION_ID=". Whitespace goes before the quotes, since a blank
        // after the closing quote would shield it from the second trim.
        auto value = std::string(text::trimmed(std::string_view(line).substr(11), text::kASCIIWhitespace));
        return std::string(text::trimmed(value, "\"'"));
    }
    return {};
}

std::string trimmedText(const QString& text)
{
    return text::trimmedWhitespace(text.toStdString());
}

} // namespace

std::string BugReportDiagnostics::threePartVersion(std::string_view versionID)
{
    // A piece that does not start with a number leaves its 0: "24.04" gives "24.4.0" and empty
    // text gives "0.0.0". Pieces after the third are ignored.
    int parts[3] = { 0, 0, 0 };
    for (int& part : parts) {
        auto dot = versionID.find('.');
        auto piece = versionID.substr(0, dot);
        std::from_chars(piece.data(), piece.data() + piece.size(), part);
        // Without this break, npos + 1 would wrap to 0 and nothing would be removed, so "24" would
        // come out as "24.24.24".
        if (dot == std::string_view::npos)
            break;
        versionID.remove_prefix(dot + 1);
    }
    return fmt::format("{}.{}.{}", parts[0], parts[1], parts[2]);
}

BugReportDiagnostics BugReportDiagnostics::current(std::string_view osReleaseFile, std::string_view productNameFile)
{
    auto product = text::validUtf8(text::trimmed(readFile(productNameFile), text::kASCIIWhitespace));
    return { .appVersion = settings::namedVersion(),
        .appBuild = settings::namedBuild(),
        .osVersion = threePartVersion(osReleaseVersionID(readFile(osReleaseFile))),
        .machineModel = product.empty() ? "Unknown" : product };
}

BugReportForm::BugReportForm(Options options, MainQueue& mainQueue, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_mainQueue(mainQueue)
{
}

BugReportForm::~BugReportForm()
{
    // An answer still queued finds its weak pointer expired and leaves the form alone. The
    // request's jthread is joined as the members go, so destruction waits for a request under way.
    m_alive.reset();
}

BugReportForm::Derived BugReportForm::derived() const
{
    // Filled by position, so the order here has to follow the members of Derived.
    return { canSend(), isTooShort(), counterText(), sendLabel(), dismissLabel() };
}

void BugReportForm::announceDerived(const Derived& before)
{
    auto now = derived();
    if (now.canSend != before.canSend)
        Q_EMIT canSendChanged();
    if (now.isTooShort != before.isTooShort)
        Q_EMIT isTooShortChanged();
    if (now.counterText != before.counterText)
        Q_EMIT counterTextChanged();
    if (now.sendLabel != before.sendLabel)
        Q_EMIT sendLabelChanged();
    if (now.dismissLabel != before.dismissLabel)
        Q_EMIT dismissLabelChanged();
}

void BugReportForm::setDescription(const QString& text)
{
    if (text == m_description)
        return;
    auto before = derived();
    m_description = text;
    Q_EMIT descriptionChanged();
    announceDerived(before);
}

void BugReportForm::setName(const QString& text)
{
    if (text == m_name)
        return;
    // No derived value reads the name or the email, so these two setters need no snapshot.
    m_name = text;
    Q_EMIT nameChanged();
}

void BugReportForm::setEmail(const QString& text)
{
    if (text == m_email)
        return;
    m_email = text;
    Q_EMIT emailChanged();
}

bool BugReportForm::hasEndpoint() const
{
    return m_options.endpoint.starts_with("https://");
}

QString BugReportForm::notice() const
{
    if (hasEndpoint())
        return {};
    auto fix = fmt::format("To send reports from here, set \"{}\" to the https address of a bug-report service in {}, then open this sheet again.",
        kEndpointKey, m_options.settingsFile);
    if (m_options.endpoint.empty())
        return QString::fromStdString("This build has no bug-report address, so Send is off. " + fix);
    return QString::fromStdString(fmt::format("The bug-report address {} is not https, so nothing is sent to it. {}", m_options.endpoint, fix));
}

bool BugReportForm::canSend() const
{
    // m_isSending bars a second request during the first, and m_didSucceed, which nothing here
    // resets, bars another after a success.
    return hasEndpoint() && !m_isSending && !m_didSucceed
        && static_cast<qsizetype>(text::characterCount(trimmedText(m_description))) >= kMinimumDescription;
}

bool BugReportForm::isTooShort() const
{
    // An untouched field is not reported as too short, but one holding blanks alone is, since it
    // trims to nothing.
    return !m_description.isEmpty() && static_cast<qsizetype>(text::characterCount(trimmedText(m_description))) < kMinimumDescription;
}

QString BugReportForm::counterText() const
{
    // Counts the text as typed, blanks at both ends included, while canSend() and isTooShort()
    // count it trimmed.
    return QStringLiteral("%1 characters").arg(text::characterCount(m_description.toStdString()));
}

QString BugReportForm::sendLabel() const
{
    // Success is looked at first because finish() sets m_didSucceed while m_isSending is still
    // true.
    if (m_didSucceed)
        return QStringLiteral("Sent ✓");
    return m_isSending ? QStringLiteral("Sending…") : QStringLiteral("Send");
}

QString BugReportForm::dismissLabel() const
{
    return m_didSucceed ? QStringLiteral("Close") : QStringLiteral("Cancel");
}

QString BugReportForm::versionText() const
{
    return QString::fromStdString(fmt::format("{} ({})", m_options.diagnostics.appVersion, m_options.diagnostics.appBuild));
}

QString BugReportForm::osText() const
{
    return QString::fromStdString(m_options.diagnostics.osVersion);
}

QString BugReportForm::machineText() const
{
    return QString::fromStdString(m_options.diagnostics.machineModel);
}

std::string BugReportForm::body() const
{
    // Built anew for each send, so a second try carries its own date and the text as it stands
    // then.
    json::Value report = { { "description", trimmedText(m_description) },
        { "version", m_options.diagnostics.appVersion },
        { "build", m_options.diagnostics.appBuild },
        { "os", m_options.diagnostics.osVersion },
        { "machine", m_options.diagnostics.machineModel },
        { "date", time::iso8601(std::chrono::system_clock::now()) } };
    if (auto name = trimmedText(m_name); !name.empty())
        report["name"] = name;
    if (auto email = trimmedText(m_email); !email.empty())
        report["email"] = email;
    return json::dump(report);
}

void BugReportForm::send()
{
    if (!canSend())
        return;
    auto before = derived();
    m_isSending = true;
    Q_EMIT isSendingChanged();
    // Clearing the old message also lets the same failure be signalled again, since finish() stays
    // silent about an unchanged message.
    if (!m_resultMessage.isEmpty()) {
        m_resultMessage.clear();
        Q_EMIT resultMessageChanged();
    }
    announceDerived(before);
    // The earlier thread posts its answer as its last act, and canSend() stays false until
    // finish() has handled it, so this join hardly waits.
    if (m_request.joinable())
        m_request.join();
    http::HttpRequest request { .method = "POST",
        .url = m_options.endpoint,
        .headers = { { "Content-Type", "application/json" } },
        .body = body() };
    http::RequestOptions options;
    options.absoluteTimeout = kTimeout;
    options.caFile = m_options.caFile;
    auto host = QUrl(QString::fromStdString(m_options.endpoint)).host();
    std::weak_ptr<bool> alive = m_alive;
    // The thread works on its own copies and reads no member but m_mainQueue; the form's state is
    // touched only in the posted task.
    m_request = std::jthread([this, request = std::move(request), options, host, alive] {
        auto answer = http::HttpClient().sendReadingRefusals(request, options);
        m_mainQueue.post([this, answer = std::move(answer), host, alive] {
            if (!alive.lock())
                return;
            if (!answer) {
                auto reason = QString::fromStdString(answer.error().message);
                // The sentence below adds its own full stop, so "timed out." must not give two.
                while (reason.endsWith(QLatin1Char('.')))
                    reason.chop(1);
                finish(QStringLiteral("Couldn't reach %1: %2. Check the network connection and the address in \"%3\", then press Send again.")
                           .arg(host, reason, QString::fromLatin1(kEndpointKey)),
                    false);
                return;
            }
            if (answer->status == 429) {
                finish(QStringLiteral("Rate-limited (5 reports / hour). Try again later."), false);
                return;
            }
            if (answer->status == 200) {
                auto reply = json::parse(answer->body);
                // Only an object whose "ok" is the boolean false is a refusal: {"ok": false} is
                // rejected, while an empty body, text that is not JSON or {"ok": "no"} counts as
                // sent. The type checks come before get<bool>(), which needs a boolean.
                bool rejected = reply && reply->is_object() && reply->contains("ok") && (*reply)["ok"].is_boolean() && !(*reply)["ok"].get<bool>();
                if (rejected)
                    finish(QStringLiteral("Server rejected the report. Check that \"%1\" is the address of the bug-report service.").arg(QString::fromLatin1(kEndpointKey)), false);
                else
                    finish(QStringLiteral("Sent. Thanks."), true);
                return;
            }
            // Takes every status other than 200 and 429, so a 204 is also told as a failure.
            finish(QStringLiteral("Server returned %1. Check the address in \"%2\", or press Send again later.")
                       .arg(answer->status)
                       .arg(QString::fromLatin1(kEndpointKey)),
                false);
        });
    });
}

void BugReportForm::finish(QString message, bool succeeded)
{
    // Taken before any flag moves: after a failure with the text unchanged, canSend goes from
    // false to true and the label from "Sending…" to "Send", and both are signalled at the end.
    auto before = derived();
    if (message != m_resultMessage) {
        m_resultMessage = std::move(message);
        Q_EMIT resultMessageChanged();
    }
    // Set before m_isSending is cleared; the other way round, a listener to isSendingChanged could
    // see canSend() true just after a success.
    if (succeeded && !m_didSucceed) {
        m_didSucceed = true;
        Q_EMIT didSucceedChanged();
    }
    if (m_isSending) {
        m_isSending = false;
        Q_EMIT isSendingChanged();
    }
    announceDerived(before);
}

} // namespace kiv::desktop

#include "moc_BugReportForm.cpp"
