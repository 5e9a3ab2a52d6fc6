#include "KivDesktop/Agents/AgentsAppViewModel.h"

#include "KivAgents/AgentEditFields.h"
#include "KivAgents/AgentVoiceChoices.h"
#include "KivAgents/AgentsAppControl.h"
#include "KivImmune/Drevn.h"
#include "KivVoice/EspeakSynthesizer.h"

#include <QVariantMap>

#include <algorithm>
#include <array>
#include <utility>

namespace kiv::desktop {

namespace {

QString qs(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

template <typename Names>
QStringList stringList(const Names& names)
{
    QStringList list;
    for (std::string_view name : names)
        list.append(qs(name));
    return list;
}

struct LayoutFlag {
    const char* name;
    std::string_view key;
    bool fallback;
};

// The open states kept in the settings; the other cards' states live with the view.
constexpr std::array<LayoutFlag, 6> kLayoutFlags { {
    { "useCardLayout", "kiv.useCardLayout", true },
    { "backgroundAgents", "kiv.agents.backgroundAgents.expanded", true },
    { "avatarPicker", "kiv.agents.avatarPicker.expanded", true },
    { "avatarSettings", "kiv.agents.avatarSettings.expanded", false },
    { "avatarColor", "kiv.agents.avatarColor.expanded", false },
    { "nameColor", "kiv.agents.nameColor.expanded", false },
} };

constexpr std::array<const char*, 4> kSizedCards { "appearance", "personality", "voice", "permissions" };
constexpr std::array<const char*, 4> kCardSizes { "small", "medium", "large", "full" };

std::string cardSizeKey(const QString& card)
{
    return "kiv.agents.card." + card.toStdString() + ".size";
}

bool isCardSize(const QString& size)
{
    return std::any_of(kCardSizes.begin(), kCardSizes.end(), [&](const char* known) { return size == QLatin1String(known); });
}

QString piperHintFor(const std::string& voicesDirectory, const std::string& home)
{
    auto folder = voicesDirectory;
    if (!home.empty() && folder.starts_with(home) && (folder.size() == home.size() || folder[home.size()] == '/'))
        folder = "~" + folder.substr(home.size());
    return QStringLiteral("On-device neural TTS. Voice is shared across agents (set here OR in Settings \u2192 Voice \u2014 they mirror). "
                          "Add voices by dropping `<name>_piper.onnx` into `%1/`.")
        .arg(QString::fromStdString(folder));
}

} // namespace

AgentsAppViewModel::AgentsAppViewModel(agents::AgentsAppModel::Dependencies dependencies, agents::AgentConfirmationRelay& relay, std::string home,
    QObject* parent)
    : QObject(parent)
    , m_settings(dependencies.settings)
    , m_piperHint(piperHintFor(dependencies.voicesDirectory, home))
    , m_activeAgent(dependencies.activeAgent)
    , m_relay(relay)
    , m_model(std::make_unique<agents::AgentsAppModel>(std::move(dependencies), [this] { announce(); }))
{
    m_agents.setRows(agentList());
    m_avatarStyles.setRows(avatarStyles());
    m_presets.setRows(presets());
    m_shown = current();
    m_relay.setObserver([this] { announce(); });
}

AgentsAppViewModel::~AgentsAppViewModel()
{
    m_relay.setObserver({});
}

AgentsAppViewModel::Shown AgentsAppViewModel::current() const
{
    return { unreadableAgents(), isLoading(), canEdit(), isCreating(), activeAgentID(), editID(), editName(), editRoleLine(), editIsBuiltIn(), deleteMessage(),
        resetMessage(), assistantAsks(), assistantTitle(), assistantMessage(), profile(), piperVoices(), m_model->modelNote() };
}

void AgentsAppViewModel::announce()
{
    m_agents.setRows(agentList());
    auto now = current();
    auto before = std::exchange(m_shown, now);
    auto tell = [this](bool moved, void (AgentsAppViewModel::*changed)()) {
        if (moved)
            Q_EMIT(this->*changed)();
    };
    tell(now.unreadableAgents != before.unreadableAgents, &AgentsAppViewModel::unreadableAgentsChanged);
    tell(now.isLoading != before.isLoading, &AgentsAppViewModel::isLoadingChanged);
    tell(now.canEdit != before.canEdit, &AgentsAppViewModel::canEditChanged);
    tell(now.isCreating != before.isCreating, &AgentsAppViewModel::isCreatingChanged);
    tell(now.activeAgentID != before.activeAgentID, &AgentsAppViewModel::activeAgentIDChanged);
    tell(now.editID != before.editID, &AgentsAppViewModel::editIDChanged);
    tell(now.editName != before.editName, &AgentsAppViewModel::editNameChanged);
    tell(now.editRoleLine != before.editRoleLine, &AgentsAppViewModel::editRoleLineChanged);
    tell(now.editIsBuiltIn != before.editIsBuiltIn, &AgentsAppViewModel::editIsBuiltInChanged);
    tell(now.deleteMessage != before.deleteMessage, &AgentsAppViewModel::deleteMessageChanged);
    tell(now.resetMessage != before.resetMessage, &AgentsAppViewModel::resetMessageChanged);
    tell(now.assistantAsks != before.assistantAsks, &AgentsAppViewModel::assistantAsksChanged);
    tell(now.assistantTitle != before.assistantTitle, &AgentsAppViewModel::assistantTitleChanged);
    tell(now.assistantMessage != before.assistantMessage, &AgentsAppViewModel::assistantMessageChanged);
    tell(now.profile != before.profile, &AgentsAppViewModel::profileChanged);
    tell(now.piperVoices != before.piperVoices, &AgentsAppViewModel::piperVoicesChanged);
    tell(now.modelNote != before.modelNote, &AgentsAppViewModel::modelNoteChanged);
}

QList<QVariantMap> AgentsAppViewModel::agentList() const
{
    QList<QVariantMap> rows;
    for (const auto& agent : m_model->agents()) {
        auto level = std::clamp<std::int64_t>(agent.accessLevel, -1, 5);
        rows.append(QVariantMap {
            { "id", QString::fromStdString(agent.id) },
            { "name", QString::fromStdString(agent.name) },
            { "roleLine", QString::fromStdString(agents::AgentsAppModel::roleLine(agent)) },
            { "isBuiltIn", agent.isBuiltIn },
            { "accessLevel", static_cast<int>(level) },
            { "accessName", level >= 0 ? QString::fromUtf8(agents::accessLevelNames[static_cast<std::size_t>(level)].data()) : QString() },
            { "orbAvatar", QString::fromStdString(agent.orbAvatar.value_or("")) },
            { "hue", agent.orbColorHue.value_or(0.55) },
            { "saturation", agent.orbColorSaturation.value_or(0.7) },
            { "brightness", agent.orbColorBrightness.value_or(0.9) },
        });
    }
    return rows;
}

QVariantList AgentsAppViewModel::unreadableAgents() const
{
    QVariantList files;
    for (const auto& file : m_model->unreadableFiles())
        files.append(QVariantMap { { "id", qs(file.id) }, { "file", qs(file.file) }, { "cause", qs(file.cause) }, { "fix", qs(file.fix) },
            { "line", qs(file.line()) } });
    return files;
}

QString AgentsAppViewModel::activeAgentID() const
{
    return QString::fromStdString(m_activeAgent.selectedAgentID());
}

QString AgentsAppViewModel::deleteMessage() const
{
    const auto& config = m_model->editConfig();
    return QString::fromStdString(agents::AgentsAppControl::deleteConfirmation(config.id, config.name).message);
}

QString AgentsAppViewModel::resetMessage() const
{
    const auto& config = m_model->editConfig();
    return QString::fromStdString(agents::AgentsAppControl::resetConfirmation(config.id, config.name).message);
}

const agents::AgentConfig* AgentsAppViewModel::find(const QString& agentID) const
{
    auto id = agentID.toStdString();
    for (const auto& agent : m_model->agents())
        if (agent.id == id)
            return &agent;
    return nullptr;
}

void AgentsAppViewModel::start()
{
    m_model->start();
}

void AgentsAppViewModel::switchTo(const QString& agentID)
{
    if (const auto* agent = find(agentID))
        m_model->switchToAgent(*agent);
}

void AgentsAppViewModel::duplicate(const QString& agentID)
{
    if (const auto* agent = find(agentID))
        m_model->duplicateAgent(*agent);
}

void AgentsAppViewModel::resetRow(const QString& agentID)
{
    m_model->resetAgent(agentID.toStdString());
}

void AgentsAppViewModel::askDelete(const QString& agentID)
{
    if (const auto* agent = find(agentID))
        m_model->selectForDelete(*agent);
}

void AgentsAppViewModel::confirmDelete()
{
    m_model->deleteSelectedAgent();
}

void AgentsAppViewModel::confirmReset()
{
    m_model->resetSelectedAgent();
}

bool AgentsAppViewModel::canCreate(const QString& name) const
{
    return agents::AgentsAppModel::canCreate(name.toStdString());
}

void AgentsAppViewModel::create(const QString& name, const QString& role)
{
    m_model->createAgent(name.toStdString(), role.toStdString(), [this] { Q_EMIT createFinished(); });
}

void AgentsAppViewModel::setAccessLevel(int level)
{
    m_model->edit([level](agents::AgentConfig& config) { config.accessLevel = level; });
}

QVariantMap AgentsAppViewModel::profile() const
{
    const auto& config = m_model->editConfig();
    QVariantMap map {
        { "id", qs(config.id) },
        { "name", qs(config.name) },
        { "role", qs(config.role) },
        { "roleLine", qs(agents::AgentsAppModel::roleLine(config)) },
        { "isBuiltIn", config.isBuiltIn },
        { "accessLevel", static_cast<int>(std::clamp<std::int64_t>(config.accessLevel, -1000, 1000)) },
        { "orbAvatar", config.orbAvatar ? qs(*config.orbAvatar) : QVariant() },
        { "persona", qs(config.persona.value_or("Default")) },
        { "personalityPreset", qs(config.personalityPreset) },
        { "piperSelection", qs(m_model->piperSelection()) },
        { "previewSide", agents::identityPreviewSide(config.orbScale) },
    };
    for (const auto& field : agents::numberFields()) {
        map.insert(qs(field.name), agents::shownNumber(config, field));
        map.insert(qs(field.name) + "Stored", (config.*field.field).has_value());
    }
    for (const auto& field : agents::textFields())
        map.insert(qs(field.name), qs(config.*field.field));
    for (const auto& field : agents::optionalTextFields())
        map.insert(qs(field.name), qs((config.*field.field).value_or("")));
    for (const auto& field : agents::flagFields())
        map.insert(qs(field.name), config.*field.field);
    // The preview's tuning; the profile has no saturation of its own, so the
    // colour spread stands for both.
    auto shown = [&](std::string_view name) { return agents::shownNumber(config, *agents::findField(agents::numberFields(), name)); };
    map.insert("appearance",
        QVariantMap { { "scale", shown("orbScale") }, { "opacity", shown("orbOpacity") }, { "blur", shown("orbBlur") },
            { "brightness", shown("orbAvatarBrightness") }, { "glow", shown("orbGlow") }, { "saturation", shown("orbColorSpread") },
            { "explosion", shown("orbExplosion") }, { "particleSize", shown("orbParticleSize") }, { "colorSpread", shown("orbColorSpread") },
            { "dotSize", shown("orbDotSize") }, { "metallic", shown("orbMetallic") }, { "iridescence", shown("orbIridescence") },
            { "trails", shown("orbTrails") } });
    return map;
}

QVariantMap AgentsAppViewModel::layout() const
{
    QVariantMap map;
    for (const auto& flag : kLayoutFlags) {
        auto stored = m_settings.objectForKey(flag.key);
        map.insert(QLatin1String(flag.name), stored && stored->is_boolean() ? stored->get<bool>() : flag.fallback);
    }
    for (const auto* card : kSizedCards) {
        auto stored = QString::fromStdString(m_settings.stringForKey(cardSizeKey(QLatin1String(card))).value_or("full"));
        map.insert(QLatin1String(card) + QStringLiteral("Size"), isCardSize(stored) ? stored : QStringLiteral("full"));
    }
    return map;
}

QVariantList AgentsAppViewModel::avatarStyles()
{
    QVariantList list;
    for (const auto& style : agents::avatarStyles)
        list.append(QVariantMap { { "id", qs(style.id) }, { "label", qs(style.label) } });
    return list;
}

QVariantList AgentsAppViewModel::presets()
{
    QVariantList list;
    for (const auto& preset : agents::presets)
        list.append(QVariantMap { { "id", qs(preset.id) }, { "label", qs(preset.label) } });
    return list;
}

QStringList AgentsAppViewModel::personas()
{
    return stringList(agents::personaChoices);
}

QStringList AgentsAppViewModel::pronounChoices()
{
    return stringList(agents::pronounChoices);
}

QStringList AgentsAppViewModel::accessLevelNames()
{
    return stringList(agents::accessLevelNames);
}

QVariantList AgentsAppViewModel::engineOptions()
{
    QVariantList list;
    for (const auto& option : agents::voiceEngineOptions)
        list.append(QVariantMap { { "id", qs(option.id) }, { "label", qs(option.label) } });
    return list;
}

QVariantList AgentsAppViewModel::piperVoices() const
{
    QVariantList list;
    for (const auto& option : agents::piperVoiceOptions(m_model->voicesDirectory()))
        list.append(QVariantMap { { "id", qs(option.id) }, { "label", qs(option.label) } });
    return list;
}

QVariantList AgentsAppViewModel::systemVoices()
{
    // Voices installed while the app runs show after a restart.
    static const QVariantList cache = [] {
        std::vector<agents::SystemVoice> voices;
        for (auto& voice : voice::EspeakSynthesizer::installedVoices())
            voices.push_back({ std::move(voice.identifier), std::move(voice.name), std::move(voice.language) });
        QVariantList list;
        for (const auto& voice : agents::orderedSystemVoices(std::move(voices)))
            list.append(QVariantMap { { "id", qs(voice.identifier) }, { "label", qs(voice.name) + QStringLiteral(" \u2014 ") + qs(voice.language) } });
        return list;
    }();
    return cache;
}

QVariantMap AgentsAppViewModel::backgroundAgent()
{
    return { { "symbol", qs(immune::Drevn::avatarSymbol) }, { "name", qs(immune::Drevn::displayName) }, { "role", qs(immune::Drevn::role) } };
}

void AgentsAppViewModel::setNumber(const QString& field, double value)
{
    const auto* number = agents::findField(agents::numberFields(), field.toStdString());
    if (number)
        m_model->edit([number, value](agents::AgentConfig& config) { config.*number->field = value; });
}

void AgentsAppViewModel::setText(const QString& field, const QString& text)
{
    auto name = field.toStdString();
    auto value = text.toStdString();
    if (const auto* plain = agents::findField(agents::textFields(), name))
        m_model->edit([plain, &value](agents::AgentConfig& config) { config.*plain->field = value; });
    else if (const auto* optional = agents::findField(agents::optionalTextFields(), name))
        m_model->edit([optional, &value](agents::AgentConfig& config) { agents::writeOptionalText(config.*optional->field, value); });
}

void AgentsAppViewModel::setFlag(const QString& field, bool value)
{
    if (const auto* flag = agents::findField(agents::flagFields(), field.toStdString()))
        m_model->edit([flag, value](agents::AgentConfig& config) { config.*flag->field = value; });
}

void AgentsAppViewModel::setPersona(const QString& persona)
{
    m_model->edit([value = persona.toStdString()](agents::AgentConfig& config) { config.persona = value; });
}

void AgentsAppViewModel::choosePreset(const QString& presetID)
{
    auto id = presetID.toStdString();
    auto preset = std::find_if(agents::presets.begin(), agents::presets.end(), [&](const auto& entry) { return entry.id == id; });
    if (preset == agents::presets.end())
        return;
    m_model->edit([preset](agents::AgentConfig& config) {
        config.voiceTone = preset->voiceTone;
        config.coreValues = preset->coreValues;
        config.personalityPreset = preset->id;
    });
}

void AgentsAppViewModel::chooseStyle(const QString& styleID)
{
    m_model->chooseStyle(styleID.toStdString());
}

void AgentsAppViewModel::choosePiperVoice(const QString& voiceID)
{
    m_model->choosePiperVoice(voiceID.toStdString());
}

void AgentsAppViewModel::setLayoutFlag(const QString& name, bool value)
{
    for (const auto& flag : kLayoutFlags) {
        if (name != QLatin1String(flag.name))
            continue;
        (void)m_settings.setBool(flag.key, value);
        Q_EMIT layoutChanged();
    }
}

void AgentsAppViewModel::setCardSize(const QString& card, const QString& size)
{
    bool known = std::any_of(kSizedCards.begin(), kSizedCards.end(), [&](const char* sized) { return card == QLatin1String(sized); });
    if (!known || !isCardSize(size))
        return;
    (void)m_settings.setString(cardSizeKey(card), size.toStdString());
    Q_EMIT layoutChanged();
}

} // namespace kiv::desktop

#include "moc_AgentsAppViewModel.cpp"
