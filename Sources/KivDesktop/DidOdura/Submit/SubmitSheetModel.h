#pragma once

#include "KivBase/BackgroundWork.h"
#include "KivBase/Subscription.h"
#include "KivBase/Time.h"
#include "KivDidOdura/Drafts/ModuleDraft.h"
#include "KivDidOdura/StaticAnalysisGate.h"
#include "KivVirUrodo/ModuleSubmissionsStore.h"

#include <QAbstractListModel>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv::didodura {
class HandleClaim;
class ModuleDraftStore;
}

namespace kiv::didodura::workspace {

// The report's rows as the sheet shows them: the first ten findings.
class FindingsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The submit sheet makes it.")

public:
    enum Role { severityRole = Qt::UserRole + 1, headerRole, messageRole, snippetRole };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void show(std::vector<StaticAnalysisGate::Finding> findings);

private:
    std::vector<StaticAnalysisGate::Finding> m_findings;
};

// The submit sheet of one draft: who it is attributed to (the creator
// handle, claimed here), its price, the static-analysis report of its
// sources, what will be sent and whether it was sent before, and the
// submission to the local queue. One per shown sheet; main thread only.
class SubmitSheetModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The module workspace makes it.")
    Q_PROPERTY(QString draftName READ draftName CONSTANT)
    Q_PROPERTY(QString targetAppId READ targetAppId CONSTANT)
    Q_PROPERTY(QString icon READ icon CONSTANT)
    Q_PROPERTY(QString handleState READ handleState NOTIFY changed)
    Q_PROPERTY(QString handle READ handle NOTIFY changed)
    Q_PROPERTY(QString handleInput READ handleInput WRITE setHandleInput NOTIFY changed)
    Q_PROPERTY(QString handleError READ handleError NOTIFY changed)
    Q_PROPERTY(bool claimEnabled READ claimEnabled NOTIFY changed)
    Q_PROPERTY(QString attribution READ attribution NOTIFY changed)
    Q_PROPERTY(QString modId READ modId NOTIFY changed)
    Q_PROPERTY(bool paid READ paid NOTIFY changed)
    Q_PROPERTY(qint64 priceCents READ priceCents NOTIFY changed)
    Q_PROPERTY(QString priceText READ priceText NOTIFY changed)
    Q_PROPERTY(QString priceNote READ priceNote NOTIFY changed)
    Q_PROPERTY(QString priceError READ priceError NOTIFY changed)
    Q_PROPERTY(bool scanning READ scanning NOTIFY changed)
    Q_PROPERTY(QString analysisError READ analysisError NOTIFY changed)
    Q_PROPERTY(bool hasReport READ hasReport NOTIFY changed)
    Q_PROPERTY(QString summary READ summary NOTIFY changed)
    Q_PROPERTY(QString summaryTone READ summaryTone NOTIFY changed)
    Q_PROPERTY(QString reportHeader READ reportHeader CONSTANT)
    Q_PROPERTY(QObject* findings READ findings CONSTANT)
    Q_PROPERTY(QString moreFindings READ moreFindings NOTIFY changed)
    Q_PROPERTY(bool hasPrior READ hasPrior NOTIFY changed)
    Q_PROPERTY(QString priorStatus READ priorStatus NOTIFY changed)
    Q_PROPERTY(QString priorWhen READ priorWhen NOTIFY changed)
    Q_PROPERTY(bool didSubmit READ didSubmit NOTIFY changed)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)
    Q_PROPERTY(QString submitError READ submitError NOTIFY changed)

public:
    using Scan = std::function<std::expected<StaticAnalysisGate::Report, StaticAnalysisGate::ScanError>(const std::string& folder)>;

    struct Dependencies {
        // The draft as it was when the sheet opened.
        ModuleDraft draft;
        ModuleDraftStore& store;
        HandleClaim& handles;
        virurodo::ModuleSubmissionsStore& submissions;
        // Whether 1- and 2-letter handles may be claimed (developer unlock).
        std::function<bool()> shortHandlesAllowed;
        std::function<void(const QString&)> copyText;
        // Closes the sheet; the sheet is deleted later, never inside it.
        std::function<void()> close;
        std::function<time::TimePoint()> now;
        // Called off the main thread.
        Scan scan;
        MainQueue& mainQueue;
    };

    explicit SubmitSheetModel(Dependencies dependencies, QObject* parent = nullptr);
    ~SubmitSheetModel() override;

    QString draftName() const;
    QString targetAppId() const;
    QString icon() const;
    QString handleState() const;
    QString handle() const;
    QString handleInput() const { return m_handleInput; }
    void setHandleInput(const QString& text);
    QString handleError() const { return m_handleError; }
    bool claimEnabled() const { return !m_claiming && !m_handleInput.isEmpty(); }
    QString attribution() const;
    QString modId() const;
    std::int64_t priceCents() const;
    bool paid() const { return priceCents() != 0; }
    QString priceText() const;
    QString priceNote() const { return m_priceNote; }
    QString priceError() const { return m_priceError; }
    bool scanning() const { return m_scanning; }
    QString analysisError() const { return m_analysisError; }
    bool hasReport() const { return m_report.has_value(); }
    QString summary() const;
    QString summaryTone() const;
    QString reportHeader() const;
    QObject* findings() { return &m_findings; }
    QString moreFindings() const;
    bool hasPrior() const;
    QString priorStatus() const;
    QString priorWhen() const;
    bool didSubmit() const { return m_didSubmit; }
    bool canSubmit() const;
    QString submitError() const { return m_submitError; }

    // Each time the sheet is shown: the handle from the Keychain, a fresh scan.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void claimHandle();
    Q_INVOKABLE void copyHandle();
    Q_INVOKABLE void setPaid(bool paid);
    Q_INVOKABLE void editPrice(const QString& text);
    // The person is about to type over a selection: what comes is a new
    // text, and the price stored now is the one it falls back to.
    Q_INVOKABLE void beginPriceText();
    // The price field lost the focus: the next keystroke starts a new edit.
    Q_INVOKABLE void endPriceEdit();
    Q_INVOKABLE void runStaticAnalysis();
    // "Submit" submits; "Done" closes.
    Q_INVOKABLE void primaryAction();
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void changed();

private:
    enum class HandleState { claimed, loading, unclaimed };
    using ScanResult = std::expected<StaticAnalysisGate::Report, StaticAnalysisGate::ScanError>;

    void performSubmit();
    void storePrice(std::int64_t cents);
    void scanFinished(int generation, ScanResult result);
    std::string folder() const;
    const virurodo::Submission* prior() const;

    Dependencies m_deps;
    HandleState m_handleState { HandleState::loading };
    std::string m_handle;
    QString m_handleInput;
    QString m_handleError;
    bool m_claiming { false };
    QString m_priceNote;
    // The stored price when the person began typing into the field.
    std::optional<std::int64_t> m_priceBeforeEdit;
    // The price field's text at the last keystroke of this edit.
    QString m_lastPriceText;
    QString m_priceError;
    bool m_scanning { false };
    QString m_analysisError;
    std::optional<StaticAnalysisGate::Report> m_report;
    FindingsModel m_findings;
    // Only the newest scan's result is shown.
    int m_scanGeneration { 0 };
    bool m_didSubmit { false };
    QString m_submitError;
    Subscription m_storeWatch;
    Subscription m_submissionsWatch;
    // Last: its threads end before the members they report to.
    base::BackgroundWork m_work;
};

} // namespace kiv::didodura::workspace
