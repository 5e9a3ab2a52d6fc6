#pragma once

#include "KivAgents/AgentConfirmationRelay.h"
#include "KivAgents/AgentsAppModel.h"
#include "KivAppKitQt/RowListModel.h"
#include "KivBrain/Assembly/BrainOptions.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

namespace kiv::desktop {

// The Agents app's model as its QML view sees it: the rows, the profile
// under edit, the alerts' texts and one invokable per user action.
class AgentsAppViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QAbstractListModel* agents READ agentRows CONSTANT)
    // One entry per agent file the brain cannot read (id, file, cause, fix,
    // line): its agent has no row.
    Q_PROPERTY(QVariantList unreadableAgents READ unreadableAgents NOTIFY unreadableAgentsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool canEdit READ canEdit NOTIFY canEditChanged)
    Q_PROPERTY(bool isCreating READ isCreating NOTIFY isCreatingChanged)
    Q_PROPERTY(QString activeAgentID READ activeAgentID NOTIFY activeAgentIDChanged)
    Q_PROPERTY(QString editID READ editID NOTIFY editIDChanged)
    Q_PROPERTY(QString editName READ editName NOTIFY editNameChanged)
    Q_PROPERTY(QString editRoleLine READ editRoleLine NOTIFY editRoleLineChanged)
    Q_PROPERTY(bool editIsBuiltIn READ editIsBuiltIn NOTIFY editIsBuiltInChanged)
    Q_PROPERTY(QString deleteMessage READ deleteMessage NOTIFY deleteMessageChanged)
    Q_PROPERTY(QString resetMessage READ resetMessage NOTIFY resetMessageChanged)
    Q_PROPERTY(bool assistantAsks READ assistantAsks NOTIFY assistantAsksChanged)
    Q_PROPERTY(QString assistantTitle READ assistantTitle NOTIFY assistantTitleChanged)
    Q_PROPERTY(QString assistantMessage READ assistantMessage NOTIFY assistantMessageChanged)
    // The profile under edit as the cards show it: stored values, or each
    // missing one's default.
    Q_PROPERTY(QVariantMap profile READ profile NOTIFY profileChanged)
    // The brain's word on the model the profile was last saved with, shown
    // under the Preferred Model field; `modelNoteRefused` while it says why
    // the typed model was not kept.
    Q_PROPERTY(QString modelNote READ modelNote NOTIFY modelNoteChanged)
    Q_PROPERTY(bool modelNoteRefused READ modelNoteRefused NOTIFY modelNoteChanged)
    Q_PROPERTY(QVariantMap layout READ layout NOTIFY layoutChanged)
    // The orb styles and the personality presets, one row each (id, label).
    Q_PROPERTY(QAbstractListModel* avatarStyles READ avatarStyleRows CONSTANT)
    Q_PROPERTY(QAbstractListModel* presets READ presetRows CONSTANT)
    Q_PROPERTY(QStringList personas READ personas CONSTANT)
    Q_PROPERTY(QStringList pronounChoices READ pronounChoices CONSTANT)
    Q_PROPERTY(QStringList accessLevelNames READ accessLevelNames CONSTANT)
    Q_PROPERTY(QVariantList engineOptions READ engineOptions CONSTANT)
    Q_PROPERTY(QVariantList piperVoices READ piperVoices NOTIFY piperVoicesChanged)
    Q_PROPERTY(QVariantList systemVoices READ systemVoices CONSTANT)
    Q_PROPERTY(QString piperHint READ piperHint CONSTANT)
    Q_PROPERTY(QVariantMap backgroundAgent READ backgroundAgent CONSTANT)

