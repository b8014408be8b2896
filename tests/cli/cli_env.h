// A temporary HOME for runs of the built kavrel executable, with its data folder and a
// quiet, colourless environment.
#pragma once

#include <filesystem>
#include <functional>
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
  // Settings with access control off and `path` as the browser to start.
  void use_browser(const std::string& path) const;
  // A stand-in browser that only leaves browser_marker() behind when it is started.
  void use_marking_browser() const;
  std::filesystem::path browser_marker() const { return home() / "browser-started"; }

  // Runs kavrel with `args`; `extra_env` adds to or replaces the base environment.
  ProcessResult run(const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& extra_env = {},
                    bool closed_stdout = false) const;
  // The same, calling `on_stderr` whenever the child's standard error grows (see
  // ProcessOptions).
  ProcessResult run_watching(const std::vector<std::string>& args,
                             const std::map<std::string, std::string>& extra_env,
                             std::function<void(int pid, const std::string& err)> on_stderr) const;

 private:
  ProcessResult run_with(const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& extra_env, bool closed_stdout,
                         std::function<void(int, const std::string&)> on_stderr) const;

  TempDir home_;
};

}  // namespace kavrel::test
