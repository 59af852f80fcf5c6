# The phase editor's lower band: the phase file, the grid of phases, the
# group budget dialog and the band's widget. Included by
# phases/CMakeLists.txt.
add_library(vellum_panel STATIC
  ${CMAKE_CURRENT_LIST_DIR}/phase_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/phase_grid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/field_exit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/group_budget_dialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/phase_panel.cpp
)
set_target_properties(vellum_panel PROPERTIES AUTOMOC ON)
target_include_directories(vellum_panel PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR})
target_link_libraries(vellum_panel PUBLIC cvrecords cvplatform_core Qt6::Core Qt6::Gui Qt6::Widgets)

# The phase file on real record files in a temporary folder.
cv_add_test(vellum_phase_file_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/phase_file_test.cpp
    ${PROJECT_SOURCE_DIR}/records/record_test_support.cpp
  LIBS vellum_panel)
if(TARGET vellum_phase_file_test)
  target_include_directories(vellum_phase_file_test PRIVATE ${PROJECT_SOURCE_DIR}/records)
  add_dependencies(vellum_phase_file_test cvengine cvrec)
endif()

# The band and the dialog as widgets (offscreen), driven by key and mouse
# events, on a demo office made by the suite tool.
if(CV_BUILD_TESTS)
  find_package(Qt6 REQUIRED COMPONENTS Test)
endif()
cv_add_test(vellum_phase_panel_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/phase_panel_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/group_budget_dialog_test.cpp
    ${PROJECT_SOURCE_DIR}/records/record_test_support.cpp
  LIBS vellum_panel Qt6::Test)
if(TARGET vellum_phase_panel_test)
  target_include_directories(vellum_phase_panel_test PRIVATE
    ${PROJECT_SOURCE_DIR}/records ${PROJECT_SOURCE_DIR}/billing)
  add_dependencies(vellum_phase_panel_test cvengine cvsuite)
endif()
