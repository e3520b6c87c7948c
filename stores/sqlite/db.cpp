/*
 * Runs SQL through statements that a Connection keeps or a Statement owns. Binding and stepping
 * share one result code, so a failed bind stops the later ones and Step returns its code; callers
 * can chain binds and check once. A Connection must outlive its Statements, as its destructor
 * finalizes the kept ones.
 */
#include "stores/sqlite/db.h"

namespace stores::sqlite {

Connection::~Connection() {
    // Finalized first, because sqlite3_close refuses to close a connection that still has
    // statements.
    for (auto& [sql, stmt] : prepared_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
}

int Connection::Open(const std::string& path, int flags) {
    return sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
}

int Connection::Prepared(const char* sql, sqlite3_stmt*& stmt) {
    auto it = prepared_.find(sql);
    if (it != prepared_.end()) return stmt = it->second, SQLITE_OK;
    int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    // Only a success is kept, so a failed preparation is tried again at the next call.
    if (rc == SQLITE_OK) prepared_.emplace(sql, stmt);
    return rc;
}

std::string Connection::Reason(int rc) const {
    return db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
}

Statement::~Statement() {
    if (!stmt_ || lent_) return;
    if (own_) {
        sqlite3_finalize(stmt_);
        return;
    }
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

Statement& Statement::Bind(const std::string& text) {
    if (Ready())
        rc_ = sqlite3_bind_text(stmt_, ++index_, text.data(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::BindBlob(const std::string& bytes) {
    if (Ready())
        rc_ = sqlite3_bind_blob(stmt_, ++index_, bytes.data(), static_cast<int>(bytes.size()),
                                SQLITE_TRANSIENT);
    return *this;
}

int Statement::Step() {
    // A row lets the next call go on; after SQLITE_DONE the code is returned again without
    // restarting the statement.
    if (rc_ != SQLITE_OK && rc_ != SQLITE_ROW) return rc_;
    if (!stmt_) return rc_ = SQLITE_MISUSE;
    rc_ = sqlite3_step(stmt_);
    return rc_;
}

std::string Statement::Text(int column) const {
    const unsigned char* p = stmt_ ? sqlite3_column_text(stmt_, column) : nullptr;
    return p ? reinterpret_cast<const char*>(p) : "";
}

std::string Statement::Blob(int column) const {
    const void* p = stmt_ ? sqlite3_column_blob(stmt_, column) : nullptr;
    int size = p ? sqlite3_column_bytes(stmt_, column) : 0;
    return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(size)) : "";
}

int Run(Connection& db, const char* sql) {
    // The temporary is destroyed at the end of this line, so the statement is already reset when
    // the caller goes on.
    int rc = Statement(db, sql).Step();
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

}  // namespace stores::sqlite
