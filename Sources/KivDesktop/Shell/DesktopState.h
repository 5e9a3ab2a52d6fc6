#pragma once

// moc cannot read the standard library's concepts that this reaches.
#ifndef Q_MOC_RUN
#include "KivChat/Attachment.h"
#endif
#include "KivChat/ChatForward.h"
#include "KivUserDefaults/UserDefaults.h"

#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace kiv::desktop {

// Where the transcript drawer reopens at start: the stored height (280 when
// none is stored or it is not above 0), capped by the visible screen height
// less 200 but at most 640 (640 with no screen), a cap below 100 counting as 100.
double initialDrawerHeight(const std::optional<nlohmann::json>& stored, std::optional<double> visibleScreenHeight);

// The shell state one main window's views share: its chat session, which of
// the four sheets is up (at most one), the overlay panel, the drawer and input
// heights and the workbench strip. Main thread only.
class DesktopState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* chatVM READ chatObject CONSTANT)
    Q_PROPERTY(bool showLaunchpad READ showLaunchpad WRITE setShowLaunchpad NOTIFY showLaunchpadChanged)
    Q_PROPERTY(bool showModules READ showModules WRITE setShowModules NOTIFY showModulesChanged)
    Q_PROPERTY(bool showChatHistorySheet READ showChatHistorySheet WRITE setShowChatHistorySheet NOTIFY showChatHistorySheetChanged)
    Q_PROPERTY(bool showNotesSheet READ showNotesSheet WRITE setShowNotesSheet NOTIFY showNotesSheetChanged)
    Q_PROPERTY(double drawerHeight READ drawerHeight WRITE setDrawerHeight NOTIFY drawerHeightChanged)
    Q_PROPERTY(double lastOpenHeight READ lastOpenHeight WRITE setLastOpenHeight NOTIFY lastOpenHeightChanged)
    Q_PROPERTY(double inputHeight READ inputHeight WRITE setInputHeight NOTIFY inputHeightChanged)
    Q_PROPERTY(bool userHasDraggedInput READ userHasDraggedInput WRITE setUserHasDraggedInput NOTIFY userHasDraggedInputChanged)
    Q_PROPERTY(bool chromeExpanded READ chromeExpanded WRITE setChromeExpanded NOTIFY chromeExpandedChanged)
    Q_PROPERTY(QString activePanel READ activePanel WRITE setActivePanel NOTIFY activePanelChanged)
    Q_PROPERTY(bool isWorkbenchVisible READ isWorkbenchVisible WRITE setWorkbenchVisible NOTIFY isWorkbenchVisibleChanged)
    // How far up from the window's bottom edge the docked workbench covers
    // the window; 0 while it is hidden or dragged away. The apps lay out above it.
    Q_PROPERTY(double workbenchCover READ workbenchCover NOTIFY workbenchCoverChanged)
    Q_PROPERTY(QStringList pendingAttachmentNames READ pendingAttachmentNames NOTIFY pendingAttachmentsChanged)
    // The name the Profile settings give the user, for the user's bubbles;
    // "" while none is set.
    Q_PROPERTY(QString userDisplayName READ userDisplayName NOTIFY userDisplayNameChanged)

public:
    static constexpr std::string_view kDrawerHeightKey = "kiv.workbench.drawerHeight";
    static constexpr std::string_view kInputHeightKey = "kiv.workbench.inputHeight";
    static constexpr std::string_view kInputDraggedKey = "kiv.workbench.inputUserDragged";
    static constexpr std::string_view kChromeExpandedKey = "kiv.workbench.chromeExpanded";
    static constexpr double kDefaultInputHeight = 66;
    static constexpr std::string_view kUserDisplayNameKey = "kiv.user.displayName";

    // Reads the settings and the primary screen's available height.
    DesktopState(std::shared_ptr<chat::ChatViewModel> chatVM, defaults::UserDefaults settings, QObject* parent = nullptr);

    const std::shared_ptr<chat::ChatViewModel>& chatVM() const { return m_chatVM; }
    QObject* chatObject() const;

    bool showLaunchpad() const { return m_showLaunchpad; }
    bool showModules() const { return m_showModules; }
    bool showChatHistorySheet() const { return m_showChatHistorySheet; }
    bool showNotesSheet() const { return m_showNotesSheet; }
    void setShowLaunchpad(bool value);
    void setShowModules(bool value);
    void setShowChatHistorySheet(bool value);
    void setShowNotesSheet(bool value);

    double drawerHeight() const { return m_drawerHeight; }
    void setDrawerHeight(double value);
    double lastOpenHeight() const { return m_lastOpenHeight; }
    // Saved on every assignment, also of the same value.
    void setLastOpenHeight(double value);
    double inputHeight() const { return m_inputHeight; }
    void setInputHeight(double value);
    bool userHasDraggedInput() const { return m_userHasDraggedInput; }
    void setUserHasDraggedInput(bool value);
    bool chromeExpanded() const { return m_chromeExpanded; }
    // Saved on every assignment, also of the same value.
    void setChromeExpanded(bool value);
    QString activePanel() const { return m_activePanel; }
    void setActivePanel(const QString& panel);
    bool isWorkbenchVisible() const { return m_isWorkbenchVisible; }
    // Announced on every assignment, also of the same value.
    void setWorkbenchVisible(bool value);
    double workbenchCover() const { return m_workbenchCover; }
    void setWorkbenchCover(double value);

    // What goes with the next message the input row sends.
    const std::vector<chat::Attachment>& pendingAttachments() const { return m_pendingAttachments; }
    void appendPendingAttachment(chat::Attachment attachment);
    // Every pending attachment with this id.
    void removePendingAttachments(const Uuid& id);
    // Hands the pending attachments to a send and leaves none.
    std::vector<chat::Attachment> takePendingAttachments();
    QStringList pendingAttachmentNames() const;

    QString userDisplayName() const { return m_userDisplayName; }

Q_SIGNALS:
    void showLaunchpadChanged();
    void showModulesChanged();
    void showChatHistorySheetChanged();
    void showNotesSheetChanged();
    void drawerHeightChanged();
    void lastOpenHeightChanged();
    void inputHeightChanged();
    void userHasDraggedInputChanged();
    void chromeExpandedChanged();
    void activePanelChanged();
    void isWorkbenchVisibleChanged();
    void workbenchCoverChanged();
    void pendingAttachmentsChanged();
    void userDisplayNameChanged();

private:
    enum class Sheet {
        chatHistory,
        notes,
        launchpad,
        modules,
    };
    void setSheet(Sheet sheet, bool value);
    bool& flag(Sheet sheet);
    void announce(Sheet sheet);
    void readUserDisplayName();

    std::shared_ptr<chat::ChatViewModel> m_chatVM;
    defaults::UserDefaults m_settings;
    bool m_showLaunchpad { false };
    bool m_showModules { false };
    bool m_showChatHistorySheet { false };
    bool m_showNotesSheet { false };
    double m_drawerHeight { 0 };
    double m_lastOpenHeight { 0 };
    double m_inputHeight { kDefaultInputHeight };
    bool m_userHasDraggedInput { false };
    bool m_chromeExpanded { true };
    QString m_activePanel;
    bool m_isWorkbenchVisible { true };
    double m_workbenchCover { 0 };
    std::vector<chat::Attachment> m_pendingAttachments;
    QString m_userDisplayName;
    Subscription m_userDisplayNameChanges;
};

} // namespace kiv::desktop