public:
    // `relay` brings the assistant's delete and reset requests; it must
    // outlive the model.
    // `home` is written "~" in the texts that name folders.
    AgentsAppViewModel(agents::AgentsAppModel::Dependencies dependencies, agents::AgentConfirmationRelay& relay, std::string home,
        QObject* parent = nullptr);
    ~AgentsAppViewModel() override;

    // One row per profile, in the model's order (id, name, roleLine,
    // isBuiltIn, accessLevel, accessName, orbAvatar, hue, saturation,
    // brightness).
    appkit::RowListModel* agentRows() { return &m_agents; }
    QVariantList unreadableAgents() const;
    bool isLoading() const { return m_model->isLoading(); }
    bool canEdit() const { return m_model->canEdit(); }
    bool isCreating() const { return m_model->isCreating(); }
    QString activeAgentID() const;
    QString editID() const { return QString::fromStdString(m_model->editConfig().id); }
    QString editName() const { return QString::fromStdString(m_model->editConfig().name); }
    QString editRoleLine() const { return QString::fromStdString(agents::AgentsAppModel::roleLine(m_model->editConfig())); }
    bool editIsBuiltIn() const { return m_model->editConfig().isBuiltIn; }
    QString deleteMessage() const;
    QString resetMessage() const;

    bool assistantAsks() const { return m_relay.pending().has_value(); }
    QString assistantTitle() const { return m_relay.pending() ? QString::fromStdString(m_relay.pending()->title) : QString(); }
    QString assistantMessage() const { return m_relay.pending() ? QString::fromStdString(m_relay.pending()->message) : QString(); }
    QString modelNote() const { return QString::fromStdString(m_model->modelNote().text); }
    bool modelNoteRefused() const { return m_model->modelNote().refused; }

    agents::AgentsAppModel& model() { return *m_model; }

    QVariantMap profile() const;
    QVariantMap layout() const;
    static QVariantList avatarStyles();
    static QVariantList presets();
    appkit::RowListModel* avatarStyleRows() { return &m_avatarStyles; }
    appkit::RowListModel* presetRows() { return &m_presets; }
    static QStringList personas();
    static QStringList pronounChoices();
    static QStringList accessLevelNames();
    static QVariantList engineOptions();
    QVariantList piperVoices() const;
    // The installed system voices, read once per process.
    static QVariantList systemVoices();
    QString piperHint() const { return m_piperHint; }
    // The repair agent that always runs in the background.
    static QVariantMap backgroundAgent();

    Q_INVOKABLE void answerAssistant(bool confirmed) { m_relay.answer(confirmed); }

    Q_INVOKABLE void start();
    Q_INVOKABLE void switchTo(const QString& agentID);
    Q_INVOKABLE void duplicate(const QString& agentID);
    Q_INVOKABLE void resetRow(const QString& agentID);
    Q_INVOKABLE void askDelete(const QString& agentID);
    Q_INVOKABLE void confirmDelete();
    Q_INVOKABLE void confirmReset();
    Q_INVOKABLE bool canCreate(const QString& name) const;
    Q_INVOKABLE void create(const QString& name, const QString& role);
    // Edits of the identity fields; ignored while the placeholder is shown.
    Q_INVOKABLE void setAccessLevel(int level);
    // Edits of the cards, by field name; an unknown name changes nothing.
    Q_INVOKABLE void setNumber(const QString& field, double value);
    Q_INVOKABLE void setText(const QString& field, const QString& text);
    Q_INVOKABLE void setFlag(const QString& field, bool value);
    Q_INVOKABLE void setPersona(const QString& persona);
    Q_INVOKABLE void choosePreset(const QString& presetID);
    Q_INVOKABLE void chooseStyle(const QString& styleID);
    Q_INVOKABLE void choosePiperVoice(const QString& voiceID);
    // The stored open states and card sizes of the settings cards.
    Q_INVOKABLE void setLayoutFlag(const QString& name, bool value);
    Q_INVOKABLE void setCardSize(const QString& card, const QString& size);

Q_SIGNALS:
    void unreadableAgentsChanged();
    void isLoadingChanged();
    void canEditChanged();
    void isCreatingChanged();
    void activeAgentIDChanged();
    void editIDChanged();
    void editNameChanged();
    void editRoleLineChanged();
    void editIsBuiltInChanged();
    void deleteMessageChanged();
    void resetMessageChanged();
    void assistantAsksChanged();
    void assistantTitleChanged();
    void assistantMessageChanged();
    void modelNoteChanged();
    void profileChanged();
    void piperVoicesChanged();
    void layoutChanged();
    // The create sheet closes when its request finished, either way.
    void createFinished();

private:
    // The values last announced, to tell which of them a change moved.
    struct Shown {
        QVariantList unreadableAgents;
        bool isLoading { false };
        bool canEdit { false };
        bool isCreating { false };
        QString activeAgentID;
        QString editID;
        QString editName;
        QString editRoleLine;
        bool editIsBuiltIn { false };
        QString deleteMessage;
        QString resetMessage;
        bool assistantAsks { false };
        QString assistantTitle;
        QString assistantMessage;
        QVariantMap profile;
        QVariantList piperVoices;
        agents::AgentsAppModel::ModelNote modelNote;
    };

    const agents::AgentConfig* find(const QString& agentID) const;
    Shown current() const;
    void announce();
    QList<QVariantMap> agentList() const;

    defaults::UserDefaults m_settings;
    QString m_piperHint;
    agents::ActiveAgentState& m_activeAgent;
    agents::AgentConfirmationRelay& m_relay;
    appkit::RowListModel m_agents { { "id", "name", "roleLine", "isBuiltIn", "accessLevel", "accessName", "orbAvatar", "hue",
        "saturation", "brightness" } };
    appkit::RowListModel m_avatarStyles { { "id", "label" } };
    appkit::RowListModel m_presets { { "id", "label" } };
    Shown m_shown;
    std::unique_ptr<agents::AgentsAppModel> m_model;
};

} // namespace kiv::desktop
