/*
 * Holds the typed copies behind the Identity card and moves them to and from the stored project
 * record. Selection and list changes arrive through sync(), which refills the copies only when the
 * project's id differs from m_syncedID. The plain setters touch just the copies, while the commit
 * methods hand closures to WebDesignerStore::updateProject that write this card's fields into the
 * record. An empty m_syncedID means no project, and the saving methods then return early. The
 * properties share the single changed() signal, so one emit after a group of assignments covers
 * them all.
 */
#include "IdentityCardModel.h"

#include "KivText/Text.h"
#include "KivWebDesigner/Inspector/InspectorRules.h"
#include "KivWebDesigner/WebDesignerStore.h"
#include "KivWebDesignerQt/WebDesignerLists.h"
#include "KivWebDesignerQt/WebDesignerWindowModel.h"
#include "QtText.h"
#include "SelectedProject.h"

namespace kiv::webdesigner::views {

IdentityCardModel::IdentityCardModel(WebDesignerWindowModel& window, WebDesignerStore& store, QObject* parent)
    : QObject(parent)
    , m_window(window)
    , m_store(store)
{
    // Runs sync() at once, so the card is already filled when the constructor returns.
    followSelectedProject(m_window, this, [this] { sync(); });
}

void IdentityCardModel::sync()
{
    const auto* project = selectedProject(m_window);
    if (!project) {
        // The card is already empty, so further list resets without a selection emit nothing.
        if (!m_syncedID)
            return;
        m_syncedID.reset();
        m_isDraft = false;
        m_name.clear();
        m_title.clear();
        m_description.clear();
        m_customDomain.clear();
        m_domainError.clear();
        m_accessEnabled = false;
        m_password.clear();
        m_revealPassword = false;
        m_faviconRel.clear();
        m_iconError.clear();
        m_diskPath.clear();
        Q_EMIT changed();
        return;
    }
    // A list reset after a save also lands here with the same id. If the user has typed "Foo"
    // while the record still says "Bar", the copy stays "Foo".
    if (m_syncedID == project->id) {
        // The banner follows the project as delivered; the typed copies stay.
        if (m_isDraft != project->meta.isDraft) {
            m_isDraft = project->meta.isDraft;
            Q_EMIT changed();
        }
        return;
    }
    fill(*project);
}

void IdentityCardModel::fill(const WebProject& project)
{
    m_syncedID = project.id;
    m_isDraft = project.meta.isDraft;
    m_name = QString::fromStdString(project.name);
    m_title = QString::fromStdString(project.meta.title);
    m_description = QString::fromStdString(project.meta.description);
    m_customDomain = QString::fromStdString(project.meta.customDomain.value_or(""));
    m_domainError.clear();
    const auto stored = project.meta.accessPassword.value_or("");
    // A stored password of nothing but spaces and tabs counts as no gate, and " ab " is shown as
    // "ab".
    const auto password = text::trimmed(stored, text::kSpacesAndTabs);
    m_accessEnabled = !password.empty();
    m_password = qText(password);
    m_revealPassword = false;
    m_faviconRel = QString::fromStdString(project.meta.faviconRelPath);
    m_iconError.clear();
    // Kept because m_faviconRel is relative to this directory; faviconURL() needs both parts.
    m_diskPath = m_store.projectDir(project.id);
    Q_EMIT changed();
}

template <typename Field, typename Value>
void IdentityCardModel::setLocal(Field& field, const Value& value)
{
    // An unchanged value emits nothing, so an input field writing back the text it was just given
    // does not set off another round of updates. The field is assigned before the emit because
    // listeners read it back through the getters.
    if (field == value)
        return;
    field = value;
    Q_EMIT changed();
}

void IdentityCardModel::setName(const QString& typed) { setLocal(m_name, typed); }
void IdentityCardModel::setTitle(const QString& typed) { setLocal(m_title, typed); }
void IdentityCardModel::setPageDescription(const QString& typed) { setLocal(m_description, typed); }
void IdentityCardModel::setCustomDomain(const QString& typed) { setLocal(m_customDomain, typed); }
void IdentityCardModel::setPassword(const QString& typed) { setLocal(m_password, typed); }
void IdentityCardModel::setRevealPassword(bool on) { setLocal(m_revealPassword, on); }

void IdentityCardModel::setAccessEnabled(bool on)
{
    if (!m_syncedID || on == m_accessEnabled)
        return;
    m_accessEnabled = on;
    // Cleared before commitMeta(), which then removes the stored password. Switching on with no
    // password typed stores none either; the card shows the gate as on, but the record gets a
    // password only at a later commit.
    if (!on)
        m_password.clear();
    Q_EMIT changed();
    commitMeta();
}

QString IdentityCardModel::domainPreview() const
{
    const auto domain = m_customDomain.toStdString();
    const auto typed = text::trimmed(domain, text::kSpacesAndTabs);
    if (typed.empty())
        return {};
    return QStringLiteral("https://") + qText(typed);
}

QUrl IdentityCardModel::faviconURL() const
{
    if (m_faviconRel.isEmpty() || m_diskPath.empty())
        return {};
    return QUrl::fromLocalFile(QString::fromStdString(m_diskPath) + QStringLiteral("/") + m_faviconRel);
}

void IdentityCardModel::commitName()
{
    if (!m_syncedID)
        return;
    const auto name = trimmedTyped(m_name);
    const auto* projects = qobject_cast<ProjectListModel*>(m_window.projectList());
    // The comparison uses the project list's record, not an earlier copy in this card. If the list
    // does not hold the project, the name is still sent to the store.
    const auto* project = projects ? projects->find(*m_syncedID) : nullptr;
    if (name.empty() || (project && project->name == name))
        return;
    (void)m_store.updateProject(*m_syncedID, [name](WebProject& record) { record.name = name; });
}

void IdentityCardModel::commitMeta()
{
    if (!m_syncedID)
        return;
    // No domain after normalising is a valid choice and clears the stored one. A domain that fails
    // isDomainName() sets the error and leaves the stored domain alone, while title, description
    // and password are still saved.
    const auto domain = inspector::normalizedCustomDomain(m_customDomain.toStdString());
    const bool domainStored = !domain || inspector::isDomainName(*domain);
    setLocal(m_domainError, domainStored ? QString() : qText(inspector::kNotADomainName));
    // A gate that is off and a blank password both give an empty string here, which the closure
    // turns into nullopt, so the record never receives an empty password from this card.
    const auto password = m_accessEnabled ? trimmedTyped(m_password) : std::string();
    (void)m_store.updateProject(*m_syncedID,
        [title = m_title.toStdString(), description = m_description.toStdString(), domain, domainStored, password](WebProject& record) {
            record.meta.title = title;
            record.meta.description = description;
            // A domain that is no host name keeps the stored one.
            if (domainStored)
                record.meta.customDomain = domain;
            record.meta.accessPassword = password.empty() ? std::nullopt : std::optional<std::string>(password);
        });
}

void IdentityCardModel::generatePassword()
{
    if (!m_syncedID)
        return;
    auto generated = inspector::generateSitePassword();
    if (!generated)
        return;
    setLocal(m_password, qText(*generated));
    // Saves the title, description and domain as typed so far along with the password. While the
    // gate is off the new password stays in the card only, because commitMeta() stores none then.
    commitMeta();
}

void IdentityCardModel::chooseFavicon(const QUrl& file)
{
    if (!m_syncedID || file.isEmpty())
        return;
    // A URL without the file scheme, such as a bare path, is passed on as its text.
    const auto path = (file.isLocalFile() ? file.toLocalFile() : file.toString()).toStdString();
    // A refused file only sets the message; the current icon stays in the card and in the store.
    if (auto checked = inspector::checkSiteIcon(path); !checked) {
        setLocal(m_iconError, qText(checked.error().message));
        return;
    }
    m_iconError.clear();
    const auto stored = m_store.setFavicon(*m_syncedID, path);
    // Cleared first, so a replacement under the same name is read again.
    m_faviconRel.clear();
    // Listeners must see the empty URL in between: going from "icon.png" straight to "icon.png"
    // would look like no change to them. This emit also publishes the cleared m_iconError.
    Q_EMIT changed();
    setLocal(m_faviconRel, QString::fromStdString(stored.value_or("")));
}

void IdentityCardModel::removeFavicon()
{
    if (!m_syncedID)
        return;
    m_store.clearFavicon(*m_syncedID);
    setLocal(m_faviconRel, QString());
}

void IdentityCardModel::keepDraft() { m_window.keepDraft(); }

void IdentityCardModel::discardDraft() { m_window.discardDraft(); }

} // namespace kiv::webdesigner::views
