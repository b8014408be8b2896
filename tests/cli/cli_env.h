// A temporary HOME for runs of the built kavrel executable, with its data folder and a
// quiet, colourless environment.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace kavrel::test {

class CliEnv {
 public:
  CliEnv();

  const std::filesystem::path& home() const { return home_.path(); }
  // <home>/Library/Application Support/com.kavrel.app
  std::filesystem::path data_dir() const;

  // Writes settings.json with the given JSON text.
  void write_settings(const std::string& json_text) const;
  // Settings with client access control switched off.
  void disable_auth() const { write_settings(R"({"cliAuthEnabled": false})"); }

  // Runs kavrel with `args`; `extra_env` adds to or replaces the base environment.
  ProcessResult run(const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& extra_env = {},
                    bool closed_stdout = false) const;

 private:
  TempDir home_;
};

}  // namespace kavrel::test
