// Keyword scores from a store search's top apps: opportunity (0..1), difficulty (0..100) and
// the word filter the opportunity score uses.
//
// Pure functions: no files, no requests, no state; safe from any thread. Text rules:
// lowercasing is the full Unicode mapping, words are the runs of text between White_Space
// characters (punctuation stays inside a word), "contains" is a byte-exact substring test
// on UTF-8, and every text contains the empty text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"

namespace kavrel::scoring {

// The 19 words that carry no meaning for a store search, compared with lowercased words.
inline constexpr std::string_view kStopWords[] = {
    "a",   "an",  "or",  "to",  "in",  "on",   "of",   "by",   "my",   "the",
    "for", "and", "app", "pro", "top", "with", "your", "free", "best",
};

// True for the characters a keyword is read by instead of by words: CJK ideographs
// (U+4E00-9FFF, U+3400-4DBF), kana (U+3040-30FF), Hangul (U+AC00-D7AF, U+1100-11FF) and
// Thai (U+0E00-0E7F).
bool is_cjk_char(char32_t ch);

// The words of an already lowercased keyword, in order, without the stop words; a repeated
// word is kept each time. It does not lowercase. The views point into `lowercased_keyword`.
std::vector<std::string_view> significant_words(std::string_view lowercased_keyword);

// Whether keyword word `w` and title word `x` count as the same word: equal bytes, or a
// shared start of more than 3 characters, or of exactly 3 when the shorter word has at most
// 5 bytes; never when the shorter word has fewer than 3 bytes.
bool words_match(std::string_view w, std::string_view x);

// How open the keyword is, from 0 to 1: high when few top apps aim at it (titles holding
// the keyword or its words), and when the keyword is long. 1.0 without titles; 0.5 when the
// keyword has no significant word (and is not CJK).
double calculate_opportunity(std::string_view keyword, const std::vector<std::string>& titles);

// How hard the keyword is to rank for, from 0 to 100: the share of titles holding it, the
// apps' rating counts, big apps (more than 100,000 ratings), their ratings and how few
// developers share the list. 0.0 without titles.
double calculate_difficulty(std::string_view keyword, const std::vector<std::string>& titles,
                            const std::vector<store::AppMetadata>& metadata);

}  // namespace kavrel::scoring
