// The Mods browser's My Submissions and Published tabs: the submission
// queue's rows with their status pills and Withdraw, and this computer's
// published bundles.

#include "KivDesktop/VirUrodo/StoreBrowserModel.h"

#include "KivDesktop/VirUrodo/QtText.h"
#include "KivMemoryEditorCore/EditorTexts.h"
#include "KivVirUrodo/ModuleSubmissionsStore.h"

#include <QVariantMap>

namespace kiv::desktop::mods {

namespace {

// Both views point at string literals from pillOf(), so a pill can be copied and kept without
// owning its text.
struct StatusPill {
    std::string_view text;
    std::string_view color;
};

// The switch has no default label, so a compiler that checks enum switches can point here when a
// status is added.
StatusPill pillOf(virurodo::Submission::Status status)
{
    using Status = virurodo::Submission::Status;
    switch (status) {
    case Status::pending:
        return { "Pending", "#ff9500" };
    case Status::approved:
        return { "Approved", "#34c759" };
    case Status::rejected:
        return { "Rejected", "#ff3b30" };
    case Status::withdrawn:
        return { "Withdrawn", "#8e8e93" };
    }
    // Reached only by a value outside the four cases. It gets the pending pill, yet submissions()
    // tests the status itself, so such a row is not withdrawable.
    return { "Pending", "#ff9500" };
}

} // namespace

// Builds fresh rows on each call, in the order the store holds them; with no store the list is
// empty.
QVariantList StoreBrowserModel::submissions() const
{
    QVariantList rows;
    if (!m_dependencies.submissions)
        return rows;
    for (const auto& submission : m_dependencies.submissions->submissions()) {
        auto pill = pillOf(submission.status);
        auto date = memoryeditor::mediumDate(submission.submittedAt) + ", " + memoryeditor::shortTime(submission.submittedAt);
        rows.push_back(QVariantMap { { "id", qtext(submission.id) }, { "displayName", qtext(submission.displayName) },
            { "icon", qtext(submission.icon.value_or("shippingbox")) }, { "status", qtext(virurodo::rawValue(submission.status)) },
            { "statusText", qtext(pill.text) }, { "statusColor", qtext(pill.color) }, { "date", qtext("Submitted " + date) },
            { "note", qtext(submission.note.value_or("")) }, { "description", qtext(submission.moduleDescription.value_or("")) },
            { "withdrawable", submission.status == virurodo::Submission::Status::pending } });
    }
    return rows;
}

// Does nothing without a store, in which case submissions() lists no row to withdraw either.
void StoreBrowserModel::withdraw(const QString& id)
{
    if (m_dependencies.submissions)
        m_dependencies.submissions->withdraw(id.toStdString());
}

QVariantList StoreBrowserModel::published() const
{
    QVariantList rows;
    // Reads the list kept by the last refreshPublished(). substr(0, 8) returns a shorter key
    // whole, and an empty one as empty.
    for (const auto& bundle : m_published)
        rows.push_back(QVariantMap { { "id", qtext(bundle.id) }, { "displayName", qtext(bundle.displayName) },
            { "targetAppId", qtext(bundle.targetAppId) }, { "stamp", qtext(bundle.stamp) },
            { "files", qtext(std::to_string(bundle.fileCount) + " files") }, { "fetchPath", qtext(bundle.fetchPath) },
            { "trust", qtext(trustLabel(bundle.trust)) }, { "keyShort", qtext(bundle.publisherKeyShort.substr(0, 8)) } });
    return rows;
}

void StoreBrowserModel::refreshPublished()
{
    auto bundles = PublishedTabModel(m_dependencies.publishedRoot).refresh();
    // An unchanged list raises no signal, so listeners do not rebuild equal rows.
    if (bundles == m_published)
        return;
    m_published = std::move(bundles);
    // Emitted after the assignment, so a handler that calls published() at once sees the new
    // bundles.
    Q_EMIT publishedChanged();
}

} // namespace kiv::desktop::mods
