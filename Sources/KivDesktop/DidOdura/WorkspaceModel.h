#pragma once

#include "KivAppKitQt/RowListModel.h"
#include "KivBase/BackgroundWork.h"
#include "KivBase/Error.h"
#include "KivBase/Scheduler.h"
#include "KivBase/Subscription.h"
#include "KivBase/Uuid.h"
#include "KivDidOdura/Drafts/DraftPublisher.h"
#include "KivDidOdura/InstalledModule.h"
#include "KivDidOdura/LoaderError.h"
#include "KivDidOduraWorkspace/DraftFiles.h"
#include "KivDidOduraWorkspace/InstallError.h"
#include "KivDidOduraWorkspace/SketchTheater.h"

#include <QAbstractListModel>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QStringListModel>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace kiv::notify {
class NotificationCenter;
}
namespace kiv::didodura {
class ModuleDraftStore;
}

namespace kiv::didodura::workspace {

// The module workspace's state, one per program so that a run outlives the
// view that started it: the stage, the shown draft and its files, the runs
// and installs (off the main thread, one at a time), their outcomes kept per
// draft, the toast, and the places of the icon picker, the switcher and the
// submit sheet. Main thread only.
class WorkspaceModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The desktop's module workspace makes it.")
    Q_PROPERTY(QString stage READ stage NOTIFY changed)
    Q_PROPERTY(QString body READ body NOTIFY changed)
    Q_PROPERTY(QVariantMap draft READ draft NOTIFY changed)
    Q_PROPERTY(QStringList files READ files NOTIFY changed)
    Q_PROPERTY(QString viewMode READ viewMode NOTIFY changed)
    Q_PROPERTY(bool acting READ acting NOTIFY changed)
    Q_PROPERTY(QVariantMap error READ error NOTIFY changed)
    Q_PROPERTY(bool errorExpanded READ errorExpanded WRITE setErrorExpanded NOTIFY changed)
    Q_PROPERTY(bool submitted READ submitted NOTIFY changed)
    Q_PROPERTY(QObject* liveView READ liveView NOTIFY changed)
    Q_PROPERTY(int liveRevision READ liveRevision NOTIFY changed)
    Q_PROPERTY(QString toast READ toast NOTIFY toastChanged)
    Q_PROPERTY(bool showIconPicker READ showIconPicker WRITE setShowIconPicker NOTIFY changed)
    Q_PROPERTY(QString submitSheetDraftId READ submitSheetDraftId NOTIFY changed)
    Q_PROPERTY(QObject* submitSheet READ submitSheet NOTIFY changed)
    Q_PROPERTY(QString draftCountText READ draftCountText NOTIFY changed)
    Q_PROPERTY(QAbstractListModel* draftRows READ draftRows CONSTANT)
    Q_PROPERTY(bool showDraftSwitcher READ showDraftSwitcher WRITE setShowDraftSwitcher NOTIFY changed)
    Q_PROPERTY(QAbstractListModel* fileRows READ fileRows CONSTANT)
    Q_PROPERTY(QString selectedFile READ selectedFile NOTIFY changed)
    Q_PROPERTY(QString shownPath READ shownPath NOTIFY changed)
    Q_PROPERTY(QString shownGlyph READ shownGlyph NOTIFY changed)
    Q_PROPERTY(QString shownText READ shownText NOTIFY changed)
    Q_PROPERTY(bool shownIsCode READ shownIsCode NOTIFY changed)
    Q_PROPERTY(QAbstractListModel* codeLines READ codeLines CONSTANT)
    Q_PROPERTY(int shownLineCount READ shownLineCount NOTIFY changed)
    Q_PROPERTY(int numberWidth READ numberWidth NOTIFY changed)
    Q_PROPERTY(QString iconQuery READ iconQuery WRITE setIconQuery NOTIFY changed)
    Q_PROPERTY(QAbstractListModel* iconSections READ iconSections CONSTANT)
    Q_PROPERTY(QObject* theater READ theaterObject CONSTANT)

public:
    static constexpr std::chrono::milliseconds kSettlePause { 350 };
    static constexpr std::chrono::milliseconds kToastShown { 2500 };
    static constexpr std::string_view kInstallCompleted = "kiv.didodura.installCompleted";
    static constexpr std::string_view kInstallFailed = "kiv.didodura.installFailed";
    static constexpr std::string_view kAskVelloFix = "kiv.didodura.askVelloFix";
    static constexpr std::string_view kStoreAppID = "kiv.virurodo";

