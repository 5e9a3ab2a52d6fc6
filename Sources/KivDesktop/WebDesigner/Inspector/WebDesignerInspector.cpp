/*
 * Builds the card models from one shared setup and keeps them in step with the window. A selection
 * change hands the new project to the stylesheet list and reads the deployment record again, while
 * a reset of the project list repeats only that second step. Open flags are not cached here but
 * read from the settings on demand. Adding a creation and opening the live page both report
 * through the one status text, so a later message replaces an earlier one.
 */
#include "WebDesignerInspector.h"

#include "KivUserDefaults/UserDefaults.h"
#include "KivWebDesigner/Gallery/CreationCards.h"
#include "KivWebDesigner/Inspector/InspectorRules.h"
#include "KivWebDesignerQt/WebDesignerWindowModel.h"
#include "SelectedProject.h"

#include <QDateTime>
#include <QLocale>
#include <QUrl>

#include <algorithm>

namespace kiv::webdesigner::views {

namespace {

std::string expandKey(std::string_view card)
{
    return std::string(WebDesignerInspector::kExpandKeyPrefix) + std::string(card);
}

// The platform's medium date with its short time, in the user's locale.
QString deployTimeText(time::TimePoint at)
{
    const auto moment = QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count());
    const QLocale locale;
    auto date = locale.dateFormat(QLocale::LongFormat);
    // The long form without its weekday and with the month abbreviated.
    date.remove(QStringLiteral("dddd, ")).remove(QStringLiteral("dddd ")).replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    // A long format of "dddd, MMMM d, yyyy" has become "MMM d, yyyy" by now, and the short time
    // follows after a space.
    return locale.toString(moment, date + QStringLiteral(" ") + locale.timeFormat(QLocale::ShortFormat));
}

} // namespace

// The models are built from m_setup, not from the parameter, which has been moved from by then.
// This relies on m_setup being declared before them in the class, as members are initialised in
// declaration order.
WebDesignerInspector::WebDesignerInspector(InspectorSetup setup, QObject* parent)
    : QObject(parent)
    , m_setup(std::move(setup))
    , m_stylesheets(m_setup.store, m_setup.center)
    , m_templates(m_setup.templates, m_setup.center)
    , m_creations({ .creations = m_setup.creations, .appAvailable = m_setup.appAvailable, .activateApp = m_setup.activateApp })
    , m_fonts(m_setup.window, m_setup.store)
    , m_identity(m_setup.window, m_setup.store)
    , m_properties(m_setup.window, m_setup.store)
    , m_dock(
          m_setup.settings, [this] { return m_setup.window.selectedID(); },
          [this](const std::string& projectID) {
              // The showroom's dock block is written again with the new settings.
              m_setup.cards.injectCardsInline(projectID);
              m_setup.window.reloadPreview();
          })
{
    connect(&m_setup.window, &WebDesignerWindowModel::selectionChanged, this, [this] { followSelection(); });
    auto* projects = qobject_cast<QAbstractItemModel*>(m_setup.window.projectList());
    // A reset can bring a new deployment record for the project that is already selected, and no
    // selection change would announce it.
    connect(projects, &QAbstractItemModel::modelReset, this, [this] { readLive(); });
    followSelection();
}

QVariantMap WebDesignerInspector::expanded() const
{
    QVariantMap flags;
    for (const auto& card : kCards) {
        const auto key = expandKey(card.name);
        auto stored = m_setup.settings.objectForKey(key);
        // A missing or non-boolean value falls back to the card's default, so with nothing stored
        // "files" is open and "css" is closed.
        flags.insert(QString::fromUtf8(card.name.data(), static_cast<qsizetype>(card.name.size())),
            stored && stored->is_boolean() ? stored->get<bool>() : card.openByDefault);
    }
    return flags;
}

void WebDesignerInspector::setExpanded(const QString& card, bool open)
{
    const auto name = card.toStdString();
    if (std::ranges::none_of(kCards, [&](const Card& known) { return known.name == name; }))
        return;
    // Compares with the effective flag, default included: opening "files" while nothing is stored
    // for it writes nothing and emits nothing.
    if (expanded().value(card).toBool() == open)
        return;
    (void)m_setup.settings.setBool(expandKey(name), open);
    Q_EMIT expandedChanged();
}

void WebDesignerInspector::followSelection()
{
    m_stylesheets.setProjectIDText(m_setup.window.selectedIDText());
    readLive();
}

// Gathers the whole record into locals first, so that the fields change together under one signal,
// and not at all when nothing differs. Without a project or a usable address they stay empty,
// which is what deployed() reports as false.
void WebDesignerInspector::readLive()
{
    QString url;
    QString label;
    bool isLink = false;
    QString pages;
    QString lastDeploy;
    const auto* project = selectedProject(m_setup.window);
    if (project && project->meta.lastDeployURL) {
        const auto text = QString::fromStdString(*project->meta.lastDeployURL);
        const QUrl parsed(text, QUrl::StrictMode);
        if (parsed.isValid() && !text.isEmpty()) {
            url = text;
            // A record such as "notes.txt" parses but has neither host nor scheme, so it becomes
            // its own label and is not a link.
            label = parsed.host().isEmpty() ? text : parsed.host();
            isLink = parsed.scheme() == QStringLiteral("https") || parsed.scheme() == QStringLiteral("http");
            pages = QString::fromStdString(project->meta.pagesProjectName.value_or(""));
            if (project->meta.lastDeployAt)
                lastDeploy = deployTimeText(*project->meta.lastDeployAt);
        }
    }
    if (url == m_liveURL && label == m_liveLabel && isLink == m_liveIsLink && pages == m_pagesProjectName && lastDeploy == m_lastDeploy)
        return;
    m_liveURL = url;
    m_liveLabel = label;
    m_liveIsLink = isLink;
    m_pagesProjectName = pages;
    m_lastDeploy = lastDeploy;
    Q_EMIT liveChanged();
}

void WebDesignerInspector::addCreation(const QString& creationID)
{
    const auto& selected = m_setup.window.selectedID();
    m_status = selected ? QString::fromStdString(inspector::creationAddStatus(m_setup.cards.addCreationToProject(*selected, creationID.toStdString())))
                        : QString::fromUtf8(inspector::kAddWithoutProjectStatus.data(), static_cast<qsizetype>(inspector::kAddWithoutProjectStatus.size()));
    Q_EMIT statusChanged();
    // The preview reloads whatever the addition returned, as long as there was a project to add
    // to.
    if (selected)
        m_setup.window.reloadPreview();
}

void WebDesignerInspector::dismissStatus()
{
    if (m_status.isEmpty())
        return;
    m_status.clear();
    Q_EMIT statusChanged();
}

void WebDesignerInspector::openLive()
{
    if (!m_liveIsLink || !m_setup.openURL)
        return;
    // A failure takes over the status text; a success leaves it as it was.
    if (auto opened = m_setup.openURL(m_liveURL.toStdString()); !opened) {
        m_status = QString::fromStdString(opened.error().message);
        Q_EMIT statusChanged();
    }
}

} // namespace kiv::webdesigner::views
