# Billing runs killed with SIGKILL at points spread over a run, each followed
# by a consistency check and a rerun. Included by billing/CMakeLists.txt.
cv_add_test(quillet_kill_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/kill_test.cpp
  LIBS cvsuite_lib cvrecords)
if(TARGET quillet_kill_test)
  target_include_directories(quillet_kill_test PRIVATE ${PROJECT_SOURCE_DIR}/platform ${PROJECT_SOURCE_DIR}/records)
  add_dependencies(quillet_kill_test quillet cvsuite cvrec cvengine)
endif()
