#pragma once

#include "KivBase/Time.h"
#include "KivSQLite/Database.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace kiv::memory::test {

// A clock the test moves by hand.
struct ManualClock {
    time::TimePoint current;

    explicit ManualClock(std::string_view iso8601)
        : current(*time::parseIso8601(iso8601))
    {
    }

    std::function<time::TimePoint()> function()
    {
        return [this] { return current; };
    }

    void advance(std::chrono::hours hours) { current += hours; }
};

inline time::TimePoint at(std::string_view iso8601) { return *time::parseIso8601(iso8601); }

// A second connection to a store's file, for looking at or changing rows
// behind the store's back.
inline std::unique_ptr<sqlite::Database> openRaw(const std::string& path)
{
    auto db = sqlite::Database::open(path, { sqlite::OpenMode::readWrite, sqlite::JournalMode::keepDefault });
    EXPECT_TRUE(db.has_value()) << (db ? "" : db.error().message);
    return db ? std::move(*db) : nullptr;
}

inline int64_t scalar(sqlite::Database& db, const std::string& sql)
{
    auto statement = db.prepare(sql);
    EXPECT_TRUE(statement.has_value()) << sql;
    if (!statement || statement->step().value_or(sqlite::Statement::Step::done) != sqlite::Statement::Step::row)
        return -1;
    return statement->columnInt64(0);
}

// How often `needle` occurs in `haystack`, overlapping occurrences included.
inline size_t countOf(const std::string& haystack, const std::string& needle)
{
    size_t count = 0;
    for (auto found = haystack.find(needle); found != std::string::npos; found = haystack.find(needle, found + 1))
        ++count;
    return count;
}

inline void run(sqlite::Database& db, const std::string& sql)
{
    auto done = db.execute(sql);
    ASSERT_TRUE(done.has_value()) << (done ? "" : done.error().message);
}

} // namespace kiv::memory::test
