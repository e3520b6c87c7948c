// RequestIndex: where each remembered request id is in request_memory,
// kept in memory. The table holds the ids in the order they came (its seq
// column), so that remembering one appends to the table's last page: keyed
// on the random ids themselves, every change wrote a page of its own at a
// random place, and a group commit wrote as many pages as it had changes.
// The index learns the rows added since it last looked, by any process,
// at the start of each writers' transaction, and forgets the rows pruned;
// a lookup reads the row it points at and checks its id. It is used by one
// writers' group at a time, under the database's write lock.
#ifndef STORES_SQLITE_REQUESTINDEX_H
#define STORES_SQLITE_REQUESTINDEX_H

#include "stores/sqlite/db.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace stores::sqlite {

class RequestIndex {
public:
    // At the start of a write transaction: learns the rows committed since
    // the last look and forgets those no longer there, and the ids written
    // in a transaction that did not commit. The SQLite result code.
    int CatchUp(Connection& db);
    // The seq of the row id was remembered in, as far as the index knows
    // (the row may have been pruned since: the caller reads and checks it).
    std::optional<int64_t> Find(const std::string& id) const;
    // An id remembered in the current transaction, in its row seq.
    void Wrote(const std::string& id, int64_t seq) { written_[id] = seq; }

private:
    std::unordered_map<std::string, int64_t> seqOf_;
    // Each id's row in seq order, the key held by seqOf_'s node (which a
    // rehash does not move); an entry whose seq is no longer its id's is
    // passed over.
    std::deque<std::pair<int64_t, const std::string*>> order_;
    std::unordered_map<std::string, int64_t> written_;
    int64_t lastSeen_ = 0;
};

}  // namespace stores::sqlite

#endif
