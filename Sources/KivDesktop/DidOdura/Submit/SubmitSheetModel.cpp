/*
 * Backs the submit sheet of one draft. appear() reads the claimed handle and starts a scan whose
 * result comes back through scanFinished(); canSubmit() weighs both, with the submissions store,
 * before primaryAction() sends the draft. The price and the prior submission are read from their
 * stores on demand, and both stores are observed so that changed() makes QML read them again.
 * Name, icon and app id come from the draft as it was on opening.
 */
#include "KivDidOduraWorkspace/Submit/SubmitSheetModel.h"

#include "KivMemoryEditorCore/EditorTexts.h"
#include "KivDidOdura/Drafts/ModuleDraftStore.h"
#include "KivDidOdura/HandleClaim.h"
#include "KivDidOduraWorkspace/Submit/SubmitRules.h"
#include "KivDidOduraWorkspace/WorkspaceText.h"
#include "KivBase/Files.h"
#include "KivText/Text.h"
#include "KivVirUrodo/ModuleSubmissionsStore.h"

#include <algorithm>

namespace kiv::didodura::workspace {
namespace {

constexpr std::string_view kReadme = "README.md";
// Shown in place of the planned mod id until a handle is claimed, since that id is built from the
// handle.
constexpr std::string_view kNoHandleModId = "(claim a handle first)";

QString severityName(StaticAnalysisGate::Severity severity)
{
    return qText(rawValue(severity));
}

} // namespace

int FindingsModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_findings.size());
}

QVariant FindingsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const auto& finding = m_findings[static_cast<std::size_t>(index.row())];
    switch (role) {
    case severityRole: return severityName(finding.severity);
    case headerRole: return qText(submit::findingHeader(finding));
    case messageRole: return qText(finding.message);
    case snippetRole: return qText(finding.snippet);
    default: return {};
    }
}

QHash<int, QByteArray> FindingsModel::roleNames() const
{
    return { { severityRole, "severity" }, { headerRole, "header" }, { messageRole, "message" }, { snippetRole, "snippet" } };
}

void FindingsModel::show(std::vector<StaticAnalysisGate::Finding> findings)
{
    // Only the rows are cut; m_report keeps the full list, from which moreFindings() counts.
    if (findings.size() > submit::kShownFindings)
        findings.resize(submit::kShownFindings);
    beginResetModel();
    m_findings = std::move(findings);
    endResetModel();
}

SubmitSheetModel::SubmitSheetModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_work(m_deps.mainQueue)
{
    m_storeWatch = m_deps.store.observe([this] { Q_EMIT changed(); });
    m_submissionsWatch = m_deps.submissions.observe([this] { Q_EMIT changed(); });
}

SubmitSheetModel::~SubmitSheetModel() = default;

QString SubmitSheetModel::draftName() const { return qText(m_deps.draft.name); }
QString SubmitSheetModel::targetAppId() const { return qText(m_deps.draft.targetAppId); }
QString SubmitSheetModel::icon() const { return qText(m_deps.draft.icon); }

// Stays "loading" until the first appear().
QString SubmitSheetModel::handleState() const
{
    switch (m_handleState) {
    case HandleState::claimed: return QStringLiteral("claimed");
    case HandleState::loading: return QStringLiteral("loading");
    case HandleState::unclaimed: return QStringLiteral("unclaimed");
    }
    return {};
}

QString SubmitSheetModel::handle() const { return qText(m_handle); }

void SubmitSheetModel::setHandleInput(const QString& text)
{
    // Setting the same text again is silent, so a two-way binding with the field cannot loop.
    if (text == m_handleInput)
        return;
    m_handleInput = text;
    Q_EMIT changed();
}

QString SubmitSheetModel::attribution() const
{
    if (m_handleState != HandleState::claimed)
        return {};
    return qText("Submissions will be attributed to @" + m_handle + ". Mod id: " + submit::plannedModId(m_handle, m_deps.draft.targetAppId));
}

QString SubmitSheetModel::modId() const
{
    if (m_handleState != HandleState::claimed)
        return qText(kNoHandleModId);
    return qText(submit::plannedModId(m_handle, m_deps.draft.targetAppId));
}

std::int64_t SubmitSheetModel::priceCents() const
{
    // Price edits go to the store, while the sheet's own copy of the draft keeps its opening
    // price. That copy serves only when the draft is no longer in the store.
    const auto& drafts = m_deps.store.drafts();
    auto found = std::ranges::find_if(drafts, [&](const ModuleDraft& d) { return d.id == m_deps.draft.id; });
    return found == drafts.end() ? m_deps.draft.priceCents : found->priceCents;
}

