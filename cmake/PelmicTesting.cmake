# pelmic_add_gtest(NAME name SOURCES a.cpp ... LIBS lib ... [LAUNCHER cmd args...])
# Builds a GoogleTest executable and registers each of its tests with CTest,
# labelled with its folder under tests/ ("ctest -L programs" runs the
# tests of tests/programs/). A test sees tests/ and what it links (each
# library publishes its headers).
# LAUNCHER runs each test program (for a session of its own, say), after the
# test environment is set.
# Every test runs on Qt's offscreen platform with a private runtime, config
# and data folder, so no test touches the user's settings or records.
find_package(GTest REQUIRED)
include(GoogleTest)

set(PELMIC_TEST_ROOT ${CMAKE_BINARY_DIR}/testroot)
file(MAKE_DIRECTORY ${PELMIC_TEST_ROOT}/runtime ${PELMIC_TEST_ROOT}/config ${PELMIC_TEST_ROOT}/data)
file(CHMOD ${PELMIC_TEST_ROOT}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

set(PELMIC_TEST_ENV
  "QT_QPA_PLATFORM=offscreen"
  "XDG_RUNTIME_DIR=${PELMIC_TEST_ROOT}/runtime"
  "XDG_CONFIG_HOME=${PELMIC_TEST_ROOT}/config"
  "XDG_DATA_HOME=${PELMIC_TEST_ROOT}/data"
  "PELMIC_BINARY_DIR=${CMAKE_BINARY_DIR}"
  "PELMIC_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
  "PELMIC_PG_STATE=${PELMIC_TEST_ROOT}/postgres")

# The PostgreSQL tests share one throwaway cluster (tests/support/pgcluster),
# started before the first of them and removed after the last. When it cannot
# start, the start test fails with the reason and the tests that need it do
# not run, which fails the suite as well.
add_test(NAME postgres_cluster_start
  COMMAND ${CMAKE_SOURCE_DIR}/tests/support/pgcluster create ${PELMIC_TEST_ROOT}/postgres)
add_test(NAME postgres_cluster_stop
  COMMAND ${CMAKE_SOURCE_DIR}/tests/support/pgcluster destroy ${PELMIC_TEST_ROOT}/postgres)
set_tests_properties(postgres_cluster_start PROPERTIES FIXTURES_SETUP postgres TIMEOUT 120)
set_tests_properties(postgres_cluster_stop PROPERTIES FIXTURES_CLEANUP postgres TIMEOUT 120)

# The sanitizer presets add their runtime options (suppression files, halt on
# the first undefined-behaviour report) to the same environment.
set(PELMIC_SANITIZER_ENV "" CACHE STRING "Sanitizer runtime options for the tests, as NAME=value entries")
list(APPEND PELMIC_TEST_ENV ${PELMIC_SANITIZER_ENV})

# The label of the tests defined in the current folder: its first folder
# below tests/ (a folder elsewhere: its own name).
function(pelmic_test_label out)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  if(rel MATCHES "^\\.\\." OR rel STREQUAL "")
    get_filename_component(rel ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  endif()
  string(REGEX REPLACE "/.*" "" label "${rel}")
  set(${out} ${label} PARENT_SCOPE)
endfunction()

# POSTGRES filter: the tests matching this GoogleTest filter (their names
# hold "Postgres") use the PostgreSQL cluster. TIMEOUT: seconds each test
# may take (120 unless given).
function(pelmic_add_gtest)
  cmake_parse_arguments(T "" "NAME;POSTGRES;TIMEOUT" "SOURCES;LIBS;LAUNCHER" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  pelmic_test_label(label)
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  pelmic_layer(${T_NAME} OWN tests)
  # The environment goes in through env(1) as the tests' launcher: a list
  # given as PROPERTIES ENVIRONMENT reaches the tests with its first entry
  # only, and the launcher also serves the discovery run.
  set_target_properties(${T_NAME} PROPERTIES CROSSCOMPILING_EMULATOR "env;${PELMIC_TEST_ENV};${T_LAUNCHER}")
  if(NOT T_POSTGRES)
    gtest_discover_tests(${T_NAME}
      DISCOVERY_TIMEOUT 60
      NO_PRETTY_VALUES
      PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS ${label})
    return()
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    TEST_FILTER "-${T_POSTGRES}"
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS ${label})
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    TEST_FILTER "${T_POSTGRES}"
    PROPERTIES TIMEOUT ${T_TIMEOUT} FIXTURES_REQUIRED postgres LABELS ${label})
endfunction()
