// The bytes of a file as they are (benchmarks read fixtures whole, outside the timed part).
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace kavrel::bench {

inline std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace kavrel::bench
