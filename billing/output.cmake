# The billing generator's output: the billing report (to a file or a
# printer), the billing log and the general-ledger interface files, with the
# money type they print. Included by billing/CMakeLists.txt.
add_library(quillet_output STATIC
  ${CMAKE_CURRENT_LIST_DIR}/money.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/billing_log.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ledger_files.cpp
)
target_include_directories(quillet_output PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(quillet_output PUBLIC cvrecords cvplatform_core)

set(_quillet_output_tests
  quillet_money_test money_test.cpp
  quillet_report_test report_test.cpp
  quillet_billing_log_test billing_log_test.cpp
  quillet_ledger_files_test ledger_files_test.cpp
)
while(_quillet_output_tests)
  list(POP_FRONT _quillet_output_tests _name _source)
  # Real record files in a temporary folder, made from the suite's catalogue.
  cv_add_test(${_name}
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/${_source}
      ${PROJECT_SOURCE_DIR}/records/record_test_support.cpp
    LIBS quillet_output cvsuite_lib)
  if(TARGET ${_name})
    target_include_directories(${_name} PRIVATE ${PROJECT_SOURCE_DIR}/records)
    add_dependencies(${_name} cvengine)
  endif()
endwhile()

# The printed report through the system's printing (a PDF printer).
cv_add_test(quillet_printed_report_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/printed_report_test.cpp
    ${PROJECT_SOURCE_DIR}/records/record_test_support.cpp
  LIBS quillet_output cvplatform_qt)
if(TARGET quillet_printed_report_test)
  target_include_directories(quillet_printed_report_test PRIVATE
    ${PROJECT_SOURCE_DIR}/records)
  add_dependencies(quillet_printed_report_test cvengine)
endif()
