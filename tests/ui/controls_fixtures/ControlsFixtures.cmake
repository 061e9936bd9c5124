# qh_controls_fixtures(<out variable>): the skinned control tests' resource
# script, configured into the calling folder's build directory.
set(QH_CONTROLS_FIXTURES ${CMAKE_CURRENT_LIST_DIR})
function(qh_controls_fixtures out)
  configure_file(${QH_CONTROLS_FIXTURES}/ControlsFixtures.rc.in ${CMAKE_CURRENT_BINARY_DIR}/ControlsFixtures.rc @ONLY)
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/ControlsFixtures.rc PROPERTIES
    OBJECT_DEPENDS ${QH_CONTROLS_FIXTURES}/ControlsFixtures.xml)
  set(${out} ${CMAKE_CURRENT_BINARY_DIR}/ControlsFixtures.rc PARENT_SCOPE)
endfunction()
