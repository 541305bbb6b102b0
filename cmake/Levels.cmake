# Level pipeline: builds the level converter and turns every Tiled map assets/levels/levelN.tmj into
# the level graphic's symbol file and its background picture in the staged art library.
# The map reader is the game's own; the drawing writer lives beside levelc and is not in the game.
add_executable(levelc ${CMAKE_SOURCE_DIR}/tools/levelc.cpp ${CMAKE_SOURCE_DIR}/tools/LevelDrawing.cpp
               ${CMAKE_SOURCE_DIR}/src/level/TiledLevel.cpp)
target_include_directories(levelc PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(levelc PRIVATE nlohmann_json::nlohmann_json)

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
  set(png ${ART_OUTPUT_DIR}/png/levels/level${n}_bg.png)
  add_custom_command(OUTPUT ${sym} ${svg}
    COMMAND levelc ${map} ${sym} ${svg} --level ${n} --decor ${LEVEL_DECOR_DIR}
    DEPENDS levelc ${map} ${LEVEL_DECOR}
    COMMENT "Converting level ${n}" VERBATIM)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ART_OUTPUT_DIR}/png/levels
    COMMAND ${RSVG_CONVERT} --zoom=2 --format=png --output=${png} ${svg}
    DEPENDS ${svg}
    COMMENT "Rendering the background of level ${n}" VERBATIM)
  list(APPEND LEVEL_OUTPUTS ${sym} ${png})
endforeach()

add_custom_target(levels ALL DEPENDS ${LEVEL_OUTPUTS})
add_dependencies(haulerbay_core levels)