    struct Dependencies {
        ModuleDraftStore& store;
        // Turns a draft snapshot into a bundle; called off the main thread.
        std::function<Expected<PublishReceipt>(const PublishSource&)> publish;
        // Builds and loads a bundle; called off the main thread. None: this
        // program loads no modules.
        std::function<LoaderResult<InstalledModule>(const std::string& manifestPath)> install;
        // The registered app's view, or none when no app has the id.
        std::function<std::unique_ptr<QObject>(const std::string& appID)> makeLiveView;
        // The dock's "bring this app forward", and whether the dock has
        // that hook now; without it there is no dock step.
        std::function<void(const std::string& appID)> openApp;
        std::function<bool()> canOpenApps;
        std::function<bool(const std::string& targetAppId)> isSubmitted;
        std::function<Subscription(std::function<void()>)> observeSubmissions;
        std::function<void(const QString&)> copyText;
        // The submit sheet's model for the draft; none: the sheet's place
        // stays empty.
        std::function<std::unique_ptr<QObject>(const ModuleDraft& draft)> makeSubmitSheet;
        notify::NotificationCenter& center;
        MainQueue& mainQueue;
        Scheduler& scheduler;
    };

    explicit WorkspaceModel(Dependencies dependencies, QObject* parent = nullptr);
    ~WorkspaceModel() override;

    QString stage() const;
    QString body() const;
    QVariantMap draft() const;
    QStringList files() const { return m_files; }
    QString viewMode() const { return m_viewMode; }
    bool acting() const;
    QVariantMap error() const;
    bool errorExpanded() const { return m_errorExpanded; }
    void setErrorExpanded(bool expanded);
    bool submitted() const;
    QObject* liveView() const;
    int liveRevision() const;
    QString toast() const { return m_toast; }
    bool showIconPicker() const { return m_showIconPicker; }
    void setShowIconPicker(bool shown);
    QString submitSheetDraftId() const { return m_submitSheetDraftId; }
    QObject* submitSheet() const { return m_submitSheet.get(); }
    QString draftCountText() const;
    // One row per draft in the store's order: draftId, name, detail,
    // fileCount, active.
    appkit::RowListModel* draftRows() { return &m_draftRows; }
    bool showDraftSwitcher() const { return m_showDraftSwitcher; }
    void setShowDraftSwitcher(bool shown);
    // One row per file of the shown draft: path, glyph, selected.
    appkit::RowListModel* fileRows() { return &m_fileRows; }
    QString selectedFile() const { return m_selectedFile; }
    QString shownPath() const { return m_shownPath; }
    QString shownGlyph() const;
    QString shownText() const { return m_shownText; }
    bool shownIsCode() const;
    QStringList shownLines() const { return m_codeLines.stringList(); }
    // The shown file's lines, one row each ("display").
    QStringListModel* codeLines() { return &m_codeLines; }
    int shownLineCount() const { return m_shownLineCount; }
    int numberWidth() const;
    SketchTheaterModel& theater() { return *m_theater; }
    // The picker's search; every opening of the picker starts it empty.
    QString iconQuery() const { return m_iconQuery; }
    void setIconQuery(const QString& query);
    // The picker's sections for the query: title, and icons, a list of its
    // icons (name, current: the shown draft's icon).
    appkit::RowListModel* iconSections() { return &m_iconSections; }

