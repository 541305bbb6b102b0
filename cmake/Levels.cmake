# Level pipeline: builds the level converter and turns every Tiled map assets/levels/levelN.tmj into
# the level graphic's symbol file and its background picture in the staged art library.
# The map reader is the game's own; the drawing writer lives beside levelc and is not in the game.
add_executable(levelc ${CMAKE_SOURCE_DIR}/tools/levelc.cpp ${CMAKE_SOURCE_DIR}/tools/LevelDrawing.cpp
               ${CMAKE_SOURCE_DIR}/src/level/TiledLevel.cpp)
target_include_directories(levelc PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(levelc PRIVATE nlohmann_json::nlohmann_json)

# Level backgrounds ship as JPEG (see tools/bgjpeg.cpp); quality 85 keeps the painted lines crisp.
add_executable(bgjpeg ${CMAKE_SOURCE_DIR}/tools/bgjpeg.cpp)
target_link_libraries(bgjpeg PRIVATE PkgConfig::SDL2)

set(LEVEL_DECOR_DIR ${CMAKE_SOURCE_DIR}/assets/art/svg/levels/decor)
file(GLOB LEVEL_MAPS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/assets/levels/level*.tmj)
file(GLOB LEVEL_DECOR CONFIGURE_DEPENDS ${LEVEL_DECOR_DIR}/*.svg)

set(LEVEL_OUTPUTS)
foreach(map ${LEVEL_MAPS})
  get_filename_component(stem ${map} NAME_WE)
  if(NOT stem MATCHES "^level([1-9][0-9]*)$")
    continue()
  endif()
  set(n ${CMAKE_MATCH_1})
  set(sym ${ART_OUTPUT_DIR}/art/symbols/level${n}.json)
  set(svg ${CMAKE_BINARY_DIR}/levels/level${n}_bg.svg)
  set(png ${CMAKE_BINARY_DIR}/levels/level${n}_bg.png)
  set(jpg ${ART_OUTPUT_DIR}/png/levels/level${n}_bg.jpg)
  add_custom_command(OUTPUT ${sym} ${svg}
    COMMAND levelc ${map} ${sym} ${svg} --level ${n} --decor ${LEVEL_DECOR_DIR}
    DEPENDS levelc ${map} ${LEVEL_DECOR}
    COMMENT "Converting level ${n}" VERBATIM)
  add_custom_command(OUTPUT ${png}
    COMMAND ${RSVG_CONVERT} --zoom=2 --format=png --output=${png} ${svg}
    DEPENDS ${svg}
    COMMENT "Rendering the background of level ${n}" VERBATIM)
  # A PNG of the same picture left in the library by an older build would be a second picture of one name.
  add_custom_command(OUTPUT ${jpg}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ART_OUTPUT_DIR}/png/levels
    COMMAND ${CMAKE_COMMAND} -E rm -f ${ART_OUTPUT_DIR}/png/levels/level${n}_bg.png
    COMMAND bgjpeg ${png} ${jpg} 85
    DEPENDS bgjpeg ${png}
    COMMENT "Packing the background of level ${n}" VERBATIM)
  list(APPEND LEVEL_OUTPUTS ${sym} ${jpg})
endforeach()

add_custom_target(levels ALL DEPENDS ${LEVEL_OUTPUTS})
add_dependencies(haulerbay_core levels)

# The traffic yard of the tests (a copy of a real yard with every kind of road user), converted as
# level 1 of a small overlay; tests lay it over the staged library (tests/traffic/TrafficYard.h).
if(TARGET haulerbay_tests)
  set(YARD_MAP ${CMAKE_SOURCE_DIR}/tests/traffic/fixtures/traffic_yard.tmj)
  set(YARD_DIR ${CMAKE_BINARY_DIR}/test-assets/trafficyard)
  set(YARD_SVG ${CMAKE_BINARY_DIR}/test-assets/traffic_yard_bg.svg)
  set(YARD_OUTPUTS ${YARD_DIR}/art/symbols/level1.json ${YARD_DIR}/png/fixtures/traffic_yard_bg.png
                   ${YARD_DIR}/levels/level1.tmj)
  add_custom_command(OUTPUT ${YARD_OUTPUTS}
    COMMAND levelc ${YARD_MAP} ${YARD_DIR}/art/symbols/level1.json ${YARD_SVG} --level 1
            --bg fixtures/traffic_yard_bg --decor ${LEVEL_DECOR_DIR}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${YARD_DIR}/png/fixtures ${YARD_DIR}/levels
    COMMAND ${RSVG_CONVERT} --zoom=2 --format=png --output=${YARD_DIR}/png/fixtures/traffic_yard_bg.png ${YARD_SVG}
    COMMAND ${CMAKE_COMMAND} -E copy ${YARD_MAP} ${YARD_DIR}/levels/level1.tmj
    DEPENDS levelc ${YARD_MAP} ${LEVEL_DECOR}
    COMMENT "Converting the traffic yard of the tests" VERBATIM)
  add_custom_target(test_levels DEPENDS ${YARD_OUTPUTS})
  add_dependencies(haulerbay_tests test_levels)
  target_compile_definitions(haulerbay_tests PRIVATE HAULERBAY_TRAFFIC_YARD="${YARD_DIR}")
endif()
