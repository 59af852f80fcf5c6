# cv_add_test(<name> SOURCES <files...> [LIBS <targets...>])
# Builds one GoogleTest program and registers its cases with CTest.
function(cv_add_test name)
  if(NOT CV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    # One variable per property: a ";" inside a property value is lost on
    # the way through gtest_discover_tests.
    PROPERTIES ENVIRONMENT "CV_ENGINE_LIBRARY=$<TARGET_FILE:cvengine>"
               ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:offscreen")
endfunction()
