# How the build is made fast. A fresh clone's test run is mostly the sanitizer build, and CI
# machines are shared: the compiler spends about half of each file re-reading the same heavy
# headers (the standard library, fmt, nlohmann/json, GoogleTest, Boost.Beast), and the default
# linker spends seconds on every test program. Each switch can be turned off on its own.
#
#   KAVREL_FAST_LINKER  link with mold, else lld, when the compiler can use it (off, see below)
#   KAVREL_PCH          precompile the heavy headers once per kind of target
#
# No unity build: many files keep helpers of the same name in their anonymous namespaces
# (kTarget, kSystemPrompt, read_summary...), which clash once files are compiled together.
#
# Included before any target exists (the linker setting applies to targets made later);
# kavrel_speed_up_targets() at the end of the top CMakeLists.txt gives every target made by
# then its precompiled header.

# mold takes an archive member for any symbol it defines, wherever the archive is on the command
# line (the system linker only for symbols still undefined at that point): a static library must
# therefore link everything its members need (the shell's stand-in is apart from the other test
# doubles for that reason, tests/support/CMakeLists.txt).
option(KAVREL_FAST_LINKER "Link with mold or lld when installed" ON)
# Off: measured over 31 source files of the sanitizer build it cost 9.5 % more CPU than it saved
# (at -O0 with sanitizers code generation dominates, and only the heaviest files gain), and
# turning it on changes every compile command, so a build folder made without it is rebuilt from
# nothing instead of from the compiler cache. Not for the fuzz build: clang needs extra flags there to see std::expected
# (fuzz/CMakeLists.txt) that a shared precompiled header would not have.
option(KAVREL_PCH "Precompile the heavy headers" OFF)
if(KAVREL_FUZZ)
  set(KAVREL_PCH OFF)
endif()

if(KAVREL_FAST_LINKER)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=mold KAVREL_HAS_MOLD)
  if(KAVREL_HAS_MOLD)
    add_link_options(-fuse-ld=mold)
  else()
    check_linker_flag(CXX -fuse-ld=lld KAVREL_HAS_LLD)
    if(KAVREL_HAS_LLD)
      add_link_options(-fuse-ld=lld)
    endif()
  endif()
endif()

# The sanitizer build stays at -O0: -O1 made the tests run faster but a heavy file (nlohmann/json,
# fmt, std::expected) took 70% longer to compile, most of it code generation and variable tracking
# of the same instantiations in every file, which costs a fresh test run far more than it saves.

# The sanitizer build keeps line tables only (-g1, after the build type's -g): its reports and
# stack traces name files and lines all the same, and the compiler no longer writes the types
# and variables of every instantiation, about 8 % of a fresh build's CPU.
if(KAVREL_SANITIZE)
  add_compile_options(-g1)
endif()

set(KAVREL_PCH_DIR ${CMAKE_CURRENT_LIST_DIR}/pch)

# kavrel_pch_owner(name kind header... LINK libs...): a target of one empty file that builds a
# precompiled header the targets of its kind reuse. Its flags are theirs: the same options
# and, for the position-independent kind, -fPIC (a header compiled without it is refused).
function(kavrel_pch_owner name pic)
  cmake_parse_arguments(P "" "" "HEADERS;LINK" ${ARGN})
  set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  if(NOT EXISTS ${stub})
    file(WRITE ${stub} "// Builds the precompiled header only.\n")
  endif()
  add_library(${name} OBJECT ${stub})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ${pic})
  target_link_libraries(${name} PRIVATE ${P_LINK})
  target_precompile_headers(${name} PRIVATE ${P_HEADERS})
endfunction()

