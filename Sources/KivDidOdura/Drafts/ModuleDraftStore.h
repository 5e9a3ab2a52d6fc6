#pragma once

#include "KivBase/Error.h"
#include "KivBase/Subscription.h"
#include "KivBase/Time.h"
#include "KivBase/Uuid.h"
#include "KivDidOdura/Drafts/ModuleDraft.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::didodura {

struct PublishReceipt;
struct PublishSource;

// The drafts under <support>/module-drafts/<UUID>/: lists them, creates
// them with a ready-to-build entry file, renames them, changes their icon,
// deletes them, and reads, writes and deletes files inside them through one
// path rule. Confined to the main thread: every call, the file work
// included, runs there, and observers are called there synchronously.
class ModuleDraftStore {
public:
    // Inputs from outside are bounded; nothing is written past a bound.
    static constexpr std::size_t kMaxNameCharacters = 200;
    static constexpr std::size_t kMaxCanvasHTMLBytes = 5 * 1024 * 1024;
    static constexpr std::size_t kMaxDraftFiles = 1000;
    // Canvas pages up to this many characters are inlined in the entry file.
    static constexpr std::size_t kMaxInlineCanvasCharacters = 50'000;
    static constexpr std::string_view kCanvasIcon = "doc.richtext";

    struct Options {
        // The drafts root, created when the store starts.
        std::string root;
        // Where published bundles go; not created by the getter.
        std::string publishedModulesDirectory;
        std::function<time::TimePoint()> now;
        // Turns a draft into a bundle; publishing fails without it.
        std::function<Expected<PublishReceipt>(const PublishSource&)> publish;
    };

    explicit ModuleDraftStore(Options options);
    ModuleDraftStore(const ModuleDraftStore&) = delete;
    ModuleDraftStore& operator=(const ModuleDraftStore&) = delete;

    // Every readable draft, most recently updated first.
    const std::vector<ModuleDraft>& drafts() const { return m_drafts; }
    std::optional<Uuid> activeDraftId() const { return m_activeDraftId; }
    void setActiveDraftId(std::optional<Uuid> id);
    std::optional<Uuid> pendingIconPickForDraftId() const { return m_pendingIconPick; }
    void setPendingIconPickForDraftId(std::optional<Uuid> id);
    const std::string& draftsDirectory() const { return m_options.root; }
    const std::string& publishedModulesDirectory() const { return m_options.publishedModulesDirectory; }

    // Called after every change of the drafts, the active draft or the
    // pending icon pick.
    Subscription observe(std::function<void()> observer);

    void reload();
    // The new draft becomes the active one. A name over 200 characters is
    // refused; the draft is returned even when its files could not be
    // written (it is then missing from `drafts`).
    Expected<ModuleDraft> create(std::string_view name, std::optional<std::string> targetAppId = std::nullopt);
    // As `create`, with an entry file that shows the page (an empty page
    // gives a plain draft), and the icon picker asked for.
    Expected<ModuleDraft> create(std::string_view name, std::optional<std::string> targetAppId, std::string_view canvasHTML);
    // Fails, naming the reason, when the draft's folder is still there.
    Expected<void> deleteDraft(const Uuid& id);
    void rename(const Uuid& id, std::string_view name);
    // Trimmed; blanks change nothing. Rewrites the entry file's icon line.
    void setIcon(const Uuid& id, std::string_view icon);
    // The listing price in US cents, 0 for free; negative prices are refused.
    void setPriceCents(const Uuid& id, std::int64_t cents);

    std::vector<std::string> listFiles(const Uuid& id) const;
    std::optional<std::string> readFile(const Uuid& id, std::string_view relative) const;
    // False when the path is refused, the write fails, or the file would be
    // the draft's 1,001st.
    bool writeFile(const Uuid& id, std::string_view relative, std::string_view content);
    bool deleteFile(const Uuid& id, std::string_view relative);
    // The one way a caller's path becomes a file: inside the draft's folder
    // after links are resolved, never the folder itself.
    std::optional<std::string> urlForRelative(std::string_view relative, const Uuid& id) const;
    // Where a caller's path lands, relative to the draft's folder.
    std::optional<std::string> landingOf(std::string_view relative, const Uuid& id) const;

    Expected<PublishReceipt> publish(const Uuid& id);

private:
    Expected<ModuleDraft> createCommon(std::string_view name, std::optional<std::string> targetAppId, std::optional<std::string_view> canvasHTML);
    std::string draftFolder(const Uuid& id) const;
    const ModuleDraft* find(const Uuid& id) const;
    void writeManifest(const ModuleDraft& draft) const;
    void touch(const Uuid& id);
    void rewriteIconLine(const Uuid& id, const std::string& icon) const;
    time::TimePoint now() const;
    void changed();

    Options m_options;
    std::vector<ModuleDraft> m_drafts;
    std::optional<Uuid> m_activeDraftId;
    std::optional<Uuid> m_pendingIconPick;
    // Shared with the subscriptions, which may outlive the store.
    std::shared_ptr<std::map<int, std::function<void()>>> m_observers { std::make_shared<std::map<int, std::function<void()>>>() };
    int m_nextObserver { 0 };
};

} // namespace kiv::didodura
