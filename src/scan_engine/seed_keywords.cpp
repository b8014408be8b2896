// Step 1: the seed keywords of every language, the user's own or brainstormed by the AI.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <expected>

#include "ai/ai.h"
#include "db/database.h"
#include "logging/log.h"
#include "scan_engine/progress.h"
#include "scan_engine/steps.h"

namespace kavrel::scan_engine {

// The linear search keeps first-set order: setting en, de, then en again leaves en first with its
// new pairs.
void SeedPairs::set(const std::string& language, std::vector<KeywordPair> pairs) {
  for (auto& [lang, existing] : entries_) {
    if (lang == language) {
      existing = std::move(pairs);
      return;
    }
  }
  entries_.emplace_back(language, std::move(pairs));
}

namespace {

// Uses each keyword as both the English and the translated half, since step 1 translates nothing.
std::vector<KeywordPair> same_pairs(const std::vector<std::string>& keywords) {
  std::vector<KeywordPair> pairs;
  pairs.reserve(keywords.size());
  for (const auto& k : keywords) pairs.emplace_back(k, k);
  return pairs;
}

// The listener hears the seeds before they are saved, and a failed save is only logged, so the
// scan goes on with the seeds in memory.
void report_seeds(Run& run, const std::vector<std::string>& seeds) {
  run.listener.on_seed_keywords(seeds);
  if (auto saved = run.db.save_seed_keywords(run.row_id(), seeds); !saved)
    LOG_WARN(kLogTarget, fmt::format("Failed to save seed keywords: {}", saved.error().message));
}

// Every seed pair's translated keyword, language by language, once (compared lowercased).
void build_seed_keywords(Run& run, std::vector<std::string> start) {
  // Reads seed_pairs, so it must run after they are set. Entries in start come first and the first
  // spelling wins: pairs Budget, money for en and budget, Geld for de give Budget, money, Geld.
  for (const auto& [language, pairs] : run.seed_pairs.entries())
    for (const auto& [english, translated] : pairs) start.push_back(translated);
  run.seed_keywords = dedupe_case_insensitive(start);
}

void custom_seeds(Run& run, const std::vector<std::string>& custom) {
  run.emit("keywords_ready", fmt::format("Using {} custom keywords", custom.size()),
           progress::kCustomKeywords);
  // The min keeps the end iterator inside a short list: 60 keywords leave the first 50, 8 leave
  // all 8.
  std::vector<std::string> kept(custom.begin(),
                                custom.begin() + std::min(custom.size(), kMaxCustomKeywords));
  for (const auto& language : run.request.languages) run.seed_pairs.set(language, same_pairs(kept));
  report_seeds(run, kept);
  // kept is passed as the start so that the seeds are filled even when the request lists no
  // language.
  build_seed_keywords(run, kept);
}

void brainstormed_seeds(Run& run) {
  const auto& languages = run.request.languages;
  run.emit("brainstorming",
           fmt::format("Brainstorming keywords for {} languages...", languages.size()),
           progress::kBrainstorming);

  // One language after another; the outcomes are reported once all have answered.
  ai::ChatOptions chat;
  chat.sleeper = &run.sleeper;
  std::vector<std::expected<std::vector<std::string>, std::string>> outcomes;
  outcomes.reserve(languages.size());
  for (const auto& language : languages) {
    auto keywords =
        ai::brainstorm_keywords(run.request.idea, language, run.request.ai_config, &run.db, chat);
    if (keywords && keywords->size() > run.request.max_keywords)
      keywords->resize(run.request.max_keywords);
    // Failures are stored too, so outcomes[i] belongs to languages[i] in the loop below.
    outcomes.push_back(std::move(keywords));
  }

  std::vector<std::string> gathered;
  for (std::size_t i = 0; i < languages.size(); ++i) {
    // Languages not reached before a cancel get no pairs, but what was gathered so far is still
    // reported and saved.
    if (run.cancelled()) break;
    const std::string& language = languages[i];
    const auto& outcome = outcomes[i];
    if (!outcome) {
      // A failed language is tallied and left without an entry in seed_pairs; the others carry on.
      const std::string name = ai::lang_code_to_name(language);
      run.failures.brainstorms.push_back(name);
      run.failures.last_brainstorm_error = outcome.error();
      run.emit("error", fmt::format("Brainstorm for {} failed: {}", name, outcome.error()),
               progress::kLanguageSeeds);
      continue;
    }
    run.emit(
        "keywords_ready",
        fmt::format("[{}] {} keywords: {}", language, outcome->size(), fmt::join(*outcome, ", ")),
        progress::kLanguageSeeds);
    gathered.insert(gathered.end(), outcome->begin(), outcome->end());
    run.seed_pairs.set(language, same_pairs(*outcome));
  }
  report_seeds(run, gathered);
  // Starts empty because every gathered keyword is already in seed_pairs.
  build_seed_keywords(run, {});
}

}  // namespace

void step1_seed_keywords(Run& run) {
  run.emit("step1", "Step 1/5: Generating seed keywords...", progress::kStep1);
  // Tests whether a list was given, not whether it has entries: an empty custom list still takes
  // the custom path and brainstorms nothing.
  if (run.request.custom_keywords) {
    custom_seeds(run, *run.request.custom_keywords);
  } else {
    brainstormed_seeds(run);
  }
}

}  // namespace kavrel::scan_engine
