/*
 * Feeds a list model one list after another and measures, through signal spies, how little it
 * reports as changed. The helpers turn short id lists into rows and back, so each step can be
 * written as before, after and the expected number of touched rows. Qt's own model tester watches
 * along and aborts on a broken model contract.
 */
#include "KivAppKitQt/RowListModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv::appkit {
namespace {

QVariantList rowsOf(const QStringList& ids)
{
    QVariantList rows;
    // The title follows from the id, so a replaced id changes both roles of its row.
    for (const auto& id : ids)
        rows.push_back(QVariantMap { { "id", id }, { "title", id.toUpper() } });
    return rows;
}

QStringList idsOf(const RowListModel& model)
{
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids.push_back(model.data(model.index(row), Qt::UserRole).toString());
    return ids;
}

// The three numbers count rows, not signals, so it doesn't matter how the model groups them.
struct Step {
    const char* name;
    QStringList before;
    QStringList after;
    int inserted;
    int removed;
    int updated;
};

TEST(RowListModelTest, ANewListChangesOnlyTheRowsThatDifferInsideRowSignals)
{
    // Rows equal at both ends stay untouched, and the stretch between is overwritten before
    // anything is inserted or removed. Going from a b c d to a x y z d, x and y overwrite b and c,
    // which makes two updates, and z is the one insertion.
    const std::vector<Step> steps {
        { "first rows", {}, { "a", "b" }, 2, 0, 0 },
        { "same rows", { "a", "b" }, { "a", "b" }, 0, 0, 0 },
        { "one appended", { "a", "b" }, { "a", "b", "c" }, 1, 0, 0 },
        { "one removed in the middle", { "a", "b", "c" }, { "a", "c" }, 0, 1, 0 },
        { "one inserted at the front", { "a", "c" }, { "z", "a", "c" }, 1, 0, 0 },
        { "one replaced", { "a", "b", "c" }, { "a", "x", "c" }, 0, 0, 1 },
        { "two replaced by three", { "a", "b", "c", "d" }, { "a", "x", "y", "z", "d" }, 1, 0, 2 },
        { "all cleared", { "a", "b" }, {}, 0, 2, 0 },
    };
    for (const auto& step : steps) {
        RowListModel model({ "id", "title" });
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setRows(rowsOf(step.before));
        // The spies start after the first `setRows`, so they see the second change alone.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy updated(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        QSignalSpy count(&model, &RowListModel::countChanged);

        model.setRows(rowsOf(step.after));

        EXPECT_EQ(idsOf(model), step.after) << step.name;
        // Arguments 1 and 2 of these signals are the first and last row, both inclusive: rows 1 to
        // 2 count as 2 - 1 + 1 = 2.
        auto rowsIn = [](const QSignalSpy& spy) {
            int rows = 0;
            for (const auto& signal : spy)
                rows += signal.at(2).toInt() - signal.at(1).toInt() + 1;
            return rows;
        };
        EXPECT_EQ(rowsIn(inserted), step.inserted) << step.name;
        EXPECT_EQ(rowsIn(removed), step.removed) << step.name;
        int changedRows = 0;
        for (const auto& signal : updated)
            changedRows += signal.at(1).value<QModelIndex>().row() - signal.at(0).value<QModelIndex>().row() + 1;
        EXPECT_EQ(changedRows, step.updated) << step.name;
        EXPECT_EQ(reset.count(), 0) << step.name;
        // The count is announced once when the length changes, and not at all for a plain
        // replacement.
        EXPECT_EQ(count.count(), step.before.size() == step.after.size() ? 0 : 1) << step.name;
    }
}

TEST(RowListModelTest, RolesAreTheNamedKeysAndOneRowReadsAsAMap)
{
    RowListModel model({ "id", "title" });
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The second entry is no map, yet it still takes up a row.
    model.setRows(QVariantList { QVariantMap { { "id", "a" }, { "title", "A" }, { "hidden", 1 } }, QVariant("not a map") });

    auto roles = model.roleNames();
    EXPECT_EQ(roles.size(), 2);
    EXPECT_EQ(roles.value(Qt::UserRole), "id");
    EXPECT_EQ(roles.value(Qt::UserRole + 1), "title");
    EXPECT_EQ(model.data(model.index(0), Qt::UserRole + 1).toString(), "A");
    EXPECT_FALSE(model.data(model.index(0), Qt::DisplayRole).isValid()) << "only the named roles";
    EXPECT_EQ(model.get(0).value("hidden").toInt(), 1) << "the row keeps keys that are no role";
    // Both the entry that is no map and the index past the end read as an empty map.
    EXPECT_TRUE(model.get(1).isEmpty());
    EXPECT_TRUE(model.get(2).isEmpty());
    EXPECT_EQ(model.indexOf("title", "A"), 0);
    EXPECT_EQ(model.indexOf("title", "B"), -1);
}

} // namespace
} // namespace kiv::appkit