    // The view came up or went away; a shown view rereads the drafts.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();
    Q_INVOKABLE void run();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void toggleViewMode();
    Q_INVOKABLE void deleteShownDraft();
    Q_INVOKABLE void askVello();
    Q_INVOKABLE void copyOutput();
    Q_INVOKABLE void dismissError();
    Q_INVOKABLE void openStore();
    Q_INVOKABLE void requestSubmit();
    Q_INVOKABLE void closeSubmitSheet();
    // Shows the draft that builds the app and opens its submit sheet; false
    // when no draft has that target app id.
    bool openSubmitSheetFor(const std::string& targetAppId);
    Q_INVOKABLE void flashToast(const QString& text);
    Q_INVOKABLE void selectDraft(const QString& id);
    Q_INVOKABLE void selectFile(const QString& path);
    // Renames the shown draft to the field's text (line breaks as spaces,
    // trimmed); a blank or unchanged name is not sent. Answers what the
    // field should say, empty when all is well.
    Q_INVOKABLE QString commitName(const QString& workingName);
    // Gives the shown draft the icon and closes the picker.
    Q_INVOKABLE void pickIcon(const QString& name);

    // For the program's tests: whether an action on the draft is under way.
    bool isActing(const Uuid& id) const { return m_inFlight.contains(id); }

Q_SIGNALS:
    void changed();
    void toastChanged();
    // The header's Submit asked for the sheet of this draft.
    void submitRequested(const QString& draftId);

private:
    enum class Action { run, install };
    struct Outcome {
        std::optional<std::string> targetAppId;
        std::optional<LoaderError> loaderError;
        std::optional<std::string> otherError;
    };
    struct Job {
        Action action;
        ModuleDraft draft;
        PublishSource source;
    };
    // What belongs to one draft: the card and the live view of its last run.
    struct DraftOutcome {
        std::optional<InstallError> error;
        std::unique_ptr<QObject> liveView;
        int revision { 0 };
    };

    void refresh();
    void openSubmitSheet(const ModuleDraft& draft);
    std::optional<ModuleDraft> shownDraft() const;
    void shownDraftChanged(const std::optional<Uuid>& left);
    void start(Action action);
    void startNext();
    void finish(const Job& job, Outcome outcome);
    void succeed(const Job& job, const std::string& targetAppId);
    void fail(const Job& job, const Outcome& outcome);
    void endAction(const Uuid& id);
    void dropLiveView(DraftOutcome& outcome);
    void pendingIconPickChanged();
    void readShownFile();
    void updateDraftRows();
    void updateFileRows();
    void updateIconSections();
    QObject* theaterObject() { return m_theater.get(); }
    bool isShown(const Uuid& id) const { return m_shownId == id; }
    void later(std::function<void()> task);
    bool canOpenApps() const;

    Dependencies m_deps;
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
    Subscription m_storeWatch;
    Subscription m_submissionsWatch;
    bool m_visible { false };
    std::optional<Uuid> m_shownId;
    std::optional<Uuid> m_lastActiveId;
    std::optional<Uuid> m_lastPendingPick;
    QStringList m_files;
    QString m_viewMode { QStringLiteral("code") };
    bool m_errorExpanded { true };
    QString m_toast;
    bool m_showIconPicker { false };
    QString m_submitSheetDraftId;
    std::unique_ptr<QObject> m_submitSheet;
    bool m_showDraftSwitcher { false };
    QString m_selectedFile;
    QString m_shownPath;
    QString m_shownText;
    QStringListModel m_codeLines;
    int m_shownLineCount { 0 };
    FileTextCache m_texts;
    std::unique_ptr<SketchTheaterModel> m_theater;
    appkit::RowListModel m_draftRows { { "draftId", "name", "detail", "fileCount", "active" } };
    appkit::RowListModel m_fileRows { { "path", "glyph", "selected" } };
    QString m_iconQuery;
    std::string m_markedIcon;
    appkit::RowListModel m_iconSections { { "title", "icons" } };
    // One list per category of the catalogue, in its order, kept for the
    // model's life so a section's row names the same list whatever the query.
    std::vector<std::unique_ptr<appkit::RowListModel>> m_categoryIcons;
    std::set<Uuid> m_inFlight;
    std::map<Uuid, DraftOutcome> m_outcomes;
    std::deque<Job> m_queue;
    bool m_working { false };
    ScheduledCall m_toastClear;
    std::map<int, ScheduledCall> m_pauses;
    int m_nextPause { 0 };
    // Last: its threads end before the members they report to.
    base::BackgroundWork m_work;
};

} // namespace kiv::didodura::workspace
