#include "stores/sqlite/requestindex.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace stores::sqlite {
namespace {

// How often a catch-up looks for pruned rows: an entry left for a pruned
// row only takes memory (a lookup checks the row it points at), and the
// pruning goes in small batches every so often.
constexpr auto kPrunedLookEvery = std::chrono::seconds(1);

// A process's own mixing of the ids into hash values: they come from
// clients, which could otherwise choose ids that all fall in one bucket.
const std::array<uint64_t, 2>& HashSeed() {
    static const std::array<uint64_t, 2> seed = [] {
        std::random_device random;
        auto word = [&] { return (uint64_t{random()} << 32) ^ random(); };
        return std::array<uint64_t, 2>{word() | 1, word()};
    }();
    return seed;
}

}  // namespace

std::optional<RequestIndex::Key> RequestIndex::KeyOf(const std::string& id) {
    Key key;
    if (id.size() != sizeof key) return std::nullopt;
    std::memcpy(key.data(), id.data(), sizeof key);
    return key;
}

size_t RequestIndex::KeyHash::operator()(const Key& key) const {
    const auto& seed = HashSeed();
    uint64_t h = (key[0] ^ seed[1]) * seed[0];
    h ^= h >> 29;
    h = (h ^ key[1]) * 0x9E3779B97F4A7C15ULL;
    return static_cast<size_t>(h ^ (h >> 32));
}

void RequestIndex::Learn(const Key& key, int64_t seq) {
    seqOf_.insert_or_assign(key, seq);
    order_.emplace_back(seq, key);
    lastSeen_ = std::max(lastSeen_, seq);
}

int RequestIndex::CatchUp(Connection& db) {
    written_.clear();
    Statement added(db, "SELECT seq, id FROM request_memory WHERE seq > ? ORDER BY seq");
    added.Bind(lastSeen_);
    int rc;
    while ((rc = added.Step()) == SQLITE_ROW) {
        int64_t seq = added.Int64(0);
        if (std::optional<Key> key = KeyOf(added.Blob(1)))
            Learn(*key, seq);
        else
            lastSeen_ = seq;
    }
    if (rc != SQLITE_DONE) return rc;
    auto now = std::chrono::steady_clock::now();
    if (now - prunedLookedAt_ < kPrunedLookEvery) return SQLITE_OK;
    prunedLookedAt_ = now;
    return ForgetPruned(db);
}

// Pruned rows go from the oldest: everything below the lowest left.
int RequestIndex::ForgetPruned(Connection& db) {
    Statement lowest(db, "SELECT min(seq) FROM request_memory");
    if (int rc = lowest.Step(); rc != SQLITE_ROW) return rc;
    int64_t kept = lowest.Null(0) ? lastSeen_ + 1 : lowest.Int64(0);
    while (!order_.empty() && order_.front().first < kept) {
        auto [seq, key] = order_.front();
        order_.pop_front();
        if (auto it = seqOf_.find(key); it != seqOf_.end() && it->second == seq) seqOf_.erase(it);
    }
    return SQLITE_OK;
}

void RequestIndex::Committed() {
    for (const auto& [key, seq] : written_) Learn(key, seq);
    written_.clear();
}

std::optional<int64_t> RequestIndex::Find(const Key& key) const {
    for (auto w = written_.rbegin(); w != written_.rend(); ++w)
        if (w->first == key) return w->second;
    if (auto it = seqOf_.find(key); it != seqOf_.end()) return it->second;
    return std::nullopt;
}

}  // namespace stores::sqlite
