# Installation settings, workstation names, the printer names list and the
# sort utility: included by records/CMakeLists.txt after the keyed record
# file layer.
target_sources(cvrecords PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/install_settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/workstation_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/printer_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cvw_sort.cpp
)
target_link_libraries(cvrecords PUBLIC cvplatform_core)

cv_add_test(records_install_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/install_settings_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/workstation_names_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/printer_list_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cvw_sort_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/record_test_support.cpp
  LIBS cvrecords)
if(TARGET records_install_test AND TARGET cvengine)
  add_dependencies(records_install_test cvengine)
endif()

if(CV_BUILD_TESTS)
  # A record manager in front of the real one that refuses inserts on
  # request, for the sort utility's insert failures.
  add_library(records_fault_engine SHARED
    ${CMAKE_CURRENT_LIST_DIR}/fault_engine_for_test.cpp)
  target_link_libraries(records_fault_engine PRIVATE cvengine_api ${CMAKE_DL_LIBS})
  cv_add_test(records_sort_fault_test
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/cvw_sort_fault_test.cpp
      ${CMAKE_CURRENT_LIST_DIR}/record_test_support.cpp
    LIBS cvrecords ${CMAKE_DL_LIBS})
  add_dependencies(records_sort_fault_test records_fault_engine cvengine)
  target_compile_definitions(records_sort_fault_test PRIVATE
    CV_FAULT_ENGINE_PATH="$<TARGET_FILE:records_fault_engine>")
endif()
