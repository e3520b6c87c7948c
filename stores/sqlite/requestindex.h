// RequestIndex: where each remembered request id is in request_memory,
// kept in memory. The table holds the ids in the order they came (its seq
// column), so that remembering one appends to the table's last page: keyed
// on the random ids themselves, every change wrote a page of its own at a
// random place, and a group commit wrote as many pages as it had changes.
// At the start of each writers' transaction the index learns the rows other
// processes added since it last looked, and now and then forgets the rows
// pruned; the rows of a transaction of its own it learns as it commits,
// without reading them back. A lookup reads the row it points at and checks
// its id. It is used by one writers' group at a time, under the database's
// write lock.
#ifndef STORES_SQLITE_REQUESTINDEX_H
#define STORES_SQLITE_REQUESTINDEX_H

#include "stores/sqlite/db.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace stores::sqlite {

class RequestIndex {
public:
    // A request id of the usual 16 bytes, as two words: a hash map of them
    // allocates no text per id and compares two words.
    using Key = std::array<uint64_t, 2>;
    // The key of id; none for an id of another length, which the index
    // does not hold (the caller looks it up in the table itself).
    static std::optional<Key> KeyOf(const std::string& id);

    // At the start of a write transaction: learns the rows committed since
    // the last look and, at most once a second, forgets those no longer
    // there. The SQLite result code.
    int CatchUp(Connection& db);
    // The seq of the row key was remembered in, as far as the index knows
    // (the row may have been pruned since: the caller reads and checks it).
    std::optional<int64_t> Find(const Key& key) const;

    // An id remembered in the current transaction, in its row seq.
    void Wrote(const Key& key, int64_t seq) { written_.emplace_back(key, seq); }
    // How many ids the current transaction has remembered so far, to undo
    // those after it when a savepoint is rolled back.
    size_t Mark() const { return written_.size(); }
    void Undo(size_t mark) { written_.resize(std::min(mark, written_.size())); }
    // The current transaction committed: its rows are the only ones between
    // those seen at its start and its own last, since it held the write
    // lock, so the next look starts after them.
    void Committed();
    // The current transaction was rolled back: nothing it wrote is there.
    void Discard() { written_.clear(); }

private:
    // Each key's seq, held in the slots themselves (open addressing, linear
    // probing): a lookup, mostly of an id not there, touches one place in
    // memory, where a map of nodes took two or three, which were most of a
    // lookup's time once the index held many ids.
    class SeqTable {
    public:
        std::optional<int64_t> Find(const Key& key) const;
        void Put(const Key& key, int64_t seq);
        // Takes key out if its seq is seq.
        void EraseIf(const Key& key, int64_t seq);

    private:
        struct Slot {
            Key key;
            int64_t seq = 0;  // 0: free (a row's seq is 1 or more)
        };
        size_t Home(const Key& key) const;
        void Grow();

        std::vector<Slot> slots_;
        size_t used_ = 0;
    };
    void Learn(const Key& key, int64_t seq);
    int ForgetPruned(Connection& db);

    SeqTable seqOf_;
    // Each id's row in seq order; an entry whose seq is no longer its id's
    // is passed over.
    std::deque<std::pair<int64_t, Key>> order_;
    std::vector<std::pair<Key, int64_t>> written_;
    int64_t lastSeen_ = 0;
    std::chrono::steady_clock::time_point prunedLookedAt_{};
};

}  // namespace stores::sqlite

#endif
