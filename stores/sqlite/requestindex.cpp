#include "stores/sqlite/requestindex.h"

namespace stores::sqlite {

int RequestIndex::CatchUp(Connection& db) {
    written_.clear();
    Statement added(db, "SELECT seq, id FROM request_memory WHERE seq > ? ORDER BY seq");
    added.Bind(lastSeen_);
    int rc;
    while ((rc = added.Step()) == SQLITE_ROW) {
        int64_t seq = added.Int64(0);
        auto [it, fresh] = seqOf_.insert_or_assign(added.Blob(1), seq);
        order_.emplace_back(seq, &it->first);
        lastSeen_ = seq;
    }
    if (rc != SQLITE_DONE) return rc;
    // Pruned rows go from the oldest: everything below the lowest left.
    Statement lowest(db, "SELECT min(seq) FROM request_memory");
    if (rc = lowest.Step(); rc != SQLITE_ROW) return rc;
    int64_t kept = lowest.Null(0) ? lastSeen_ + 1 : lowest.Int64(0);
    while (!order_.empty() && order_.front().first < kept) {
        auto [seq, id] = order_.front();
        order_.pop_front();
        if (auto it = seqOf_.find(*id); it != seqOf_.end() && it->second == seq) seqOf_.erase(it);
    }
    return SQLITE_OK;
}

std::optional<int64_t> RequestIndex::Find(const std::string& id) const {
    if (auto it = written_.find(id); it != written_.end()) return it->second;
    if (auto it = seqOf_.find(id); it != seqOf_.end()) return it->second;
    return std::nullopt;
}

}  // namespace stores::sqlite
