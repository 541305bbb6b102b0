# The fuzz build (HAULERBAY_FUZZ=ON, with clang): the game's code with libFuzzer's coverage,
# AddressSanitizer and UndefinedBehaviorSanitizer, and one fuzzer per reader of outside data.
# Each fuzzer is a CTest test "Fuzz.<name>" that runs for HAULERBAY_FUZZ_SECONDS from its committed
# corpus in fuzz/corpus/<name>; new inputs go to build-fuzz/corpus, findings to build-fuzz/findings.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "the fuzz build needs clang (-DCMAKE_CXX_COMPILER=clang++-14)")
endif()
set(HAULERBAY_FUZZ_SECONDS 15 CACHE STRING "How long each fuzzer runs as a test")
set(FUZZ_SANITIZERS -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -g)

file(GLOB_RECURSE FUZZ_CORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/*.cpp)
list(REMOVE_ITEM FUZZ_CORE_SOURCES ${CMAKE_SOURCE_DIR}/src/main.cpp)
add_library(haulerbay_fuzz_core STATIC ${FUZZ_CORE_SOURCES})
target_include_directories(haulerbay_fuzz_core PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_compile_options(haulerbay_fuzz_core PUBLIC ${FUZZ_SANITIZERS} -fsanitize=fuzzer-no-link)
target_link_options(haulerbay_fuzz_core PUBLIC ${FUZZ_SANITIZERS})
target_link_libraries(haulerbay_fuzz_core PUBLIC ${HAULERBAY_CORE_LIBS})
target_compile_definitions(haulerbay_fuzz_core PUBLIC
  HAULERBAY_VERSION="${PROJECT_VERSION}"
  HAULERBAY_ASSET_DIR="${CMAKE_SOURCE_DIR}/build/assets")

enable_testing()
file(GLOB FUZZERS CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*Fuzzer.cpp)
foreach(src ${FUZZERS})
  get_filename_component(stem ${src} NAME_WE)
  string(REGEX REPLACE "Fuzzer$" "" name ${stem})
  add_executable(fuzz_${name} ${src})
  target_link_libraries(fuzz_${name} PRIVATE haulerbay_fuzz_core)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  set(corpus ${CMAKE_BINARY_DIR}/corpus/${name})
  add_test(NAME Fuzz.${name}
    COMMAND ${CMAKE_COMMAND} -E env SDL_AUDIODRIVER=dummy HAULERBAY_FUZZ_ASSETS=${CMAKE_SOURCE_DIR}/build/assets
            ${CMAKE_SOURCE_DIR}/tools/run_fuzzer.sh $<TARGET_FILE:fuzz_${name}> ${HAULERBAY_FUZZ_SECONDS}
            ${corpus} ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name} ${CMAKE_BINARY_DIR}/findings)
endforeach()
