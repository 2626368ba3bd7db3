# Flags for code that only tests run: not optimised, line tables only.
set(QIV_TEST_CODE_FLAGS -O0 -g1)

# qiv_library(NAME DIR DEPS...): a static library of every .cpp directly in DIR, and, when
# DIR/tests holds *_test.cpp files, one GoogleTest executable NAME_tests registered with CTest.
function(qiv_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  qiv_tests(${name} ${CMAKE_CURRENT_SOURCE_DIR}/tests DEPS ${name} ${ARG_TEST_DEPS})
endfunction()

# qiv_tests(NAME DIR DEPS...): the GoogleTest executable NAME_tests from DIR/*_test.cpp plus
# any helper .cpp in DIR/support.
function(qiv_tests name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp ${dir}/support/*.cpp)
  if(NOT tests)
    return()
  endif()
  add_executable(${name}_tests ${tests})
  # Test code is compiled, not optimised: optimising its many assertion and JSON templates took
  # about as long as building the program, while the code under test keeps its own flags. Line
  # tables are enough to place a failure; full debug information cost a fifth of the compile.
  target_compile_options(${name}_tests PRIVATE ${QIV_TEST_CODE_FLAGS})
  target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name}_tests PRIVATE
    QIV_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QIV_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()

# qiv_bench(NAME SOURCES... LIBS libraries... [DEPS targets...] [DIR folder] [OUTPUT_NAME name]):
# a benchmark executable, left out of the default build and built by the `benchmarks` target
# (`make bench`) with DEPS, the programs its run needs. It goes to DIR (bench/ of the build by
# default) under OUTPUT_NAME (NAME by default). As in the program, the static libraries' symbols
# (SQLCipher's among them) stay inside the executable, apart from any system SQLite.
function(qiv_bench name)
  cmake_parse_arguments(ARG "" "DIR;OUTPUT_NAME" "LIBS;DEPS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${PROJECT_BINARY_DIR}/bench)
  endif()
  add_executable(${name} EXCLUDE_FROM_ALL ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ARG_DIR})
  if(ARG_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
  endif()
  if(NOT TARGET benchmarks)
    add_custom_target(benchmarks)
  endif()
  add_dependencies(benchmarks ${name} ${ARG_DEPS})
endfunction()
