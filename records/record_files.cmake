# The keyed record file layer: included by records/CMakeLists.txt after the
# cvrecords library is defined.
target_sources(cvrecords PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/btr_files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_create.cpp
  ${CMAKE_CURRENT_LIST_DIR}/record_transactions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/status_text.cpp
)
target_link_libraries(cvrecords PUBLIC cvengine_client cvplatform_core)

cv_add_test(record_files_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/record_files_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/record_create_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/record_locks_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/record_test_support.cpp
  LIBS cvrecords)
if(TARGET record_files_test)
  # The lock tests drive a second process with `cvrec exec`.
  add_dependencies(record_files_test cvrec cvengine)
endif()
