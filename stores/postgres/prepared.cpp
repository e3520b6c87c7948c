#include "stores/postgres/prepared.h"

#include <libpq-events.h>

#include <unordered_map>

namespace stores::pg {
namespace {

// A connection's statements by their text, each with the name it was
// prepared under. A name is entered when its preparation is sent, so that
// the same text later in the same pipeline is not prepared twice, and
// removed again when that preparation did not succeed.
struct Names {
    std::unordered_map<std::string, std::string> byText;
    unsigned next = 0;
};

Names* NamesOf(PGconn* db);

int Events(PGEventId event, void* info, void*) {
    if (event == PGEVT_CONNRESET) {
        // A reset connection is a new session on the server: nothing prepared.
        if (Names* names = NamesOf(static_cast<PGEventConnReset*>(info)->conn))
            names->byText.clear();
    } else if (event == PGEVT_CONNDESTROY) {
        delete NamesOf(static_cast<PGEventConnDestroy*>(info)->conn);
    }
    return 1;
}

Names* NamesOf(PGconn* db) { return static_cast<Names*>(PQinstanceData(db, Events)); }

// Takes the null that ends each command's results in a pipeline; false when
// something else came.
bool EndOfCommand(PGconn* db) {
    PGresult* more = PQgetResult(db);
    if (!more) return true;
    PQclear(more);
    return false;
}

}  // namespace

void KeepPrepared(PGconn* db) {
    if (NamesOf(db) || !PQregisterEventProc(db, Events, "pelmic prepared statements", nullptr))
        return;
    Names* names = new Names;
    if (!PQsetInstanceData(db, Events, names)) delete names;
}

void ForgetPrepared(PGconn* db) {
    if (Names* names = NamesOf(db)) names->byText.clear();
}

bool PreparedSend::Send(PGconn* db, const char* sql, const Params& params) {
    Names* names = NamesOf(db);
    if (!names) return params.Send(db, sql);
    auto [at, fresh] = names->byText.try_emplace(sql);
    if (fresh) {
        at->second = "pelmic_" + std::to_string(names->next++);
        preparing_ = sql;
        if (PQsendPrepare(db, at->second.c_str(), sql, params.Count(), nullptr) != 1) {
            names->byText.erase(at);
            return false;
        }
    }
    return params.SendPrepared(db, at->second.c_str());
}

PGresult* PreparedSend::Collect(PGconn* db) {
    if (!preparing_.empty()) {
        PGresult* prepared = PQgetResult(db);
        if (!prepared || !EndOfCommand(db)) {
            PQclear(prepared);
            return nullptr;
        }
        if (PQresultStatus(prepared) == PGRES_COMMAND_OK) {
            PQclear(prepared);
        } else {
            // Not prepared after all (refused, or skipped after an earlier
            // failure): prepared again on the next use. The statement itself
            // was then skipped, and the preparation's result stands for it.
            if (Names* names = NamesOf(db)) names->byText.erase(preparing_);
            PGresult* skipped = PQgetResult(db);
            bool ended = skipped && EndOfCommand(db);
            PQclear(skipped);
            if (ended) return prepared;
            PQclear(prepared);
            return nullptr;
        }
    }
    PGresult* own = PQgetResult(db);
    if (own && !EndOfCommand(db)) {
        PQclear(own);
        return nullptr;
    }
    return own;
}

}  // namespace stores::pg
