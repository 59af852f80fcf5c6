# Start-up of the billing generator: its command line, run context and the
# files a run opens. Included by billing/CMakeLists.txt.
add_library(quillet_startup STATIC
  ${CMAKE_CURRENT_LIST_DIR}/startup.cpp
)
target_include_directories(quillet_startup PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(quillet_startup PUBLIC cvrecords cvplatform_core)

# The tests make a demo office with the suite tool.
cv_add_test(quillet_startup_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/startup_test.cpp
    ${PROJECT_SOURCE_DIR}/records/record_test_support.cpp
  LIBS quillet_startup)
if(TARGET quillet_startup_test)
  target_include_directories(quillet_startup_test PRIVATE ${PROJECT_SOURCE_DIR}/records)
  add_dependencies(quillet_startup_test cvengine cvsuite)
endif()

# The program: the status window and the run around start-up.
add_library(quillet_run STATIC ${CMAKE_CURRENT_LIST_DIR}/billing_run.cpp)
target_include_directories(quillet_run PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(quillet_run PUBLIC quillet_startup quillet_params quillet_output)

add_executable(quillet
  ${CMAKE_CURRENT_LIST_DIR}/quillet_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quillet_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/quillet_window.h
)
set_target_properties(quillet PROPERTIES AUTOMOC ON)
target_link_libraries(quillet PRIVATE quillet_engine cvplatform_qt Qt6::Widgets)
add_dependencies(quillet cvengine)

# The program as its callers start it.
cv_add_test(quillet_program_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/quillet_program_test.cpp
    ${PROJECT_SOURCE_DIR}/records/record_test_support.cpp
  LIBS cvrecords)
if(TARGET quillet_program_test)
  target_include_directories(quillet_program_test PRIVATE ${PROJECT_SOURCE_DIR}/records ${PROJECT_SOURCE_DIR}/platform)
  add_dependencies(quillet_program_test quillet cvsuite cvnotice cvengine)
endif()

cv_add_test(quillet_run_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/billing_run_test.cpp
    ${PROJECT_SOURCE_DIR}/records/record_test_support.cpp
  LIBS quillet_run cvsuite_lib)
if(TARGET quillet_run_test)
  target_include_directories(quillet_run_test PRIVATE ${PROJECT_SOURCE_DIR}/records ${PROJECT_SOURCE_DIR})
  add_dependencies(quillet_run_test cvengine cvsuite)
endif()

# The skipped-matters dialog, on screen and without a person.
cv_add_test(quillet_skipped_dialog_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/skipped_dialog_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/quillet_window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/quillet_window.h
  LIBS cvplatform_qt Qt6::Widgets)
if(TARGET quillet_skipped_dialog_test)
  set_target_properties(quillet_skipped_dialog_test PROPERTIES AUTOMOC ON)
  target_include_directories(quillet_skipped_dialog_test PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endif()

# The pre-bill before the real run, as an office starts both.
cv_add_test(quillet_prebill_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/prebill_test.cpp
    ${PROJECT_SOURCE_DIR}/records/record_test_support.cpp
  LIBS cvrecords)
if(TARGET quillet_prebill_test)
  target_include_directories(quillet_prebill_test PRIVATE ${PROJECT_SOURCE_DIR}/records ${PROJECT_SOURCE_DIR}/platform)
  add_dependencies(quillet_prebill_test quillet cvsuite cvnotice cvengine)
endif()
