# The bundled promotion feed and its server: the pictures (SVG drawings, turned into PNG at 2x with the
# game's font) and the feed are staged in build/promo, which haulerbay-promo-server serves by default.
set(PROMO_SOURCE_DIR ${CMAKE_SOURCE_DIR}/assets/promo)
set(PROMO_OUTPUT_DIR ${CMAKE_BINARY_DIR}/promo)

# rsvg-convert finds fonts through fontconfig: this configuration adds the bundled Lato.
set(PROMO_FONTCONFIG ${CMAKE_BINARY_DIR}/promo-fonts.conf)
file(WRITE ${PROMO_FONTCONFIG}
  "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
  "  <dir>${CMAKE_SOURCE_DIR}/assets/fonts</dir>\n"
  "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
  "  <cachedir>${CMAKE_BINARY_DIR}/fontconfig-cache</cachedir>\n</fontconfig>\n")

file(GLOB PROMO_SVGS CONFIGURE_DEPENDS ${PROMO_SOURCE_DIR}/*.svg)
set(PROMO_OUTPUTS)
foreach(svg ${PROMO_SVGS})
  get_filename_component(stem ${svg} NAME_WE)
  set(png ${PROMO_OUTPUT_DIR}/${stem}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROMO_OUTPUT_DIR}
    COMMAND ${CMAKE_COMMAND} -E env FONTCONFIG_FILE=${PROMO_FONTCONFIG}
            ${RSVG_CONVERT} --zoom=2 --format=png --output=${png} ${svg}
    DEPENDS ${svg} ${CMAKE_SOURCE_DIR}/assets/fonts/Lato-Black.ttf VERBATIM)
  list(APPEND PROMO_OUTPUTS ${png})
endforeach()
add_custom_command(OUTPUT ${PROMO_OUTPUT_DIR}/mobilegames.xml
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROMO_SOURCE_DIR}/mobilegames.xml ${PROMO_OUTPUT_DIR}/mobilegames.xml
  DEPENDS ${PROMO_SOURCE_DIR}/mobilegames.xml VERBATIM)
list(APPEND PROMO_OUTPUTS ${PROMO_OUTPUT_DIR}/mobilegames.xml)
add_custom_target(promo ALL DEPENDS ${PROMO_OUTPUTS})

pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_executable(haulerbay-promo-server ${CMAKE_SOURCE_DIR}/tools/promo_server.cpp)
target_link_libraries(haulerbay-promo-server PRIVATE PkgConfig::HTTPLIB Threads::Threads)
target_compile_definitions(haulerbay-promo-server PRIVATE HAULERBAY_PROMO_ROOT="${PROMO_OUTPUT_DIR}")
add_dependencies(haulerbay-promo-server promo)

# The tests start the server themselves.
if(TARGET haulerbay_tests)
  target_compile_definitions(haulerbay_tests PRIVATE
    HAULERBAY_PROMO_SERVER="$<TARGET_FILE:haulerbay-promo-server>"
    HAULERBAY_PROMO_ROOT="${PROMO_OUTPUT_DIR}")
  add_dependencies(haulerbay_tests haulerbay-promo-server)
endif()
