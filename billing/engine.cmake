# The billing of one matter: its fees and costs gathered, marked and
# written as a billing with its report lines and ledger record; then its
# payments, adjustments and retainer funds applied and its finance charge
# and retainer billed. Included by billing/CMakeLists.txt.
add_library(quillet_engine STATIC
  ${CMAKE_CURRENT_LIST_DIR}/bill_matter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/unbilled.cpp
  ${CMAKE_CURRENT_LIST_DIR}/billing_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/payments.cpp
  ${CMAKE_CURRENT_LIST_DIR}/retainers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/applications.cpp
  ${CMAKE_CURRENT_LIST_DIR}/skipped.cpp
)
target_include_directories(quillet_engine PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(quillet_engine PUBLIC quillet_run quillet_terms quillet_narratives)

# Billing the demo office's rule matters, real files in a temporary folder;
# the lock tests hold records with `cvrec exec` in a second program.
cv_add_test(quillet_bill_matter_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/bill_matter_test.cpp
    ${PROJECT_SOURCE_DIR}/records/record_test_support.cpp
  LIBS quillet_engine cvsuite_lib)
if(TARGET quillet_bill_matter_test)
  target_include_directories(quillet_bill_matter_test PRIVATE ${PROJECT_SOURCE_DIR}/records ${PROJECT_SOURCE_DIR})
  add_dependencies(quillet_bill_matter_test cvengine cvsuite cvrec)
endif()
