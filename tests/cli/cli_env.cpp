/*
 * Runs the built kavrel executable as a child process against a throwaway home folder. A test
 * first puts a settings file, and perhaps a fake browser script, under that folder. Both public
 * run calls then end in one private function that fixes the child's environment and picks between
 * a plain run and a watched one. Settings have to be written before the run that should see them.
 */
#include "cli_env.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "json/json.h"
#include "support/fixtures.h"

namespace kavrel::test {

CliEnv::CliEnv() : home_("kavrel-cli-home-") {}

std::filesystem::path CliEnv::data_dir() const {
  return home_.path() / "Library" / "Application Support" / "com.kavrel.app";
}

void CliEnv::write_settings(const std::string& json_text) const {
  write_file(data_dir() / "settings.json", json_text);
}

void CliEnv::use_browser(const std::string& path) const {
  json::Json settings = json::Json::object();
  settings["cliAuthEnabled"] = false;
  settings["chromePath"] = path;
  write_settings(json::to_compact(settings));
}

void CliEnv::use_marking_browser() const {
  const std::filesystem::path script = home() / "marking-browser";
  // A failed ASSERT returns from this function alone, so the calling test goes on. The single
  // quotes keep a marker path with spaces in one piece.
  ASSERT_TRUE(write_file(script, "#!/bin/sh\ntouch '" + browser_marker().string() + "'\nexit 1\n"));
  ::chmod(script.c_str(), 0755);
  use_browser(script.string());
}

ProcessResult CliEnv::run(const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& extra_env,
                          bool closed_stdout) const {
  return run_with(args, extra_env, closed_stdout, {});
}

ProcessResult CliEnv::run_watching(
    const std::vector<std::string>& args, const std::map<std::string, std::string>& extra_env,
    std::function<void(int pid, const std::string& err)> on_stderr) const {
  return run_with(args, extra_env, false, std::move(on_stderr));
}

ProcessResult CliEnv::run_with(const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& extra_env,
                               bool closed_stdout,
                               std::function<void(int, const std::string&)> on_stderr) const {
  ProcessOptions options;
  options.env["HOME"] = home_.str();
  options.env["PATH"] = "/usr/bin:/bin";
  options.env["NO_COLOR"] = "1";
  // Log events would mix with the lines under test on standard error.
  options.env["KAVREL_LOG"] = "off";
  // Copied when set, so an unset variable is not added as an empty one.
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TMPDIR"}) {
    if (const char* v = std::getenv(name)) options.env[name] = v;
  }
  // Applied last, so a caller's value wins: {"KAVREL_LOG", "warn"} replaces the "off" above.
  for (const auto& [k, v] : extra_env) options.env[k] = v;
  options.closed_stdout = closed_stdout;
  if (!on_stderr) return run_process(KAVREL_BINARY, args, options);

  // Reports each growth of standard error as it comes, so the test can act (send a signal)
  // at a given moment; the limit only guards against a hang.
  Subprocess child(KAVREL_BINARY, args, options);
  std::size_t seen = 0;
  child.read_until(
      [&](const std::string&, const std::string& err) {
        // The callback gets the whole text so far, not the new part: growth from 10 to 25 bytes
        // passes all 25.
        if (err.size() > seen) {
          seen = err.size();
          on_stderr(child.pid(), err);
        }
        return false;
      },
      std::chrono::seconds(600));
  return finish_process(child);
}

}  // namespace kavrel::test
