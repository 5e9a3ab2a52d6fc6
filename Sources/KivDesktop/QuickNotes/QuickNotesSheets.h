#pragma once

#include "KivQuickNotesCore/QuickNotesStore.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <vector>

namespace kiv::quicknotes {

class QuickNotesSheetModel;

// What the notes panel asks for: a model for each sheet it shows, over the
// program's one notes store. It passes every change of the store to the
// open sheets, and the title bar's "New Note" to each of them. Main thread.
class QuickNotesSheets final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The desktop's Quick Notes makes it.")

public:
    QuickNotesSheets(QuickNotesStore& store, std::function<time::TimePoint()> now, QObject* parent = nullptr);
    ~QuickNotesSheets() override;

    // A new sheet's model, owned by `owner` (the sheet's view).
    Q_INVOKABLE QObject* makeSheet(QObject* owner);

    // The store changed; every open sheet hears of it.
    void storeDidChange();
    // "New Note" from the title bar: each open sheet makes one; none
    // without a sheet.
    void newNoteInOpenSheets();

private:
    QuickNotesStore& m_store;
    std::function<time::TimePoint()> m_now;
    std::vector<QPointer<QuickNotesSheetModel>> m_sheets;
};

} // namespace kiv::quicknotes
