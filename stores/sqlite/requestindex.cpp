#include "stores/sqlite/requestindex.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>

namespace stores::sqlite {
namespace {

// How often a catch-up looks for pruned rows: an entry left for a pruned
// row only takes memory (a lookup checks the row it points at), and the
// pruning goes in small batches every so often.
constexpr auto kPrunedLookEvery = std::chrono::seconds(1);

// A process's own mixing of the ids into hash values: they come from
// clients, which could otherwise choose ids that all fall on one run of slots.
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

size_t RequestIndex::SeqTable::Home(const Key& key) const {
    const auto& seed = HashSeed();
    uint64_t h = (key[0] ^ seed[1]) * seed[0];
    h ^= h >> 29;
    h = (h ^ key[1]) * 0x9E3779B97F4A7C15ULL;
    return static_cast<size_t>(h ^ (h >> 32)) & (slots_.size() - 1);
}

std::optional<int64_t> RequestIndex::SeqTable::Find(const Key& key) const {
    if (slots_.empty()) return std::nullopt;
    size_t mask = slots_.size() - 1;
    for (size_t i = Home(key);; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.seq == 0) return std::nullopt;
        if (slot.key == key) return slot.seq;
    }
}

void RequestIndex::SeqTable::Put(const Key& key, int64_t seq) {
    // At most seven in ten slots taken, so that runs of taken ones stay short.
    if ((used_ + 1) * 10 > slots_.size() * 7) Grow();
    size_t mask = slots_.size() - 1;
    for (size_t i = Home(key);; i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (slot.seq != 0 && slot.key != key) continue;
        used_ += slot.seq == 0;
        slot = {key, seq};
        return;
    }
}

void RequestIndex::SeqTable::EraseIf(const Key& key, int64_t seq) {
    if (slots_.empty()) return;
    size_t mask = slots_.size() - 1;
    size_t hole = Home(key);
    for (;; hole = (hole + 1) & mask) {
        if (slots_[hole].seq == 0) return;
        if (slots_[hole].key == key) break;
    }
    if (slots_[hole].seq != seq) return;
    // The keys after the hole that it stands between and their home move
    // into it, so that each stays reachable from its home without a gap.
    for (size_t next = (hole + 1) & mask; slots_[next].seq != 0; next = (next + 1) & mask) {
        size_t home = Home(slots_[next].key);
        if (((next - home) & mask) < ((next - hole) & mask)) continue;
        slots_[hole] = slots_[next];
        hole = next;
    }
    slots_[hole] = Slot{};
    --used_;
}

void RequestIndex::SeqTable::Grow() {
    size_t size = std::max<size_t>(1024, slots_.size() * 2);
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(size));
    used_ = 0;
    for (const Slot& slot : old)
        if (slot.seq != 0) Put(slot.key, slot.seq);
}

void RequestIndex::Learn(const Key& key, int64_t seq) {
    if (seq <= 0) return;  // not a row's seq: never written by a store
    seqOf_.Put(key, seq);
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
        seqOf_.EraseIf(key, seq);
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
    return seqOf_.Find(key);
}

}  // namespace stores::sqlite