function(kavrel_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    kavrel_collect_targets(${sub} sub_targets)
    list(APPEND targets ${sub_targets})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(kavrel_speed_up_targets)
  kavrel_collect_targets(${PROJECT_SOURCE_DIR} all_targets)
  # mold 1.10 (Debian 12) writes packed relative relocations without the GLIBC_ABI_DT_RELR
  # version glibc asks for, and the library then fails to load. Packing them only shortens the
  # start of a run: the sanitizer build (tests) leaves them unpacked and keeps mold, any other
  # build keeps them and links that target with the system linker.
  if(KAVREL_FAST_LINKER AND KAVREL_HAS_MOLD)
    foreach(t IN LISTS all_targets)
      get_target_property(options ${t} LINK_OPTIONS)
      if(NOT options MATCHES "pack-relative-relocs")
        continue()
      endif()
      if(KAVREL_SANITIZE)
        list(FILTER options EXCLUDE REGEX "pack-relative-relocs")
        set_target_properties(${t} PROPERTIES LINK_OPTIONS "${options}")
      else()
        target_link_options(${t} PRIVATE -fuse-ld=bfd)
      endif()
    endforeach()
  endif()
  # The sanitizer build's test code (tests, their doubles and fakes, the benchmarks): two thirds
  # of its compile time, and a run starts ~1,600 test processes.
  # - No UndefinedBehaviorSanitizer in those files: its checks cost a third of each file's
  #   compile time and guard only test code. The program's own code keeps every check: the
  #   core and its modules are built with it, and they bind calls of their own functions
  #   inside themselves (-Bsymbolic-functions), so a test's uninstrumented copy of an inline
  #   function never replaces theirs. AddressSanitizer stays on everywhere.
  # - Test programs are not position independent: each start then applies no relocations of
  #   the program itself (a million in the largest), about a tenth of a test's start.
  if(KAVREL_SANITIZE)
    foreach(t IN LISTS all_targets)
      if(NOT t MATCHES "^(test_|bench_|kavrel_test|kavrel_bench_support$|kavrel_fake_world$)")
        continue()
      endif()
      get_target_property(type ${t} TYPE)
      if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE|OBJECT_LIBRARY)$")
        continue()
      endif()
      target_compile_options(${t} PRIVATE -fno-sanitize=undefined)
      if(type STREQUAL "EXECUTABLE" AND t MATCHES "^test_")
        target_link_options(${t} PRIVATE -no-pie)
      endif()
    endforeach()
  endif()
  if(NOT KAVREL_PCH)
    return()
  endif()
  set(core ${KAVREL_PCH_DIR}/core.h)
  set(testing ${KAVREL_PCH_DIR}/testing.h)
  set(beast ${KAVREL_PCH_DIR}/beast.h)

  # Three kinds: the program's own code (position independent: it ends up in shared
  # libraries), code that builds on GoogleTest (tests and their support), and the rest
  # (the test doubles, the benchmarks, the program's entry).
  kavrel_pch_owner(kavrel_pch_pic ON HEADERS ${core} LINK kavrel_deps)
  kavrel_pch_owner(kavrel_pch_plain OFF HEADERS ${core} LINK kavrel_deps)
  # GoogleTest's targets are imported in tests/support, which this folder does not see.
  if(KAVREL_TESTS OR KAVREL_BENCH)
    find_package(GTest QUIET)
  endif()
  if(TARGET GTest::gmock)
    kavrel_pch_owner(kavrel_pch_tests OFF HEADERS ${core} ${testing} LINK kavrel_deps GTest::gmock)
  endif()

  foreach(t IN LISTS all_targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(OBJECT_LIBRARY|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    # The build's own tools (optimised, not instrumented) and the stand-in of another version.
    if(t MATCHES "^kavrel_pch_" OR t STREQUAL "kavrel_pack_assets" OR t STREQUAL "kavrel_test_stale_module")
      continue()
    endif()
    get_target_property(srcs ${t} SOURCES)
    if(NOT srcs MATCHES "\\.cpp")
      continue()
    endif()
    get_target_property(pic ${t} POSITION_INDEPENDENT_CODE)
    if(type MATCHES "^(SHARED|MODULE)_LIBRARY$")
      set(pic ON)
    endif()
    # Only the Chrome DevTools client and its test use Boost.Beast: a header of their own.
    if(t STREQUAL "kavrel_scraper")
      target_precompile_headers(${t} PRIVATE ${core} ${beast})
    elseif(t STREQUAL "test_scraper_browser" AND TARGET kavrel_pch_tests)
      target_precompile_headers(${t} PRIVATE ${core} ${testing} ${beast})
    elseif(t MATCHES "^(test_|kavrel_test_support|kavrel_fake_world)" AND TARGET kavrel_pch_tests)
      target_precompile_headers(${t} REUSE_FROM kavrel_pch_tests)
    elseif(pic)
      target_precompile_headers(${t} REUSE_FROM kavrel_pch_pic)
    else()
      target_precompile_headers(${t} REUSE_FROM kavrel_pch_plain)
    endif()
  endforeach()
endfunction()
