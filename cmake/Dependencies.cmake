# Every outside library, found once; modules link the ones they use through kavrel_deps.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(Boost 1.74 REQUIRED)

pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(SIMDJSON REQUIRED IMPORTED_TARGET simdjson)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(OATH REQUIRED IMPORTED_TARGET liboath)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec)
pkg_check_modules(SECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(APPINDICATOR REQUIRED IMPORTED_TARGET ayatana-appindicator3-0.1)
pkg_check_modules(NOTIFY REQUIRED IMPORTED_TARGET libnotify)

add_library(kavrel_deps INTERFACE)
target_include_directories(kavrel_deps INTERFACE ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(kavrel_deps INTERFACE
  Threads::Threads fmt::fmt Boost::headers
  PkgConfig::SQLITE3 PkgConfig::RE2 PkgConfig::SIMDJSON PkgConfig::ICU PkgConfig::OATH PkgConfig::BROTLI
  PkgConfig::GLIB PkgConfig::FONTCONFIG)
# libcurl and libsecret are linked by their modules only (see the top CMakeLists.txt).

# The desktop libraries of the window application only (see kavrel_window in the top
# CMakeLists.txt): command-line runs must not load them.
add_library(kavrel_desktop_deps INTERFACE)
target_link_libraries(kavrel_desktop_deps INTERFACE
  PkgConfig::GTK PkgConfig::WEBKIT PkgConfig::APPINDICATOR PkgConfig::NOTIFY)