QString SubmitSheetModel::priceText() const { return qText(submit::priceText(priceCents())); }

QString SubmitSheetModel::summary() const { return m_report ? qText(submit::reportSummary(*m_report)) : QString(); }
QString SubmitSheetModel::summaryTone() const { return m_report ? qText(submit::summaryTone(*m_report)) : QString(); }
QString SubmitSheetModel::reportHeader() const { return qText(StaticAnalysisGate::Report::kHeader); }
QString SubmitSheetModel::moreFindings() const { return m_report ? qText(submit::moreFindingsLine(m_report->findings.size())) : QString(); }

// Matches on the target app id, not on the draft's own id. The pointer leads into the store's
// list: use it at once and do not keep it past a change there.
const virurodo::Submission* SubmitSheetModel::prior() const
{
    const auto& list = m_deps.submissions.submissions();
    auto found = std::ranges::find_if(list, [&](const virurodo::Submission& s) { return s.id == m_deps.draft.targetAppId; });
    return found == list.end() ? nullptr : &*found;
}

bool SubmitSheetModel::hasPrior() const { return prior() != nullptr; }

QString SubmitSheetModel::priorStatus() const
{
    const auto* found = prior();
    return found ? qText(submit::statusWord(found->status)) : QString();
}

QString SubmitSheetModel::priorWhen() const
{
    const auto* found = prior();
    if (!found)
        return {};
    return qText("Submitted " + memoryeditor::relativeDate(found->submittedAt, m_deps.now(), memoryeditor::RelativeDateStyle::full));
}

bool SubmitSheetModel::canSubmit() const
{
    // Comes first because the button now means Done: a draft just sent may count as submitted
    // below, which would disable it.
    if (m_didSubmit)
        return true;
    if (m_handleState != HandleState::claimed)
        return false;
    if (m_report && m_report->hasBlockers())
        return false;
    return !m_deps.submissions.isSubmitted(m_deps.draft.targetAppId);
}

void SubmitSheetModel::appear()
{
    auto claimed = m_deps.handles.claimedHandle();
    m_handleState = claimed ? HandleState::claimed : HandleState::unclaimed;
    m_handle = claimed.value_or("");
    Q_EMIT changed();
    runStaticAnalysis();
}

void SubmitSheetModel::claimHandle()
{
    auto trimmed = text::trimmedWhitespace(m_handleInput.toStdString());
    if (trimmed.empty())
        return;
    m_claiming = true;
    m_handleError.clear();
    // Without the callback short handles are refused. validate() and claimLocally() get the same
    // choice, so both apply one rule.
    auto shortHandles = m_deps.shortHandlesAllowed && m_deps.shortHandlesAllowed() ? ShortHandles::allow : ShortHandles::refuse;
    auto normalized = HandleClaim::validate(trimmed, shortHandles);
    if (normalized) {
        // A failed claim is folded into normalized, so a bad handle and a refused claim share the
        // error path below, which keeps the typed text for correction.
        if (auto claimed = m_deps.handles.claimLocally(*normalized, shortHandles); !claimed)
            normalized = std::unexpected(claimed.error());
    }
    m_claiming = false;
    if (!normalized) {
        m_handleError = qText(description(normalized.error()));
        Q_EMIT changed();
        return;
    }
    m_handleState = HandleState::claimed;
    m_handle = *normalized;
    m_handleInput.clear();
    Q_EMIT changed();
}

void SubmitSheetModel::copyHandle()
{
    if (m_handleState == HandleState::claimed && m_deps.copyText)
        m_deps.copyText(qText("@" + m_handle));
}

void SubmitSheetModel::setPaid(bool paid)
{
    // Ends a price edit under way; otherwise a later refused keystroke could bring back the price
    // from before the switch.
    m_priceBeforeEdit.reset();
    m_priceNote.clear();
    m_priceError.clear();
    // Going paid lifts the price to at least the floor and keeps a higher one. Going free stores
    // 0, so the earlier price is not remembered.
    storePrice(paid ? std::max(priceCents(), submit::kPaidFloorCents) : 0);
    Q_EMIT changed();
}

