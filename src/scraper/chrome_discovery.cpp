#include "scraper/chrome_discovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "json/json.h"
#include "platform/process.h"
#include "platform/system.h"
#include "text/text.h"

namespace kavrel::scraper {

namespace fs = std::filesystem;

const ChromeSearch& default_chrome_search() {
  static const ChromeSearch search{
      {
          "/usr/bin/google-chrome-stable",
          "/usr/bin/google-chrome",
          "/opt/google/chrome/chrome",
          "/usr/bin/chromium",
          "/usr/bin/chromium-browser",
          "/snap/bin/chromium",
          "/usr/bin/brave-browser",
          "/opt/brave.com/brave/brave",
      },
      {"google-chrome", "chromium"},
  };
  return search;
}

std::optional<std::string> detect_chrome() { return detect_chrome(default_chrome_search()); }

std::optional<std::string> detect_chrome(const ChromeSearch& search) {
  for (const auto& location : search.install_locations) {
    std::error_code ec;
    // A path we cannot examine counts as absent.
    if (fs::exists(fs::symlink_status(location, ec)) && !ec) return location.string();
  }
  for (const auto& name : search.path_names) {
    if (auto found = platform::which(name)) {
      std::string path = text::from_utf8_lossy(found->string());
      std::string_view trimmed = text::trim(path);
      if (!trimmed.empty()) return std::string(trimmed);
    }
  }
  return std::nullopt;
}

bool is_macos_arm64() { return platform::is_macos_arm64(); }

std::uint16_t find_free_port() {
  constexpr std::uint16_t fallback = 9222;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fallback;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = 0;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::uint16_t port = fallback;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::listen(fd, 1) == 0) {
    sockaddr_in bound{};
    socklen_t size = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size) == 0)
      port = ntohs(bound.sin_port);
  }
  ::close(fd);
  return port;
}

namespace {

std::optional<std::string> utf8_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !text::is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// Sets profile.<member> to `wanted` unless it already is exactly that; leaves the file
// alone when it is not a readable JSON object with a "profile" member.
void repair_profile_member(const fs::path& file, const char* member,
                           const json::OrderedJson& wanted) {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return;
  std::string text;
  {
    std::ifstream in(file, std::ios::binary);
    if (!in) return;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (!in && !in.eof()) return;
    text = buffer.str();
  }
  if (!text::is_valid_utf8(text)) return;
  auto document = json::parse_ordered(text);
  if (!document || !document->is_object()) return;
  auto profile = document->find("profile");
  if (profile == document->end()) return;
  if (profile->is_object()) {
    auto current = profile->find(member);
    if (current != profile->end() && current->type() == wanted.type() && *current == wanted) return;
    (*profile)[member] = wanted;
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << json::to_compact(*document);
}

}  // namespace

fs::path chrome_profile_dir() {
  fs::path home = ".";
  if (auto h = utf8_env("HOME")) {
    home = *h;
  } else if (auto p = utf8_env("USERPROFILE")) {
    home = *p;
  }
  fs::path dir = home / ".kavrel" / "chrome-profile";
  std::error_code ec;
  fs::create_directories(dir, ec);
  return dir;
}

void cleanup_profile(const fs::path& profile_dir) {
  for (fs::path file :
       {profile_dir / "SingletonLock", profile_dir / "SingletonSocket",
        profile_dir / "SingletonCookie", profile_dir / "Default" / "Current Session",
        profile_dir / "Default" / "Current Tabs"}) {
    std::error_code ec;
    fs::remove(file, ec);
  }
  repair_profile_member(profile_dir / "Default" / "Preferences", "exit_type", "Normal");
  repair_profile_member(profile_dir / "Local State", "exited_cleanly", true);
}

}  // namespace kavrel::scraper
