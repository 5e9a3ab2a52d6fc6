#include "KivDesktop/Forging/ForgingScene.h"

#include "KivBase/Json.h"

#include <QPointer>
#include <QVariantMap>

#include <fmt/format.h>

#include <charconv>
#include <vector>

namespace kiv::desktop::forging {

namespace {

constexpr const char* kSceneTag = "STORM-DIAG";
constexpr const char* kCallPrefix = "window.forgingScene && window.forgingScene.";
constexpr double kNoScreenPoint = 800;
constexpr double kResolveLift = 60;

std::string textField(const QVariantMap& body, const char* key, const char* fallback)
{
    auto value = body.value(QString::fromLatin1(key));
    return value.typeId() == QMetaType::QString ? value.toString().toStdString() : fallback;
}

long long integer(const QVariantMap& body, const char* key)
{
    auto value = body.value(QString::fromLatin1(key));
    bool ok = false;
    auto number = value.toLongLong(&ok);
    return ok && value.typeId() != QMetaType::QString && value.typeId() != QMetaType::Bool ? number : -1;
}

} // namespace

ForgingScene::ForgingScene(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // Changes reach the page after the state has taken them, as a queued
    // step; the guard drops a step whose page has gone.
    m_subscription = m_deps.state.observe([self = QPointer<ForgingScene>(this)](const Change& change) {
        QMetaObject::invokeMethod(
            self.data(), [self, property = change.property] { if (self) self->onChange(property); }, Qt::QueuedConnection);
    });
    for (auto property : { Property::files, Property::phase, Property::intent, Property::thinking })
        onChange(property);
}

std::string ForgingScene::jsString(const std::string& text)
{
    auto literal = json::checkedDump(json::Value(text));
    return literal ? *literal : "\"\"";
}

std::string ForgingScene::jsNumber(double value)
{
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc {})
        return "0.0";
    std::string number(buffer, end);
    if (number.find_first_of(".einfa") == std::string::npos)
        number += ".0";
    return number;
}

void ForgingScene::receive(const QVariant& body)
{
    if (body.typeId() != QMetaType::QVariantMap)
        return;
    auto message = body.toMap();
    auto type = message.value(QStringLiteral("type"));
    if (type.typeId() != QMetaType::QString)
        return;
    auto kind = type.toString();
    if (kind == QLatin1String("ready")) {
        diag("forging-scene.html \u2192 ready (JS imports loaded, Three.js initialized)");
        m_sceneReady = true;
        syncIntentIfNeeded();
        syncThinking();
        syncFiles();
        handlePhase(m_deps.state.currentPhase());
    } else if (kind == QLatin1String("fileAdded")) {
        diag(fmt::format("JS appendFile received path={} chars={}", textField(message, "path", "?"), integer(message, "chars")));
    } else if (kind == QLatin1String("lineRasterized")) {
        auto line = QString::fromStdString(textField(message, "text", "?")).left(40).toStdString();
        diag(fmt::format("JS addLine text='{}' samples={} totalParticles={}", line, integer(message, "samples"), integer(message, "particleCount")));
    } else if (kind == QLatin1String("burstComplete")) {
        m_deps.state.finishBurst();
    }
}

void ForgingScene::onChange(Property property)
{
    switch (property) {
    case Property::files:
        return syncFiles();
    case Property::phase:
        return handlePhase(m_deps.state.currentPhase());
    case Property::intent:
        return syncIntentIfNeeded();
    case Property::thinking:
        return syncThinking();
    default:
        return;
    }
}

void ForgingScene::syncIntentIfNeeded()
{
    if (!m_sceneReady)
        return;
    const auto& intent = m_deps.state.intent();
    if (intent == m_lastIntent)
        return;
    m_lastIntent = intent;
    call("setIntent(" + jsString(intent.value_or("")) + ");");
}

void ForgingScene::syncFiles()
{
    const auto& files = m_deps.state.files();
    if (!m_sceneReady) {
        diag(fmt::format("syncFiles SKIPPED \u2014 sceneReady=false, files in state={}", files.size()));
        return;
    }
    std::vector<const FileChunk*> unsent;
    for (const auto& file : files)
        if (!m_sentFileIDs.contains(file.id))
            unsent.push_back(&file);
    diag(fmt::format("syncFiles entry \u2014 total={} alreadySent={} dispatching={}", files.size(), m_sentFileIDs.size(), unsent.size()));
    for (const auto* file : unsent) {
        m_sentFileIDs.insert(file->id);
        call("appendFile(" + jsString(file->path) + ", " + jsString(file->content) + ");");
    }
}

void ForgingScene::syncThinking()
{
    if (!m_sceneReady)
        return;
    for (const auto& line : m_deps.state.thinking()) {
        if (m_sentThinkIDs.insert(line.id).second)
            call("appendThinking(" + jsString(line.text) + ");");
    }
}

void ForgingScene::handlePhase(Phase phase)
{
    if (!m_sceneReady)
        return;
    if (phase == Phase::idle) {
        m_lastResolveSent = false;
        m_sentFileIDs.clear();
        m_sentThinkIDs.clear();
        m_lastIntent.reset();
        call("reset();");
        return;
    }
    if (phase != Phase::resolving || m_lastResolveSent)
        return;
    m_lastResolveSent = true;
    double x = kNoScreenPoint;
    double y = kNoScreenPoint;
    if (const auto& rect = m_deps.state.targetDockRect()) {
        x = rect->x + rect->width / 2;
        y = rect->y + rect->height / 2;
    } else if (auto screen = m_deps.mainScreen ? m_deps.mainScreen() : std::nullopt) {
        x = screen->width() / 2;
        y = screen->height() - kResolveLift;
    }
    call("markResolving(" + jsNumber(x) + ", " + jsNumber(y) + ");");
}

void ForgingScene::call(const std::string& source)
{
    Q_EMIT script(QString::fromStdString(kCallPrefix + source));
}

void ForgingScene::diag(const std::string& message) const
{
    m_deps.trace.append(kSceneTag, message);
}

} // namespace kiv::desktop::forging
