// One pain point drawn from competitors' low-rated reviews, and its JSON form. The AI client
// reads the same shape from the model's reply; the scan stores it and the front end shows it.
#pragma once

#include <string>
#include <vector>

#include "json/json.h"
#include "json/record.h"

namespace kavrel::db {

// Field order is the key order of the record's JSON object.
struct ReviewInsight {
  std::string label;
  std::string description;
  std::string severity;  // the model is asked for "high", "medium" or "low"; not checked
  std::vector<std::string> keywords;
  std::vector<std::string> source_apps;

  bool operator==(const ReviewInsight&) const = default;
};

}  // namespace kavrel::db

// Reading: label, description, severity and keywords are required; a missing source_apps is
// an empty list (null is still a type error, like for every other list).
template <>
struct kavrel::json::Record<kavrel::db::ReviewInsight> {
  using T = kavrel::db::ReviewInsight;
  static constexpr std::string_view name = "ReviewInsight";
  static constexpr auto fields =
      std::make_tuple(field("label", &T::label), field("description", &T::description),
                      field("severity", &T::severity), field("keywords", &T::keywords),
                      field("source_apps", &T::source_apps).defaulted());
};

namespace kavrel::db {

// The record as a field-ordered object: "label", "description", "severity", "keywords",
// "source_apps".
json::OrderedJson review_insight_to_ordered_json(const ReviewInsight& insight);
// Compact JSON text of one insight, and of a list as an array ("[{...},{...}]"): the payload
// of "scan-review-insights" and the command results.
std::string review_insight_to_json(const ReviewInsight& insight);
std::string review_insights_to_json(const std::vector<ReviewInsight>& insights);

}  // namespace kavrel::db
