# cv_add_test(<name> SOURCES <files...> [LIBS <targets...>] [BACKENDS])
# Builds one GoogleTest program and registers its cases with CTest.
#
# BACKENDS: the program's cases run on each storage backend of the engine,
# from the one set of cases:
#   <Suite>.<Case>      the embedded SQLite store, as every test;
#   pg.<Suite>.<Case>   the PostgreSQL backend (label "postgres"), with
#                       CV_ENGINE_BACKEND=postgres and
#                       CV_TEST_PG_CONNECTION_FILE=<build>/pgtest/conninfo,
#                       the file where the pg_cluster fixture wrote the
#                       server's connection string. The test reads it into
#                       CV_ENGINE_PG_CONNECTION (engine_test_support.h,
#                       UseTestServer).
# Suites named SqliteStore* are about the SQLite store's own files and run on
# the embedded store only.
function(cv_add_test name)
  if(NOT CV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "BACKENDS" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    # One variable per property: a ";" inside a property value is lost on
    # the way through gtest_discover_tests.
    PROPERTIES ENVIRONMENT "CV_ENGINE_LIBRARY=$<TARGET_FILE:cvengine>"
               ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:offscreen")
  if(T_BACKENDS)
    cv_add_pg_cluster_fixture()
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_PREFIX "pg."
      TEST_FILTER "-SqliteStore*"
      TEST_LIST ${name}_pg_TESTS)
    # The properties of the PostgreSQL cases are set once CTest has listed
    # them (TEST_LIST), where a list value keeps its ";".
    set(properties "${CMAKE_CURRENT_BINARY_DIR}/${name}_pg_properties.cmake")
    file(GENERATE OUTPUT "${properties}" CONTENT
"if(${name}_pg_TESTS)
  set_tests_properties(\${${name}_pg_TESTS} PROPERTIES
    ENVIRONMENT [==[CV_ENGINE_LIBRARY=$<TARGET_FILE:cvengine>;QT_QPA_PLATFORM=offscreen;CV_ENGINE_BACKEND=postgres;CV_TEST_PG_CONNECTION_FILE=${CV_PG_TEST_DIR}/conninfo]==]
    FIXTURES_REQUIRED pg_cluster
    LABELS postgres)
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${properties}")
  endif()
endfunction()

# The PostgreSQL server of the build tree's tests (tools/pgtest): the setup
# test pg_cluster_start starts a throwaway cluster in <build>/pgtest/cluster,
# or takes the server named by CV_TEST_PG_CONNECTION when that is set (as
# ./run test does), and writes its connection string to
# <build>/pgtest/conninfo; pg_cluster_stop stops the cluster it started.
# Each build tree has its own cluster (its socket directory is named after
# the cluster directory), so trees test side by side.
set(CV_PG_TEST_DIR "${CMAKE_BINARY_DIR}/pgtest")
function(cv_add_pg_cluster_fixture)
  get_property(added GLOBAL PROPERTY CV_PG_CLUSTER_FIXTURE)
  if(added)
    return()
  endif()
  set_property(GLOBAL PROPERTY CV_PG_CLUSTER_FIXTURE ON)
  set(fixture "${PROJECT_SOURCE_DIR}/tools/pgtest/fixture")
  add_test(NAME pg_cluster_start COMMAND "${fixture}" setup "${CV_PG_TEST_DIR}")
  add_test(NAME pg_cluster_stop COMMAND "${fixture}" cleanup "${CV_PG_TEST_DIR}")
  set_tests_properties(pg_cluster_start PROPERTIES FIXTURES_SETUP pg_cluster LABELS postgres TIMEOUT 120)
  set_tests_properties(pg_cluster_stop PROPERTIES FIXTURES_CLEANUP pg_cluster LABELS postgres TIMEOUT 120)
endfunction()
