// Records of the scans table: one line of the scan history, a short scan line, and the
// inputs of one scan.
#pragma once

#include <cstdint>
#include <string>

#include "json/json.h"

namespace kavrel::db {

struct ScanSummary {
  std::uint64_t id = 0;
  std::string timestamp;
  std::string app_idea;
  std::string chosen_languages;    // comma-joined, as stored
  std::uint32_t result_count = 0;  // distinct (translated keyword, language) pairs
  std::uint32_t error_count = 0;
  std::string status;
  // Ended by a stop request (the user's Stop, an interrupt). The status stays what a stopped
  // scan keeps: "done" with results, "error" without.
  bool stopped = false;

  bool operator==(const ScanSummary&) const = default;
};

struct ScanBrief {
  std::uint64_t id = 0;
  std::string timestamp;
  std::string app_idea;

  bool operator==(const ScanBrief&) const = default;
};

struct ScanMeta {
  std::string app_idea;
  std::string chosen_languages;  // comma-joined, as stored
  std::string seed_keywords;     // comma-joined; empty when never stored

  bool operator==(const ScanMeta&) const = default;
};

// Field-ordered JSON objects with the field names as keys.
json::OrderedJson to_json(const ScanSummary& scan);
json::OrderedJson to_json(const ScanBrief& scan);
// The command surface's form: "appIdea", "chosenLanguages", "seedKeywords".
json::OrderedJson to_json(const ScanMeta& meta);

}  // namespace kavrel::db
