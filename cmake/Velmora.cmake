# Helpers shared by every subsystem folder, so that adding a source file never
# means editing a list: each folder globs its own sources.

# velmora_library(NAME [DEPS lib...] [PRIVATE_DEPS lib...]) builds src/<folder>/*.cpp
# into velmora_<NAME>. DEPS are what its headers expose; PRIVATE_DEPS (most
# third-party libraries) stay out of the include paths of whoever links it.
function(velmora_library name)
    cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    add_library(velmora_${name} STATIC ${sources})
    target_include_directories(velmora_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(velmora_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# velmora_test(NAME [LIBS lib...]) builds tests/<folder>/*.cpp into one GoogleTest binary.
function(velmora_test name)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} velmora_testsupport GTest::gtest_main GTest::gmock)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
