// Database benchmark pieces: the languages and stores the generated rows use, setup checks,
// and a migrated database in a temporary folder of its own.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "db/database.h"

namespace kavrel::bench {

inline constexpr int kLanguageCount = 5;
inline constexpr const char* kLanguageCodes[kLanguageCount] = {"en", "de", "fr", "ja", "pt"};
inline constexpr const char* kStores[2] = {"Google Play", "App Store"};

// Ends the run when a setup step failed: figures over a half-built database mean nothing.
inline void check(bool ok, const char* what = "setup step") {
  if (!ok) {
    std::fprintf(stderr, "bench setup failed: %s\n", what);
    std::abort();
  }
}

// A fresh folder under KAVREL_BENCH_DIR (or /tmp).
std::filesystem::path make_temp_dir();

// A migrated database in a fresh folder, removed with its folder at the end. With
// `keep_when_asked`, KAVREL_BENCH_KEEP=1 leaves it behind (the path is printed).
struct TempDatabase {
  explicit TempDatabase(bool keep_when_asked = false);
  ~TempDatabase();
  TempDatabase(const TempDatabase&) = delete;
  TempDatabase& operator=(const TempDatabase&) = delete;

  std::filesystem::path file() const { return dir / db::kDatabaseFileName; }

  std::filesystem::path dir;
  std::optional<db::Database> db;

 private:
  bool keep_when_asked_;
};

}  // namespace kavrel::bench
