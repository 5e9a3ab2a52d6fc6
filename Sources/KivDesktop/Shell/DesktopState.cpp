/*
 * Holds the desktop's view state: drawer and input sizes, the sheets, pending attachments and the
 * user's display name. The constructor loads stored values straight into the members, so loading
 * writes nothing back; afterwards setters change a member, signal it and, for the last open height
 * and the chrome flag, store it. The four sheet setters meet in `setSheet`, which lowers the other
 * sheets when one is raised. The display name runs the other way, from the settings into the
 * member, and is read again when its key changes.
 */
#include "KivDesktop/Shell/DesktopState.h"

#include "KivChat/ChatViewModel.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <array>
#include <utility>

namespace kiv::desktop {

namespace {

constexpr double kDefaultDrawerHeight = 280;
constexpr double kMaxDrawerHeight = 640;
// Lowest value the cap may take, so a very small screen still leaves room for a drawer.
constexpr double kMinDrawerCap = 100;
constexpr double kScreenAllowance = 200;

// Empty when there is no primary screen; `initialDrawerHeight` then uses the fixed maximum alone.
std::optional<double> visibleScreenHeight()
{
    if (auto* screen = QGuiApplication::primaryScreen())
        return screen->availableGeometry().height();
    return std::nullopt;
}

} // namespace

double initialDrawerHeight(const std::optional<nlohmann::json>& stored, std::optional<double> visibleScreenHeight)
{
    double wanted = kDefaultDrawerHeight;
    // The type is tested before `get<double>()`, which throws on a JSON string. A missing,
    // non-numeric, zero or negative value gives the default of 280.
    if (stored && stored->is_number() && stored->get<double>() > 0)
        wanted = stored->get<double>();
    // A screen of 700 gives a cap of 500, so a stored 600 opens at 500. A screen of 900 gives 700,
    // held to 640. A screen of 250 gives 50, which the next line raises to 100.
    double cap = visibleScreenHeight ? std::min(*visibleScreenHeight - kScreenAllowance, kMaxDrawerHeight) : kMaxDrawerHeight;
    return std::min(std::max(cap, kMinDrawerCap), wanted);
}

DesktopState::DesktopState(std::shared_ptr<chat::ChatViewModel> chatVM, defaults::UserDefaults settings, QObject* parent)
    : QObject(parent)
    , m_chatVM(std::move(chatVM))
    , m_settings(std::move(settings))
{
    // Sets the height to use at the next opening and leaves `m_drawerHeight` alone. A height
    // capped for a small screen is not written back, so the stored one still counts on a larger
    // screen.
    m_lastOpenHeight = initialDrawerHeight(m_settings.objectForKey(kDrawerHeightKey), visibleScreenHeight());
    if (auto input = m_settings.objectForKey(kInputHeightKey); input && input->is_number())
        m_inputHeight = input->get<double>();
    m_userHasDraggedInput = m_settings.boolForKey(kInputDraggedKey);
    // Read as an object so that an absent or non-boolean value leaves the member's initial value
    // in place.
    if (auto expanded = m_settings.objectForKey(kChromeExpandedKey); expanded && expanded->is_boolean())
        m_chromeExpanded = expanded->get<bool>();
    readUserDisplayName();
    // The writer may be on any thread; the name is read again on this one.
    m_userDisplayNameChanges = m_settings.observeKey(kUserDisplayNameKey,
        [this] { QMetaObject::invokeMethod(this, [this] { readUserDisplayName(); }, Qt::QueuedConnection); });
}

void DesktopState::readUserDisplayName()
{
    // An absent name and a blank one both become an empty string. Trimming comes before the
    // comparison, so a change in surrounding spaces alone sends no signal.
    auto name = QString::fromStdString(m_settings.stringForKey(kUserDisplayNameKey).value_or("")).trimmed();
    if (name == m_userDisplayName)
        return;
    m_userDisplayName = name;
    Q_EMIT userDisplayNameChanged();
}

QObject* DesktopState::chatObject() const
{
    // The pointer is borrowed: `m_chatVM` shares ownership and keeps the object alive.
    return m_chatVM.get();
}

// Maps a sheet to its member so `setSheet` can read and write it by value of the enum. A new sheet
// without a case here would end up at `m_showModules`; it also needs a case in `announce` and a
// place in the order array of `setSheet`.
bool& DesktopState::flag(Sheet sheet)
{
    switch (sheet) {
    case Sheet::chatHistory:
        return m_showChatHistorySheet;
    case Sheet::notes:
        return m_showNotesSheet;
    case Sheet::launchpad:
        return m_showLaunchpad;
    case Sheet::modules:
        break;
    }
    return m_showModules;
}

void DesktopState::announce(Sheet sheet)
{
    switch (sheet) {
    case Sheet::chatHistory:
        return Q_EMIT showChatHistorySheetChanged();
    case Sheet::notes:
        return Q_EMIT showNotesSheetChanged();
    case Sheet::launchpad:
        return Q_EMIT showLaunchpadChanged();
    case Sheet::modules:
        return Q_EMIT showModulesChanged();
    }
}

void DesktopState::setSheet(Sheet sheet, bool value)
{
    bool was = std::exchange(flag(sheet), value);
    announce(sheet);
    // Lowering a sheet or raising one already up ends here, which also stops the recursion below
    // after one level. The signal above is sent even if the value did not change.
    if (was || !value)
        return;
    // The fixed order in which the others are lowered.
    constexpr std::array order { Sheet::chatHistory, Sheet::notes, Sheet::launchpad, Sheet::modules };
    // Raising the launchpad while notes are up signals the launchpad first and then the lowered
    // notes, so a listener to the first signal still sees both flags set. Sheets already down are
    // skipped and send nothing.
    for (auto other : order)
        if (other != sheet && flag(other))
            setSheet(other, false);
}

void DesktopState::setShowLaunchpad(bool value) { setSheet(Sheet::launchpad, value); }
void DesktopState::setShowModules(bool value) { setSheet(Sheet::modules, value); }
void DesktopState::setShowChatHistorySheet(bool value) { setSheet(Sheet::chatHistory, value); }
void DesktopState::setShowNotesSheet(bool value) { setSheet(Sheet::notes, value); }

void DesktopState::setDrawerHeight(double value)
{
    m_drawerHeight = value;
    Q_EMIT drawerHeightChanged();
}

// Takes the value as given; the cap is applied when the stored height is loaded, not here.
void DesktopState::setLastOpenHeight(double value)
{
    m_lastOpenHeight = value;
    Q_EMIT lastOpenHeightChanged();
    (void)m_settings.setDouble(kDrawerHeightKey, value);
}

void DesktopState::setInputHeight(double value)
{
    m_inputHeight = value;
    Q_EMIT inputHeightChanged();
}

void DesktopState::setUserHasDraggedInput(bool value)
{
    m_userHasDraggedInput = value;
    Q_EMIT userHasDraggedInputChanged();
}

void DesktopState::setChromeExpanded(bool value)
{
    m_chromeExpanded = value;
    Q_EMIT chromeExpandedChanged();
    (void)m_settings.setBool(kChromeExpandedKey, value);
}

void DesktopState::setActivePanel(const QString& panel)
{
    m_activePanel = panel;
    Q_EMIT activePanelChanged();
}

void DesktopState::appendPendingAttachment(chat::Attachment attachment)
{
    m_pendingAttachments.push_back(std::move(attachment));
    Q_EMIT pendingAttachmentsChanged();
}

void DesktopState::removePendingAttachments(const Uuid& id)
{
    // Removes every attachment with this id and signals once, or not at all if none matched.
    if (std::erase_if(m_pendingAttachments, [&](const chat::Attachment& attachment) { return attachment.id == id; }) > 0)
        Q_EMIT pendingAttachmentsChanged();
}

std::vector<chat::Attachment> DesktopState::takePendingAttachments()
{
    // The member is emptied before the signal, so a listener sees no pending attachments while the
    // caller holds the taken ones. A second call returns an empty list without a signal.
    auto taken = std::exchange(m_pendingAttachments, {});
    if (!taken.empty())
        Q_EMIT pendingAttachmentsChanged();
    return taken;
}

QStringList DesktopState::pendingAttachmentNames() const
{
    QStringList names;
    for (const auto& attachment : m_pendingAttachments)
        names.append(QString::fromStdString(attachment.filename));
    return names;
}

void DesktopState::setWorkbenchVisible(bool value)
{
    m_isWorkbenchVisible = value;
    Q_EMIT isWorkbenchVisibleChanged();
}

void DesktopState::setWorkbenchCover(double value)
{
    // Repeated equal values stop here, so bindings on the cover are not run again for them.
    if (m_workbenchCover == value)
        return;
    m_workbenchCover = value;
    Q_EMIT workbenchCoverChanged();
}

} // namespace kiv::desktop

#include "moc_DesktopState.cpp"
