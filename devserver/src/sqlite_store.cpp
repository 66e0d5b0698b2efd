#include "sqlite_store.h"

#include <sqlite3.h>

#include <fmt/format.h>

namespace devserver {

namespace {

// Every table of the backend. Times are local "YYYY-MM-DD HH:MM:SS" texts
// (what the page shows) except token lifetimes, which are Unix seconds.
constexpr const char *kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta (
  name  TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS users (
  id                INTEGER PRIMARY KEY,
  username          TEXT NOT NULL UNIQUE,
  password_hash     TEXT NOT NULL,            -- argon2id, encoded form
  is_admin          INTEGER NOT NULL DEFAULT 0,
  invite_code       TEXT NOT NULL UNIQUE,
  inviter_id        INTEGER REFERENCES users(id),
  bound_at          TEXT,
  created_at        TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS tokens (
  token_hash  TEXT PRIMARY KEY,               -- SHA-256 of the bearer token, hex; the token itself is never stored
  user_id     INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  created_at  INTEGER NOT NULL,
  expires_at  INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS tokens_by_user ON tokens(user_id);
CREATE TABLE IF NOT EXISTS login_records (
  id              INTEGER PRIMARY KEY,
  user_id         INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  at              TEXT NOT NULL,
  client_version  TEXT NOT NULL DEFAULT '',
  client_name     TEXT NOT NULL DEFAULT '',
  machine_guid    TEXT NOT NULL DEFAULT '',
  remote_addr     TEXT NOT NULL DEFAULT ''
);
CREATE INDEX IF NOT EXISTS login_records_by_user ON login_records(user_id);
CREATE INDEX IF NOT EXISTS login_records_by_guid ON login_records(machine_guid);
CREATE TABLE IF NOT EXISTS user_prefs (
  user_id  INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name     TEXT NOT NULL,
  value    TEXT NOT NULL,
  PRIMARY KEY (user_id, name)
);
CREATE TABLE IF NOT EXISTS points_ledger (
  id             INTEGER PRIMARY KEY,
  user_id        INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  type           TEXT NOT NULL,
  points         INTEGER NOT NULL,
  balance_after  INTEGER NOT NULL,
  remark         TEXT NOT NULL DEFAULT '',
  created_at     TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS points_ledger_by_user ON points_ledger(user_id, id);
CREATE TABLE IF NOT EXISTS checkins (
  user_id  INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  day      TEXT NOT NULL,                     -- local "YYYY-MM-DD"
  points   INTEGER NOT NULL,
  at       TEXT NOT NULL,
  PRIMARY KEY (user_id, day)
);
CREATE TABLE IF NOT EXISTS tool_uses (
  id        INTEGER PRIMARY KEY,
  user_id   INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  tool_key  TEXT NOT NULL,
  day       TEXT NOT NULL,
  at        TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS tool_uses_by_user_day ON tool_uses(user_id, day);
CREATE TABLE IF NOT EXISTS recharge_orders (
  order_no    TEXT PRIMARY KEY,
  user_id     INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  amount_fen  INTEGER NOT NULL,
  points      INTEGER NOT NULL,
  channel     TEXT NOT NULL,
  paid        INTEGER NOT NULL DEFAULT 0,
  created_at  TEXT NOT NULL,
  paid_at     TEXT
);
CREATE TABLE IF NOT EXISTS redemptions (
  id        INTEGER PRIMARY KEY,
  user_id   INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  item_key  TEXT NOT NULL,
  qty       INTEGER NOT NULL,
  day       TEXT NOT NULL,
  at        TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS redemptions_by_user_day ON redemptions(user_id, day);
CREATE TABLE IF NOT EXISTS invitee_status (      -- what the platform reports of an invited account
  user_id    INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  is_signed  INTEGER NOT NULL DEFAULT 0,
  zone_count INTEGER NOT NULL DEFAULT 0,
  rewarded   INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS tool_votes (
  user_id   INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  tool_key  TEXT NOT NULL,
  vote      INTEGER NOT NULL,                    -- 1 good, 2 needs improvement
  at        TEXT NOT NULL,
  PRIMARY KEY (user_id, tool_key)
);
CREATE TABLE IF NOT EXISTS suggestions (
  id          INTEGER PRIMARY KEY,
  user_id     INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  tool_key    TEXT NOT NULL,
  tool_name   TEXT NOT NULL,
  qq          TEXT NOT NULL,
  content     TEXT NOT NULL,
  created_at  TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS online_time (
  user_id         INTEGER PRIMARY KEY REFERENCES users(id) ON DELETE CASCADE,
  last_beat       INTEGER NOT NULL,
  online_seconds  INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS push_notices (
  id          INTEGER PRIMARY KEY AUTOINCREMENT,
  content     TEXT NOT NULL,
  url         TEXT NOT NULL DEFAULT '',
  created_at  TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS tool_quotas (     -- remaining uses of metered tools, once they differ from the start quota
  user_id    INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  tool_key   TEXT NOT NULL,
  remaining  INTEGER NOT NULL,
  PRIMARY KEY (user_id, tool_key)
);
)sql";

std::string lastError(sqlite3 *db) { return sqlite3_errmsg(db); }

struct stmtHandle {
  sqlite3_stmt *s = nullptr;
  ~stmtHandle() { sqlite3_finalize(s); }
};

std::expected<void, std::string> prepareAndBind(sqlite3 *db, std::string_view sql,
                                                const std::vector<sqlValue> &binds, stmtHandle &h) {
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &h.s, nullptr) != SQLITE_OK)
    return std::unexpected(fmt::format("prepare: {}", lastError(db)));
  for (size_t i = 0; i < binds.size(); ++i) {
    int idx = static_cast<int>(i + 1);
    int rc = std::visit(
        [&](const auto &v) -> int {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::nullptr_t>)
            return sqlite3_bind_null(h.s, idx);
          else if constexpr (std::is_same_v<T, int64_t>)
            return sqlite3_bind_int64(h.s, idx, v);
          else
            return sqlite3_bind_text(h.s, idx, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        },
        binds[i]);
    if (rc != SQLITE_OK) return std::unexpected(fmt::format("bind: {}", lastError(db)));
  }
  return {};
}

std::expected<void, std::string> execPlain(sqlite3 *db, const char *sql) {
  char *err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : lastError(db);
    sqlite3_free(err);
    return std::unexpected(msg);
  }
  return {};
}

}  // namespace

int64_t sqlRow::integer(size_t i) const {
  if (i >= cols.size()) return 0;
  if (auto p = std::get_if<int64_t>(&cols[i])) return *p;
  if (auto p = std::get_if<std::string>(&cols[i])) return std::strtoll(p->c_str(), nullptr, 10);
  return 0;
}

std::string sqlRow::text(size_t i) const {
  if (i >= cols.size()) return {};
  if (auto p = std::get_if<std::string>(&cols[i])) return *p;
  if (auto p = std::get_if<int64_t>(&cols[i])) return std::to_string(*p);
  return {};
}

bool sqlRow::isNull(size_t i) const {
  return i >= cols.size() || std::holds_alternative<std::nullptr_t>(cols[i]);
}

std::expected<std::unique_ptr<sqliteStore>, std::string> sqliteStore::open(const std::filesystem::path &file) {
  std::unique_ptr<sqliteStore> store(new sqliteStore());
  int rc = sqlite3_open_v2(file.c_str(), &store->db_,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = store->db_ ? lastError(store->db_) : sqlite3_errstr(rc);
    return std::unexpected(fmt::format("cannot open {}: {}", file.string(), msg));
  }
  // add-user may write from another process while the server runs.
  sqlite3_busy_timeout(store->db_, 5000);
  for (const char *pragma : {"PRAGMA journal_mode=WAL;", "PRAGMA foreign_keys=ON;", "PRAGMA synchronous=NORMAL;"}) {
    if (auto r = execPlain(store->db_, pragma); !r)
      return std::unexpected(fmt::format("cannot set up {}: {}", file.string(), r.error()));
  }
  if (auto r = execPlain(store->db_, kSchema); !r)
    return std::unexpected(fmt::format("cannot create the tables in {}: {}", file.string(), r.error()));
  return store;
}

sqliteStore::~sqliteStore() { sqlite3_close_v2(db_); }

sqlTxn sqliteStore::begin(bool write) { return sqlTxn(*this, write); }

sqlTxn::sqlTxn(sqliteStore &store, bool write) : store_(&store), lock_(store.mu_) {
  if (auto r = execPlain(store_->db_, write ? "BEGIN IMMEDIATE;" : "BEGIN;"); !r) {
    error_ = r.error();
    lock_.unlock();
    return;
  }
  open_ = true;
}

sqlTxn::sqlTxn(sqlTxn &&o) noexcept
    : store_(o.store_), lock_(std::move(o.lock_)), open_(o.open_), error_(std::move(o.error_)) {
  o.open_ = false;
}

sqlTxn::~sqlTxn() {
  if (open_) execPlain(store_->db_, "ROLLBACK;");
}

std::expected<sqlRows, std::string> sqlTxn::query(std::string_view sql, const std::vector<sqlValue> &binds) {
  if (!open_) return std::unexpected(error_.empty() ? std::string("transaction closed") : error_);
  sqlite3 *db = store_->db_;
  stmtHandle h;
  if (auto r = prepareAndBind(db, sql, binds, h); !r) return std::unexpected(r.error());
  sqlRows rows;
  for (;;) {
    int rc = sqlite3_step(h.s);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return std::unexpected(fmt::format("step: {}", lastError(db)));
    sqlRow row;
    int n = sqlite3_column_count(h.s);
    row.cols.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      switch (sqlite3_column_type(h.s, i)) {
        case SQLITE_NULL: row.cols.emplace_back(nullptr); break;
        case SQLITE_INTEGER: row.cols.emplace_back(static_cast<int64_t>(sqlite3_column_int64(h.s, i))); break;
        default: {
          auto p = reinterpret_cast<const char *>(sqlite3_column_text(h.s, i));
          row.cols.emplace_back(std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(h.s, i))));
        }
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::expected<int64_t, std::string> sqlTxn::exec(std::string_view sql, const std::vector<sqlValue> &binds) {
  auto r = query(sql, binds);
  if (!r) return std::unexpected(r.error());
  return static_cast<int64_t>(sqlite3_changes(store_->db_));
}

int64_t sqlTxn::lastInsertId() const { return static_cast<int64_t>(sqlite3_last_insert_rowid(store_->db_)); }

std::expected<void, std::string> sqlTxn::commit() {
  if (!open_) return std::unexpected(error_.empty() ? std::string("transaction closed") : error_);
  auto r = execPlain(store_->db_, "COMMIT;");
  open_ = false;
  if (!r) {
    execPlain(store_->db_, "ROLLBACK;");
    return std::unexpected(r.error());
  }
  lock_.unlock();
  return {};
}

}  // namespace devserver
