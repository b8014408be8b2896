# The web front end inside the window module.
#
# frontend/ is built with `npm run build` into <build>/frontend-dist, and every file of that
# folder is packed Brotli-compressed into generated C++ (cmake/pack_assets.cpp), which the
# window module compiles (app/embedded_assets.h). The npm packages must be installed first
# (`npm ci` in frontend/, which scripts/setup runs); the build itself needs no network.
#
# -DKAVREL_FRONTEND_PLACEHOLDER=ON packs the one-page placeholder of cmake/placeholder-dist
# instead (for builds that don't need the real pages, or machines without npm packages); so
# does a checkout that has no frontend/package.json yet.
option(KAVREL_FRONTEND_PLACEHOLDER "Embed a placeholder page instead of building frontend/" OFF)

pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
# A tool of the build, never part of the program. Brotli's best quality is slow: the tool is
# optimised and left out of the sanitizer build whatever the build type.
add_executable(kavrel_pack_assets ${PROJECT_SOURCE_DIR}/cmake/pack_assets.cpp)
target_link_libraries(kavrel_pack_assets PRIVATE PkgConfig::BROTLIENC)
target_compile_options(kavrel_pack_assets PRIVATE -O2 -fno-sanitize=all)
target_link_options(kavrel_pack_assets PRIVATE -fno-sanitize=all)

set(KAVREL_FRONTEND_DIR ${PROJECT_SOURCE_DIR}/frontend)
set(kavrel_assets_cpp ${KAVREL_GENERATED_DIR}/kavrel/app/embedded_assets.cpp)

if(NOT KAVREL_FRONTEND_PLACEHOLDER AND EXISTS ${KAVREL_FRONTEND_DIR}/package.json)
  if(NOT EXISTS ${KAVREL_FRONTEND_DIR}/node_modules)
    message(FATAL_ERROR
      "frontend/node_modules is missing: run `npm ci` in frontend/ (scripts/setup does it), "
      "or configure with -DKAVREL_FRONTEND_PLACEHOLDER=ON to embed a placeholder page.")
  endif()
  find_program(KAVREL_NPM npm REQUIRED)
  set(KAVREL_FRONTEND_DIST ${PROJECT_BINARY_DIR}/frontend-dist)
  file(GLOB_RECURSE frontend_inputs CONFIGURE_DEPENDS
    ${KAVREL_FRONTEND_DIR}/src/* ${KAVREL_FRONTEND_DIR}/public/*)
  file(GLOB frontend_configs CONFIGURE_DEPENDS
    ${KAVREL_FRONTEND_DIR}/index.html ${KAVREL_FRONTEND_DIR}/*.html
    ${KAVREL_FRONTEND_DIR}/package.json ${KAVREL_FRONTEND_DIR}/package-lock.json
    ${KAVREL_FRONTEND_DIR}/vite.config.* ${KAVREL_FRONTEND_DIR}/tsconfig*.json
    ${KAVREL_FRONTEND_DIR}/postcss.config.* ${KAVREL_FRONTEND_DIR}/tailwind.config.*)
  list(FILTER frontend_inputs EXCLUDE REGEX "\\.(test|spec)\\.[jt]sx?$")
  set(frontend_stamp ${PROJECT_BINARY_DIR}/frontend-dist.stamp)
  add_custom_command(
    OUTPUT ${frontend_stamp}
    COMMAND ${KAVREL_NPM} run --silent build -- --outDir ${KAVREL_FRONTEND_DIST} --emptyOutDir
    COMMAND ${CMAKE_COMMAND} -E touch ${frontend_stamp}
    WORKING_DIRECTORY ${KAVREL_FRONTEND_DIR}
    DEPENDS ${frontend_inputs} ${frontend_configs}
    COMMENT "Building the front end (npm run build)"
    VERBATIM)
  set(frontend_depends ${frontend_stamp})
else()
  if(NOT KAVREL_FRONTEND_PLACEHOLDER)
    message(STATUS "frontend/package.json not found: embedding the placeholder page")
  endif()
  set(KAVREL_FRONTEND_DIST ${PROJECT_SOURCE_DIR}/cmake/placeholder-dist)
  file(GLOB_RECURSE frontend_depends CONFIGURE_DEPENDS ${KAVREL_FRONTEND_DIST}/*)
endif()

add_custom_command(
  OUTPUT ${kavrel_assets_cpp}
  COMMAND kavrel_pack_assets ${KAVREL_FRONTEND_DIST} ${kavrel_assets_cpp}
  DEPENDS ${frontend_depends} kavrel_pack_assets
  COMMENT "Packing the front end into the window module"
  VERBATIM)

# kavrel_embed_frontend(target): compiles the packed front end into `target`.
function(kavrel_embed_frontend target)
  target_sources(${target} PRIVATE ${kavrel_assets_cpp})
  target_include_directories(${target} PRIVATE ${KAVREL_GENERATED_DIR})
endfunction()
