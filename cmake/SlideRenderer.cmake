# The slide renderer page: frontend/src/slides (the window's drawing code) built by Vite into
# one self-contained renderer.html (frontend/vite.renderer.config.ts), embedded in the core as
# kavrel::screenshot_renderer::page::kRendererHtml ("kavrel/screenshot_renderer/renderer_page.h").
# The page is rebuilt when a source of it changes.
#
# Needs the front end's packages (npm ci in frontend/, which scripts/setup runs). Without
# them the program still builds, with a page that says so whenever it is asked to draw.

set(kavrel_frontend_dir ${PROJECT_SOURCE_DIR}/frontend)
set(kavrel_renderer_dir ${PROJECT_BINARY_DIR}/slide-renderer)
find_program(KAVREL_NODE node)
if(KAVREL_NODE AND EXISTS ${kavrel_frontend_dir}/node_modules/vite/bin/vite.js)
  set(kavrel_renderer_html ${kavrel_renderer_dir}/renderer.html)
  file(GLOB_RECURSE kavrel_renderer_srcs CONFIGURE_DEPENDS
       ${kavrel_frontend_dir}/src/slides/*.ts ${kavrel_frontend_dir}/src/slides/*.html)
  list(FILTER kavrel_renderer_srcs EXCLUDE REGEX "(\\.test\\.ts$)|(/testing/)")
  add_custom_command(
    OUTPUT ${kavrel_renderer_html}
    COMMAND ${KAVREL_NODE} ${kavrel_frontend_dir}/node_modules/vite/bin/vite.js build
            --config vite.renderer.config.ts --outDir ${kavrel_renderer_dir} --emptyOutDir
    WORKING_DIRECTORY ${kavrel_frontend_dir}
    DEPENDS ${kavrel_renderer_srcs} ${kavrel_frontend_dir}/vite.renderer.config.ts
            ${kavrel_frontend_dir}/package-lock.json
    COMMENT "Building the slide renderer page"
    VERBATIM)
else()
  message(WARNING "frontend/node_modules is missing (run `npm ci` in frontend/, then configure again): the slide "
                  "renderer page is a stand-in that refuses to draw.")
  set(kavrel_renderer_html ${PROJECT_SOURCE_DIR}/cmake/renderer-unbuilt.html)
endif()

set(kavrel_renderer_header ${KAVREL_GENERATED_DIR}/kavrel/screenshot_renderer/renderer_page.h)
add_custom_command(
  OUTPUT ${kavrel_renderer_header}
  COMMAND ${CMAKE_COMMAND} -DOUT=${kavrel_renderer_header}
          -DNAMESPACE=kavrel::screenshot_renderer::page
          "-DENTRIES=kRendererHtml=${kavrel_renderer_html}" -P ${KAVREL_EMBED_SCRIPT}
  DEPENDS ${kavrel_renderer_html} ${KAVREL_EMBED_SCRIPT}
  COMMENT "Embedding the slide renderer page"
  VERBATIM)
target_sources(kavrel_screenshot_renderer PRIVATE ${kavrel_renderer_header})
target_include_directories(kavrel_screenshot_renderer PRIVATE ${KAVREL_GENERATED_DIR})
