# The browser build (emcmake): the same game sources with the web front, linked against the libraries
# that tools/web_deps.sh built into a prefix, and the art library that the native build staged.
# tools/web.sh configures it; the page, .js, .wasm and packed assets land in HAULERBAY_WEB_SITE.
set(HAULERBAY_WEB_PREFIX "${CMAKE_SOURCE_DIR}/build-web/prefix" CACHE PATH "Libraries built for the web")
set(HAULERBAY_WEB_ASSETS "${CMAKE_SOURCE_DIR}/build/assets" CACHE PATH "The staged art library")
set(HAULERBAY_WEB_SITE "${CMAKE_SOURCE_DIR}/build-web/site" CACHE PATH "Where the page is written")
set(P ${HAULERBAY_WEB_PREFIX})
if(NOT EXISTS ${P}/stamps/pugixml OR NOT EXISTS ${P}/stamps/SDL2_image-jpeg)
  message(FATAL_ERROR "the web libraries are not built in ${P} (run tools/web_deps.sh)")
endif()
if(NOT EXISTS ${HAULERBAY_WEB_ASSETS}/art)
  message(FATAL_ERROR "no staged art library in ${HAULERBAY_WEB_ASSETS} (build the native game first)")
endif()

# Header-only libraries come from the host's Debian packages; only their own folders are copied,
# so the host's C library headers never mix with emscripten's.
set(HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(COPY /usr/include/nlohmann /usr/include/tweeny DESTINATION ${HOST_HEADERS})

file(GLOB_RECURSE WEB_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp)
# What the browser replaces: libcurl by its fetch (HttpFetch.cpp), the netlink monitor by its online
# and offline events, and the desktop front by the web front.
list(FILTER WEB_SOURCES EXCLUDE REGEX "/(platform/net/Http|platform/net/NetworkMonitor|runtime/Desktop)\\.cpp$")

set(WEB_FLAGS -fexceptions)
add_executable(haulerbay ${WEB_SOURCES})
set_target_properties(haulerbay PROPERTIES OUTPUT_NAME index SUFFIX ".html"
                      RUNTIME_OUTPUT_DIRECTORY ${HAULERBAY_WEB_SITE})
target_include_directories(haulerbay PRIVATE ${CMAKE_SOURCE_DIR}/src ${P}/include/SDL2 ${P}/include)
target_include_directories(haulerbay SYSTEM PRIVATE ${HOST_HEADERS})
target_compile_options(haulerbay PRIVATE ${WEB_FLAGS})
target_compile_definitions(haulerbay PRIVATE HAULERBAY_VERSION="${PROJECT_VERSION}" HAULERBAY_ASSET_DIR="/assets")

# SDL's sound and timer code calls these from its JavaScript side (a file, since a '$' does not
# survive the link command line).
set(JS_FUNCS ${CMAKE_BINARY_DIR}/js-library-funcs.json)
file(WRITE ${JS_FUNCS} "[\"$autoResumeAudioContext\", \"$dynCall\"]\n")
set(SHELL_FILE ${CMAKE_SOURCE_DIR}/src/runtime/web/shell.html)
set(WEB_LIBS SDL2_mixer vorbisfile vorbis ogg SDL2_ttf freetype SDL2_image jpeg png16 z SDL2 box2d pugixml)
set(WEB_LIB_FILES)
foreach(l ${WEB_LIBS})
  list(APPEND WEB_LIB_FILES ${P}/lib/lib${l}.a)
endforeach()
target_link_libraries(haulerbay PRIVATE ${WEB_LIB_FILES})
# Function names stay in the .wasm, so a browser's report of a crash names where it happened.
target_link_options(haulerbay PRIVATE ${WEB_FLAGS}
  -sMINIFY_HTML=0 --profiling-funcs -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=134217728
  "-sDEFAULT_LIBRARY_FUNCS_TO_INCLUDE=@${JS_FUNCS}"
  -sFETCH=1 -sMIN_WEBGL_VERSION=1 -lGL -lidbfs.js
  -sEXPORTED_FUNCTIONS=_main,_hbgBegin,_hbgSynced,_hbgNetworkChange,_hbgTouch,_hbgDump,_hbgRunScript,_hbgScriptDone,_hbgObjectBox,_hbgStep,_hbgRun
  -sEXPORTED_RUNTIME_METHODS=ccall,cwrap,UTF8ToString,stringToUTF8,FS
  "--shell-file=${SHELL_FILE}"
  "--preload-file=${HAULERBAY_WEB_ASSETS}@/assets")
set_property(TARGET haulerbay APPEND PROPERTY LINK_DEPENDS ${SHELL_FILE})
