# kavrel_module(name [DEPS other...]) compiles src/<name>/*.cpp as the object library
# kavrel_<name> (an interface library while the folder has no sources yet). The objects end
# up in exactly one shared library (libkavrel_core.so, or a module that takes them, see the
# top CMakeLists.txt), so every global exists once in a process. Programs and tests link
# kavrel_core (or kavrel_window), never a kavrel_<name>: that would copy its objects.
#
# DEPS names the modules it builds on, for the reader and for their usage requirements;
# layers go bottom up, and a module only lists modules of its own layer or below.
set(KAVREL_ALL_MODULES "" CACHE INTERNAL "")
function(kavrel_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
  set(deps kavrel_deps)
  foreach(d IN LISTS M_DEPS)
    list(APPEND deps kavrel_${d})
  endforeach()
  if(srcs)
    add_library(kavrel_${name} OBJECT ${srcs})
    set_target_properties(kavrel_${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    target_link_libraries(kavrel_${name} PUBLIC ${deps})
  else()
    add_library(kavrel_${name} INTERFACE)
    target_link_libraries(kavrel_${name} INTERFACE ${deps})
  endif()
  set(KAVREL_ALL_MODULES ${KAVREL_ALL_MODULES} kavrel_${name} CACHE INTERNAL "")
endfunction()

# kavrel_take_sources(module out_var file...) removes the named files of src/<module>/ from
# kavrel_<module> and puts their full paths in out_var, for a target of their own.
function(kavrel_take_sources module out_var)
  get_target_property(srcs kavrel_${module} SOURCES)
  set(taken "")
  foreach(f IN LISTS ARGN)
    set(path ${PROJECT_SOURCE_DIR}/src/${module}/${f})
    list(REMOVE_ITEM srcs ${path})
    list(APPEND taken ${path})
  endforeach()
  set_property(TARGET kavrel_${module} PROPERTY SOURCES ${srcs})
  set(${out_var} ${taken} PARENT_SCOPE)
endfunction()

# kavrel_loadable(target kind sources... LINK libs...) makes one of the program's own shared
# libraries: built next to the executable, found by it and by each other through $ORIGIN,
# with every symbol resolved when it is linked (a call into a library it doesn't name fails
# the build, not a run).
function(kavrel_loadable target kind)
  cmake_parse_arguments(L "" "" "SOURCES;LINK" ${ARGN})
  add_library(${target} ${kind} ${L_SOURCES})
  target_link_libraries(${target} PRIVATE ${L_LINK})
  set_target_properties(${target} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}
    INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)
  # A library's calls of its own functions are bound when it is linked: without this each
  # first call looked its name up through every library of the process, which cost a
  # command-line run more than loading the libraries (data still exists once per process).
  target_link_options(${target} PRIVATE -Wl,--as-needed -Wl,-Bsymbolic-functions)
  # Clang's sanitizer runtimes (the fuzz build) live in the executable only.
  if(NOT KAVREL_FUZZ)
    target_link_options(${target} PRIVATE -Wl,-z,defs)
  endif()
endfunction()
