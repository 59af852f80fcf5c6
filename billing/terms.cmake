# A matter's billing terms, its sales tax and its finance charge: included
# by billing/CMakeLists.txt.
add_library(quillet_terms STATIC
  ${CMAKE_CURRENT_LIST_DIR}/billing_terms.cpp
)
target_include_directories(quillet_terms PUBLIC
  ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(quillet_terms PUBLIC cvrecords cvplatform_core quillet_output)

# The terms are read from a demo office's terms file made by the suite
# tools' library in a temporary folder.
cv_add_test(quillet_billing_terms_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/billing_terms_test.cpp
    ${PROJECT_SOURCE_DIR}/records/record_test_support.cpp
  LIBS quillet_terms cvsuite_lib)
if(TARGET quillet_billing_terms_test)
  target_include_directories(quillet_billing_terms_test PRIVATE
    ${PROJECT_SOURCE_DIR}/records ${PROJECT_SOURCE_DIR})
  add_dependencies(quillet_billing_terms_test cvengine)
endif()
