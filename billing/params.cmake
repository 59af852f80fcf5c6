# Run parameters, invoice and sequence numbers of the billing generator:
# included by billing/CMakeLists.txt.
add_library(quillet_params STATIC
  ${CMAKE_CURRENT_LIST_DIR}/run_params.cpp
  ${CMAKE_CURRENT_LIST_DIR}/invoice_numbers.cpp
)
target_include_directories(quillet_params PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(quillet_params PUBLIC cvrecords cvplatform_core)

# The tests make their data directories with the suite tools' library and
# the record layer's temporary folders.
foreach(part run_params invoice_numbers)
  cv_add_test(quillet_${part}_test
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/${part}_test.cpp
      ${PROJECT_SOURCE_DIR}/records/record_test_support.cpp
    LIBS quillet_params cvsuite_lib)
  if(TARGET quillet_${part}_test)
    # The suite tool's run-parameter writer shares its header's name with
    # ours: it is included by its path from the project folder.
    target_include_directories(quillet_${part}_test PRIVATE
      ${PROJECT_SOURCE_DIR}/records ${PROJECT_SOURCE_DIR})
    # The lock tests drive a second program with `cvrec exec`.
    add_dependencies(quillet_${part}_test cvengine cvrec)
  endif()
endforeach()
