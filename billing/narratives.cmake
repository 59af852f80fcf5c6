# Narrative codes and the matter lines of the billing report: included by
# billing/CMakeLists.txt.
add_library(quillet_narratives STATIC
  ${CMAKE_CURRENT_LIST_DIR}/narratives.cpp
)
target_include_directories(quillet_narratives PUBLIC
  ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(quillet_narratives PUBLIC cvrecords cvplatform_core)

# The tests read a demo office made by the suite tool in a temporary folder.
cv_add_test(quillet_narratives_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/narratives_test.cpp
    ${PROJECT_SOURCE_DIR}/records/record_test_support.cpp
  LIBS quillet_narratives cvsuite_lib)
if(TARGET quillet_narratives_test)
  target_include_directories(quillet_narratives_test PRIVATE
    ${PROJECT_SOURCE_DIR}/records ${PROJECT_SOURCE_DIR})
  add_dependencies(quillet_narratives_test cvengine cvsuite)
endif()
