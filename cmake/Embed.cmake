# Files built into the program: pages, scripts. Each becomes a std::string_view constant in a
# generated header, so the file stays a plain .js/.html file that editors and linters read.
#
#   kavrel_embed(kavrel_app app/pages.h NAMESPACE kavrel::app::pages
#                FILES kIndexHtml=src/app/pages/index.html kAppJs=src/app/pages/app.js)
#   #include "kavrel/app/pages.h"   ->   kavrel::app::pages::kAppJs
#
# The header is regenerated when a file changes. This file also runs as a script
# (cmake -P) to write one header.

if(CMAKE_SCRIPT_MODE_FILE)
  # -DOUT=<header> -DNAMESPACE=<ns> -DENTRIES=<name>=<path>|<name>=<path>...
  string(REPLACE "|" ";" entries "${ENTRIES}")
  set(text "// Generated from the files named below at build time; edit those, not this.\n")
  string(APPEND text "#pragma once\n\n#include <string_view>\n\nnamespace ${NAMESPACE} {\n")
  foreach(entry IN LISTS entries)
    string(REGEX MATCH "^([A-Za-z_][A-Za-z0-9_]*)=(.*)$" matched "${entry}")
    if(NOT matched)
      message(FATAL_ERROR "kavrel_embed: bad entry '${entry}'")
    endif()
    set(name "${CMAKE_MATCH_1}")
    set(path "${CMAKE_MATCH_2}")
    file(READ "${path}" hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    get_filename_component(file_name "${path}" NAME)
    string(APPEND text "\n// ${file_name}\n")
    string(APPEND text "inline constexpr char ${name}Bytes[] = {\n    ${bytes}'\\0'};\n")
    string(APPEND text "inline constexpr std::string_view ${name}{${name}Bytes, ${size}};\n")
  endforeach()
  string(APPEND text "\n}  // namespace ${NAMESPACE}\n")
  file(WRITE "${OUT}.tmp" "${text}")
  file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUT}.tmp")
  return()
endif()

set(KAVREL_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})
set(KAVREL_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)

# kavrel_embed(target header NAMESPACE ns FILES name=path...): paths relative to the source
# root; the header lands in <build>/generated/kavrel/<header>.
function(kavrel_embed target header)
  cmake_parse_arguments(E "" "NAMESPACE" "FILES" ${ARGN})
  set(out ${KAVREL_GENERATED_DIR}/kavrel/${header})
  set(entries "")
  set(depends "")
  foreach(entry IN LISTS E_FILES)
    string(REGEX MATCH "^([A-Za-z_][A-Za-z0-9_]*)=(.*)$" matched "${entry}")
    if(NOT matched)
      message(FATAL_ERROR "kavrel_embed: bad entry '${entry}'")
    endif()
    set(path ${PROJECT_SOURCE_DIR}/${CMAKE_MATCH_2})
    list(APPEND entries "${CMAKE_MATCH_1}=${path}")
    list(APPEND depends ${path})
  endforeach()
  list(JOIN entries "|" joined)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DNAMESPACE=${E_NAMESPACE} "-DENTRIES=${joined}"
            -P ${KAVREL_EMBED_SCRIPT}
    DEPENDS ${depends} ${KAVREL_EMBED_SCRIPT}
    COMMENT "Embedding ${header}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  target_include_directories(${target} PRIVATE ${KAVREL_GENERATED_DIR})
endfunction()