// The stored price is always what the whole text says, or, while the text
// says nothing usable, what it was when this text was begun: at the first
// keystroke after the focus came, when the field was emptied, or when a text
// replaced the last one rather than growing or shrinking it at its end (all
// of it selected and typed over). Typing "1,50" over 2.00 passes through
// "1", which must not stay stored once "1," is refused; "3.00" typed and
// then replaced by "1,50" keeps 3.00.
void SubmitSheetModel::editPrice(const QString& text)
{
    const bool continues = m_priceBeforeEdit && (text.startsWith(m_lastPriceText) || m_lastPriceText.startsWith(text));
    // Must run before the new text is remembered and before a price is stored, as it compares with
    // the last text and needs the price still unchanged.
    if (!continues || text.trimmed().isEmpty())
        m_priceBeforeEdit = priceCents();
    m_lastPriceText = text;
    auto entry = submit::readPrice(text.toStdString());
    m_priceError = qText(entry.message);
    if (entry.kind == submit::PriceEntry::Kind::accepted) {
        m_priceNote = entry.cents == 0 ? QStringLiteral("= Free") : qText("= $" + submit::priceText(entry.cents));
        storePrice(entry.cents);
    } else {
        // Undoes what an earlier accepted text of this edit stored; the comparison spares the
        // store a write when nothing differs.
        if (priceCents() != *m_priceBeforeEdit)
            storePrice(*m_priceBeforeEdit);
        m_priceNote = qText("Stored: " + (*m_priceBeforeEdit == 0 ? std::string("Free") : "$" + submit::priceText(*m_priceBeforeEdit)));
    }
    Q_EMIT changed();
}

// Typing "3" over all of "3.00" reads, by the texts alone, as "3.00" cut
// back at its end; only the field knows a selection was replaced.
void SubmitSheetModel::beginPriceText()
{
    m_priceBeforeEdit = priceCents();
    // An empty last text is a prefix of any other, so editPrice() takes the next text as a
    // continuation and keeps the price noted here.
    m_lastPriceText.clear();
}

void SubmitSheetModel::endPriceEdit()
{
    // Ending an edit leaves the stored price alone; with no edit open nothing is emitted.
    if (!m_priceBeforeEdit)
        return;
    m_priceBeforeEdit.reset();
    m_lastPriceText.clear();
    m_priceError.clear();
    m_priceNote.clear();
    Q_EMIT changed();
}

void SubmitSheetModel::storePrice(std::int64_t cents)
{
    m_deps.store.setPriceCents(m_deps.draft.id, cents);
}

std::string SubmitSheetModel::folder() const
{
    return m_deps.store.draftsDirectory() + "/" + m_deps.draft.id.text();
}

void SubmitSheetModel::runStaticAnalysis()
{
    m_scanning = true;
    m_analysisError.clear();
    m_report.reset();
    m_findings.show({});
    Q_EMIT changed();
    // A new number outdates a scan still running: if scan 2 starts while 1 works, the result of 1
    // is dropped and scanning stays true until 2 reports.
    auto generation = ++m_scanGeneration;
    // The work gets copies of the scan function and the folder path, so off the main thread it
    // touches no member.
    m_work.run([scan = m_deps.scan, folder = folder()] { return scan(folder); },
        [this, generation](ScanResult result) { scanFinished(generation, std::move(result)); });
}

void SubmitSheetModel::scanFinished(int generation, ScanResult result)
{
    if (generation != m_scanGeneration)
        return;
    if (result) {
        // The rows are copied out first, since the next line moves the report away.
        m_findings.show(result->findings);
        m_report = std::move(*result);
    } else {
        m_analysisError = qText("Couldn't scan draft: " + result.error().description());
    }
    m_scanning = false;
    Q_EMIT changed();
}

void SubmitSheetModel::primaryAction()
{
    // Tested before canSubmit(), which is also true after a submission; the other way round Done
    // would submit again.
    if (m_didSubmit) {
        dismiss();
        return;
    }
    if (canSubmit())
        performSubmit();
}

void SubmitSheetModel::performSubmit()
{
    std::optional<std::string> readme;
    // Without a path from the store readme stays unset, and the description has only the draft's
    // name to work from.
    if (auto path = m_deps.store.urlForRelative(kReadme, m_deps.draft.id))
        readme = base::readRegularFileNoFollow(*path, submit::kMaxReadmeBytes);
    auto description = submit::autoGenerateDescription(readme, m_deps.draft.name);
    auto submitted = m_deps.submissions.submit(m_deps.draft.targetAppId, m_deps.draft.name, m_deps.draft.icon, description);
    // On failure m_didSubmit stays false, so the same button can try again.
    if (!submitted.saved) {
        m_submitError = qText("Couldn't submit: " + submitted.failure);
        Q_EMIT changed();
        return;
    }
    m_submitError.clear();
    m_didSubmit = true;
    Q_EMIT changed();
}

void SubmitSheetModel::dismiss()
{
    if (m_deps.close)
        m_deps.close();
}

} // namespace kiv::didodura::workspace
