#include "KivSettings/WebHostingSectionModel.h"

#include "KivBase/KIVLog.h"
#include "KivSettings/ConfigSettings.h"
#include "KivSettings/SectionWorker.h"
#include "KivSettingsCore/WebHostingCheck.h"

namespace kiv::settings {

WebHostingSectionModel::WebHostingSectionModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_token(m_services.config.cloudflareDNSToken())
{
}

// A section closed within the delay still stores the last edit.
WebHostingSectionModel::~WebHostingSectionModel()
{
    *m_alive = false;
    if (m_savePending)
        save();
}

bool WebHostingSectionModel::canVerify() const
{
    return webhosting::canVerify(m_token.toStdString());
}

void WebHostingSectionModel::edit(const QString& typed)
{
    ++m_edits;
    if (typed != m_token) {
        m_token = typed;
        Q_EMIT tokenChanged();
    }
    setState(QStringLiteral("idle"), {});
    m_savePending = true;
    m_save = m_services.scheduler.schedule(std::chrono::milliseconds(webhosting::kSaveDelayMilliseconds), [this] { save(); });
}

void WebHostingSectionModel::save()
{
    m_savePending = false;
    auto problem = m_services.config.setCloudflareDNSToken(QString::fromStdString(webhosting::storedToken(m_token.toStdString())));
    if (!problem.isEmpty())
        base::KIVLog::warn("could not store the Cloudflare token: " + problem.toStdString(), "Settings");
}

void WebHostingSectionModel::verify()
{
    auto token = webhosting::storedToken(m_token.toStdString());
    if (token.empty())
        return;
    setState(QStringLiteral("checking"), {});
    auto url = m_services.apiHost + std::string(webhosting::kVerifyPath);
    m_services.worker.run([&queue = m_services.mainQueue, &session = m_services.session, alive = m_alive, self = this, edits = m_edits,
                              url = std::move(url), token = std::move(token)] {
        auto answer = net::safefetch::json(url, "GET", std::nullopt, {}, token, webhosting::kMaxAnswerBytes, webhosting::kIdleTimeout,
            webhosting::kAbsoluteTimeout, session);
        auto outcome = answer ? webhosting::readAnswer(*answer) : webhosting::CheckOutcome { false, answer.error().description() };
        queue.post([alive, self, edits, outcome = std::move(outcome)] {
            if (!*alive || edits != self->m_edits)
                return;
            self->setState(outcome.works ? QStringLiteral("ok") : QStringLiteral("bad"), QString::fromStdString(outcome.text));
        });
    });
}

void WebHostingSectionModel::setState(const QString& state, const QString& text)
{
    if (state == m_state && text == m_stateText)
        return;
    m_state = state;
    m_stateText = text;
    Q_EMIT stateChanged();
}

} // namespace kiv::settings
