// The backend's SQLite store: one connection, one lock, explicit transactions.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;

namespace devserver {

using sqlValue = std::variant<std::nullptr_t, int64_t, std::string>;

struct sqlRow {
  std::vector<sqlValue> cols;
  int64_t integer(size_t i) const;   // 0 for NULL
  std::string text(size_t i) const;  // "" for NULL
  bool isNull(size_t i) const;
};

using sqlRows = std::vector<sqlRow>;

class sqliteStore;

// A transaction holding the store's lock. Statements run only through it, so no
// two request threads interleave their reads and writes. Rolled back on
// destruction unless committed.
class sqlTxn {
 public:
  sqlTxn(sqlTxn &&) noexcept;
  sqlTxn &operator=(sqlTxn &&) = delete;
  ~sqlTxn();

  // Empty when BEGIN succeeded; otherwise why it failed (the lock is then released).
  const std::string &error() const { return error_; }
  explicit operator bool() const { return error_.empty(); }

  std::expected<sqlRows, std::string> query(std::string_view sql, const std::vector<sqlValue> &binds = {});
  // Number of rows changed.
  std::expected<int64_t, std::string> exec(std::string_view sql, const std::vector<sqlValue> &binds = {});
  int64_t lastInsertId() const;
  std::expected<void, std::string> commit();

 private:
  friend class sqliteStore;
  sqlTxn(sqliteStore &store, bool write);
  sqliteStore *store_;
  std::unique_lock<std::mutex> lock_;
  bool open_ = false;
  std::string error_;
};

class sqliteStore {
 public:
  // Opens (creating when missing) the database file and applies the schema.
  static std::expected<std::unique_ptr<sqliteStore>, std::string> open(const std::filesystem::path &file);
  ~sqliteStore();
  sqliteStore(const sqliteStore &) = delete;
  sqliteStore &operator=(const sqliteStore &) = delete;

  // write=true takes SQLite's write lock at once (BEGIN IMMEDIATE), so a
  // read-then-write transaction cannot fail half-way on another process's lock.
  sqlTxn begin(bool write);

 private:
  friend class sqlTxn;
  sqliteStore() = default;
  sqlite3 *db_ = nullptr;
  std::mutex mu_;
};

}  // namespace devserver
