// Memory that parsing takes, per byte of JSON text: the real replies we keep and the shapes
// that cost the most per byte. A counting allocator follows every block handed out while one
// text is parsed (the glibc size of each block, header included) and keeps the peak, the
// result included. The target: at most 8 times the text's size for what reads replies from
// other hosts (the compact document that record decoding reads, and parse_reply).
//
//   bench_json_memory            a table: text, bytes, and the peak per byte of each parser
//
// Build without sanitizers for the figures (a sanitizer's allocator has other block sizes).
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "json/json.h"
#include "json/record.h"
#include "scraper/app_store_search.h"
#include "support/read_file.h"

namespace {

std::size_t g_live = 0;
std::size_t g_peak = 0;
bool g_counting = false;

std::size_t block_size(void* p) { return malloc_usable_size(p) + sizeof(std::size_t); }

}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  if (g_counting) {
    g_live += block_size(p);
    g_peak = std::max(g_peak, g_live);
  }
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  if (p != nullptr && g_counting) g_live -= std::min(g_live, block_size(p));
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

namespace fs = std::filesystem;
using namespace kavrel;

using kavrel::bench::read_all;

struct Input {
  std::string name;
  std::string text;
};

std::string array_of(const std::string& item, std::size_t count) {
  std::string out = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ',';
    out += item;
  }
  out += ']';
  return out;
}

// Every JSON text among the real replies: the .json files, and the payloads inside the batch
// replies of Google Play (the string at [0][2] of the envelope line).
std::vector<Input> real_inputs() {
  std::vector<Input> out;
  const fs::path root = KAVREL_REAL_FIXTURES;
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    const std::string text = read_all(path);
    const std::string name =
        path.parent_path().filename().string() + "/" + path.filename().string().substr(0, 40);
    if (path.extension() == ".json") {
      if (json::parse(text)) out.push_back({name, text});
      continue;
    }
    if (path.parent_path().filename().string().find("batchexecute") == std::string::npos) continue;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (line.empty() || line.front() != '[') continue;
      auto envelope = json::parse(line);
      if (!envelope || !envelope->is_array() || envelope->empty()) continue;
      const auto& e = (*envelope)[0];
      if (e.is_array() && e.size() > 2 && e[2].is_string()) {
        out.push_back({name + " [0][2]", e[2].get<std::string>()});
        break;
      }
    }
  }
  return out;
}

std::vector<Input> dense_inputs() {
  const std::string deep = std::string(126, '[') + "0" + std::string(126, ']');  // 127 in all
  return {
      {"[0,0,...]", array_of("0", 500'000)},
      {"[[],[],...]", array_of("[]", 300'000)},
      {"[{},{},...]", array_of("{}", 300'000)},
      {"[\"\",\"\",...]", array_of("\"\"", 300'000)},
      {"[[0],[0],...]", array_of("[0]", 250'000)},
      {"[{\"a\":0},...]", array_of("{\"a\":0}", 150'000)},
      {"[\"\\n\",...]", array_of("\"\\n\"", 200'000)},
      {"[0.5,0.5,...]", array_of("0.5", 250'000)},
      {"[12345678901,...]", array_of("12345678901", 90'000)},
      {"127 levels deep, repeated", array_of(deep, 4'000)},
      {"one 1 MB string", "\"" + std::string(1'000'000, 'a') + "\""},
  };
}

// The peak bytes while `parse` runs on `text` and its result lives, per byte of text; negative
// when the parser refused the text.
template <class F>
double peak_per_byte(const std::string& text, F parse) {
  g_live = 0;
  g_peak = 0;
  g_counting = true;
  bool ok = false;
  {
    auto result = parse(text);
    ok = result.has_value();
  }
  g_counting = false;
  const double ratio = static_cast<double>(g_peak) / static_cast<double>(text.size());
  return ok ? ratio : -ratio;
}

void print_row(const Input& input) {
  const double positioned = peak_per_byte(
      input.text, [](const std::string& t) { return json::detail::parse_positioned(t); });
  const double reply =
      peak_per_byte(input.text, [](const std::string& t) { return json::parse_reply(t); });
  const double plain =
      peak_per_byte(input.text, [](const std::string& t) { return json::parse(t); });
  char reply_text[32];
  if (reply >= 0) {
    std::snprintf(reply_text, sizeof reply_text, "%8.2f", reply);
  } else {
    std::snprintf(reply_text, sizeof reply_text, "%5.2f ref", -reply);
  }
  std::printf("%-58s %9zu %10.2f %10s %10.2f\n", input.name.c_str(), input.text.size(), positioned,
              reply_text, plain);
}

}  // namespace

int main() {
  std::printf(
      "Peak memory while parsing, in bytes per byte of text (\"ref\": refused, with the\n"
      "peak up to the refusal). positioned = the compact document of record decoding;\n"
      "reply = parse_reply (replies of other hosts); parse = the nlohmann tree of\n"
      "parse() (texts of our own).\n\n");
  std::printf("%-58s %9s %10s %10s %10s\n", "text", "bytes", "positioned", "reply", "parse");
  const std::vector<Input> real = real_inputs();
  for (const auto& input : real) print_row(input);
  // The App Store search reads its replies straight into records (in one pass; through the
  // compact document only when that pass gives up, for the error): the peak of that whole path.
  std::printf("\n%-58s %9s %10s\n", "iTunes reply", "bytes", "records");
  for (const auto& input : real) {
    if (input.name.starts_with("itunes_search_lookup/")) {
      std::printf("%-58s %9zu %10.2f\n", input.name.c_str(), input.text.size(),
                  peak_per_byte(input.text, [](const std::string& t) {
                    return scraper::decode_itunes_response(t);
                  }));
    }
  }
  std::printf("\n");
  for (const auto& input : dense_inputs()) print_row(input);
  return 0;
}
