# Stages the art library into the build tree: SVG drawings become PNG at 2x through rsvg-convert,
# and every other asset (symbol files, levels, fonts, sounds) is copied beside them.
set(ART_SOURCE_DIR ${CMAKE_SOURCE_DIR}/assets)
set(ART_OUTPUT_DIR ${CMAKE_BINARY_DIR}/assets)

file(GLOB_RECURSE ART_SVGS CONFIGURE_DEPENDS ${ART_SOURCE_DIR}/art/svg/*.svg)
# The level decor drawings are baked into the level backgrounds by levelc; the game never draws them alone.
list(FILTER ART_SVGS EXCLUDE REGEX "/art/svg/levels/decor/")
file(GLOB_RECURSE ART_FILES CONFIGURE_DEPENDS
  ${ART_SOURCE_DIR}/art/symbols/*.json ${ART_SOURCE_DIR}/levels/*
  ${ART_SOURCE_DIR}/fonts/* ${ART_SOURCE_DIR}/sounds/*)

set(ART_OUTPUTS)
foreach(svg ${ART_SVGS})
  file(RELATIVE_PATH rel ${ART_SOURCE_DIR}/art/svg ${svg})
  string(REGEX REPLACE "\\.svg$" ".png" rel_png ${rel})
  set(png ${ART_OUTPUT_DIR}/png/${rel_png})
  get_filename_component(png_dir ${png} DIRECTORY)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${png_dir}
    COMMAND ${RSVG_CONVERT} --zoom=2 --format=png --output=${png} ${svg}
    DEPENDS ${svg} VERBATIM)
  list(APPEND ART_OUTPUTS ${png})
endforeach()

foreach(f ${ART_FILES})
  file(RELATIVE_PATH rel ${ART_SOURCE_DIR} ${f})
  set(out ${ART_OUTPUT_DIR}/${rel})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${f} ${out}
    DEPENDS ${f} VERBATIM)
  list(APPEND ART_OUTPUTS ${out})
endforeach()

add_custom_target(art ALL DEPENDS ${ART_OUTPUTS})
