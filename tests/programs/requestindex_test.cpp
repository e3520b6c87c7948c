// The SQLite store's index of remembered request ids against a real
// database file: every id it was told of or read stays found at its row
// through growth and pruning, an id of a change undone or of a transaction
// rolled back is not found, and rows other processes add after its own
// commit are learned. An id the index loses is a change applied twice.
#include "stores/sqlite/db.h"
#include "stores/sqlite/requestindex.h"
#include "stores/sqlite/sqlite.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using stores::sqlite::Connection;
using stores::sqlite::RequestIndex;
using stores::sqlite::Statement;

class RequestIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        path = testenv::MakeTempDir() + "/records.db";
        std::string error;
        ASSERT_TRUE(stores::OpenSqliteStore(path, 1000, error, stores::SchemaSetup::Create))
            << error;
        ASSERT_EQ(db.Open(path), SQLITE_OK);
        ASSERT_EQ(other.Open(path), SQLITE_OK);
    }

    // A new id, from a fixed sequence so that a failure repeats.
    std::string NewId() {
        std::string id(16, '\0');
        for (size_t i = 0; i < id.size(); i += 8) {
            uint64_t bits = random();
            std::memcpy(&id[i], &bits, 8);
        }
        return id;
    }
    // Appends the row of id on connection on, as a store remembers one; its seq.
    static int64_t Remember(Connection& on, const std::string& id) {
        Statement ins(on, "INSERT INTO request_memory (id, reply, at_us) VALUES (?, ?, 0)");
        ins.BindBlob(id).BindBlob("reply");
        EXPECT_EQ(ins.Run(), SQLITE_DONE) << sqlite3_errmsg(on);
        return sqlite3_last_insert_rowid(on);
    }
    // Runs a statement without parameters (the fixture's own Run is the test's).
    static int Sql(Connection& on, const char* sql) { return stores::sqlite::Run(on, sql); }
    static RequestIndex::Key KeyOf(const std::string& id) { return *RequestIndex::KeyOf(id); }

    std::string path;
    Connection db, other;
    std::mt19937_64 random{2027};
};

// Many ids read from the table, then the older half pruned (as the server
// does, from the oldest) while as many new ones come: each id left is found
// at its own row, and none of the pruned.
TEST_F(RequestIndexTest, EveryIdLeftIsFoundAtItsRowAsIdsComeAndTheOldestArePruned) {
    constexpr int kIds = 20000;
    std::vector<std::pair<std::string, int64_t>> rows;
    ASSERT_EQ(Sql(other, "BEGIN IMMEDIATE"), SQLITE_OK);
    for (int i = 0; i < kIds; ++i) {
        std::string id = NewId();
        rows.emplace_back(id, Remember(other, id));
    }
    ASSERT_EQ(Sql(other, "COMMIT"), SQLITE_OK);
    RequestIndex index;
    ASSERT_EQ(index.CatchUp(db), SQLITE_OK);
    for (const auto& [id, seq] : rows) ASSERT_EQ(index.Find(KeyOf(id)), seq);

    Statement prune(other, "DELETE FROM request_memory WHERE seq <= ?");
    prune.Bind(rows[kIds / 2 - 1].second);
    ASSERT_EQ(prune.Run(), SQLITE_DONE);
    ASSERT_EQ(Sql(other, "BEGIN IMMEDIATE"), SQLITE_OK);
    for (int i = 0; i < kIds / 2; ++i) {
        std::string id = NewId();
        rows.emplace_back(id, Remember(other, id));
    }
    ASSERT_EQ(Sql(other, "COMMIT"), SQLITE_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // pruned rows are looked for
    ASSERT_EQ(index.CatchUp(db), SQLITE_OK);
    int lost = 0, stale = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        std::optional<int64_t> found = index.Find(KeyOf(rows[i].first));
        if (i < kIds / 2)
            stale += found.has_value();
        else
            lost += found != rows[i].second;
    }
    EXPECT_EQ(lost, 0) << "ids left that the index lost";
    EXPECT_EQ(stale, 0) << "pruned ids the index still points at";
}

// The index's own transaction: a savepoint rolled back takes the ids
// written after it, a commit makes the rest known without reading them
// back, and rows another process commits afterwards are still learned.
// A transaction rolled back leaves nothing.
TEST_F(RequestIndexTest, OwnIdsAreKnownAsTheyCommitAndOthersRowsAfterThemAreLearned) {
    RequestIndex index;
    std::string kept = NewId(), undone = NewId(), later = NewId(), dropped = NewId();
    ASSERT_EQ(Sql(db, "BEGIN IMMEDIATE"), SQLITE_OK);
    ASSERT_EQ(index.CatchUp(db), SQLITE_OK);
    int64_t keptSeq = Remember(db, kept);
    index.Wrote(KeyOf(kept), keptSeq);
    size_t mark = index.Mark();
    ASSERT_EQ(Sql(db, "SAVEPOINT change"), SQLITE_OK);
    index.Wrote(KeyOf(undone), Remember(db, undone));
    EXPECT_TRUE(index.Find(KeyOf(undone))) << "found within its own transaction";
    ASSERT_EQ(Sql(db, "ROLLBACK TO change"), SQLITE_OK);
    ASSERT_EQ(Sql(db, "RELEASE change"), SQLITE_OK);
    index.Undo(mark);
    ASSERT_EQ(Sql(db, "COMMIT"), SQLITE_OK);
    index.Committed();
    EXPECT_EQ(index.Find(KeyOf(kept)), keptSeq);
    EXPECT_FALSE(index.Find(KeyOf(undone)));

    int64_t laterSeq = Remember(other, later);
    ASSERT_EQ(Sql(db, "BEGIN IMMEDIATE"), SQLITE_OK);
    ASSERT_EQ(index.CatchUp(db), SQLITE_OK);
    EXPECT_EQ(index.Find(KeyOf(later)), laterSeq) << "another process's row after the commit";
    index.Wrote(KeyOf(dropped), Remember(db, dropped));
    ASSERT_EQ(Sql(db, "ROLLBACK"), SQLITE_OK);
    index.Discard();
    EXPECT_FALSE(index.Find(KeyOf(dropped)));
    EXPECT_EQ(index.Find(KeyOf(kept)), keptSeq);
}

}  // namespace
