# Test registration: Windows test programs run under Wine in a named prefix,
# native commands run as they are. Each prefix is a CTest fixture: created and
# given one persistent wineserver before its tests, shut down after them.

set(QH_WINE_ROOT ${CMAKE_BINARY_DIR}/wine)
set(QH_SCRIPTS ${CMAKE_SOURCE_DIR}/scripts)
set(QH_SCREENSHOT_DIR ${CMAKE_BINARY_DIR}/screenshots)

# Drive letters: a prefix has the 22 letters D to Y, and only the simulator
# hands them out. A program that can plug simulated drives (it links the
# simulator's control library) takes QH_DRIVE_LETTERS of its prefix's letters
# as a CTest resource while it runs, or the number its test gives as LETTERS,
# so that the programs of one prefix side by side never want more letters
# than it has. CTest reads the resource file from the build tree.
set(QH_PREFIX_LETTERS 22)
set(QH_DRIVE_LETTERS 3)
set(CTEST_RESOURCE_SPEC_FILE ${CMAKE_BINARY_DIR}/ctest-resources.json)

# True in `out` when `target` links `wanted`, directly or through other targets.
function(qh_links_target target wanted out)
  set(queue ${target})
  set(seen "")
  set(found FALSE)
  while(queue)
    list(POP_FRONT queue t)
    if(t STREQUAL wanted)
      set(found TRUE)
      break()
    endif()
    if(t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(type ${t} TYPE)
    set(props INTERFACE_LINK_LIBRARIES)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      list(APPEND props LINK_LIBRARIES)
    endif()
    foreach(prop IN LISTS props)
      get_target_property(libs ${t} ${prop})
      if(libs)
        foreach(lib IN LISTS libs)
          string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
          list(APPEND queue ${lib})
        endforeach()
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Run once every target exists: gives each test program its letters and
# writes the resource file with the letters of each prefix.
function(qh_assign_drive_letters)
  get_property(targets GLOBAL PROPERTY QH_LETTER_TARGETS)
  list(REMOVE_DUPLICATES targets)
  foreach(t IN LISTS targets)
    get_target_property(n ${t} QH_LETTERS)
    if(NOT n)
      qh_links_target(${t} qh_simctl plugs)
      if(plugs)
        set_target_properties(${t} PROPERTIES QH_LETTERS ${QH_DRIVE_LETTERS})
      endif()
    endif()
  endforeach()
  get_property(prefixes GLOBAL PROPERTY QH_LETTER_PREFIXES)
  list(REMOVE_DUPLICATES prefixes)
  set(entries "")
  foreach(p IN LISTS prefixes)
    list(APPEND entries "\"letters_${p}\": [{\"id\": \"0\", \"slots\": ${QH_PREFIX_LETTERS}}]")
  endforeach()
  list(APPEND entries "\"screens\": [{\"id\": \"gui\", \"slots\": 1}, {\"id\": \"gui2\", \"slots\": 1}]")
  list(JOIN entries ",\n    " body)
  file(CONFIGURE OUTPUT ${CTEST_RESOURCE_SPEC_FILE} CONTENT
    "{\n  \"version\": {\"major\": 1, \"minor\": 0},\n  \"local\": [{\n    ${body}\n  }]\n}\n" @ONLY)
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL qh_assign_drive_letters)

function(qh_wine_prefix_fixture name)
  get_property(done GLOBAL PROPERTY QH_PREFIX_${name})
  if(done)
    return()
  endif()
  set_property(GLOBAL PROPERTY QH_PREFIX_${name} TRUE)
  set(anchor)
  if(name MATCHES "^gui")
    set(anchor $<TARGET_FILE:qh_prefix_anchor>)
  endif()
  add_test(NAME wine.${name}.start COMMAND ${QH_SCRIPTS}/wine-prefix start ${name} ${anchor})
  add_test(NAME wine.${name}.stop COMMAND ${QH_SCRIPTS}/wine-prefix stop ${name})
  set_tests_properties(wine.${name}.start PROPERTIES FIXTURES_SETUP wine_${name}
    ENVIRONMENT "QH_WINE_ROOT=${QH_WINE_ROOT}" RESOURCE_LOCK wine_${name}_setup)
  set_tests_properties(wine.${name}.stop PROPERTIES FIXTURES_CLEANUP wine_${name}
    ENVIRONMENT "QH_WINE_ROOT=${QH_WINE_ROOT}")
endfunction()

# qh_wine_test(NAME name TARGET target [PREFIX prefix] [ARGS ...] [ENV ...] [TIMEOUT s, default 600]
#              [LETTERS n: the drive letters it may hold at once, when more than QH_DRIVE_LETTERS])
function(qh_wine_test)
  cmake_parse_arguments(T "" "NAME;TARGET;PREFIX;TIMEOUT;LETTERS" "ARGS;ENV" ${ARGN})
  if(NOT T_PREFIX)
    set(T_PREFIX xpsp2)
  endif()
  # Room for the longest programs on a loaded machine (over 4 minutes seen
  # at twice the cores); the bound only ends programs that hang.
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set(fixtures wine_${T_PREFIX})
  qh_wine_prefix_fixture(${T_PREFIX})
  if(T_PREFIX STREQUAL "gui")
    # Two virtual screens, each in a prefix of its own (gui and gui2): CTest
    # gives a GUI program one of them (scripts/wine-run reads which), so the
    # GUI programs, most of a run's length, run two at a time.
    qh_wine_prefix_fixture(gui2)
    list(APPEND fixtures wine_gui2)
  endif()
  add_test(NAME ${T_NAME} COMMAND ${T_TARGET} ${T_ARGS})
  # A current folder of each test's own: without a configured log folder the
  # SDK writes its log files there, named after the second they start in.
  set(workdir ${CMAKE_BINARY_DIR}/testrun/${T_NAME})
  file(MAKE_DIRECTORY ${workdir})
  set_tests_properties(${T_NAME} PROPERTIES
    WORKING_DIRECTORY ${workdir}
    FIXTURES_REQUIRED "${fixtures}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QH_WINE_ROOT=${QH_WINE_ROOT};QH_PREFIX=${T_PREFIX};QH_SCRIPTS=${QH_SCRIPTS};QH_SCREENSHOT_DIR=${QH_SCREENSHOT_DIR};${T_ENV}")
  if(T_PREFIX STREQUAL "gui")
    # A screen's prefix runs one program at a time: its letters are that program's.
    set_property(TEST ${T_NAME} PROPERTY RESOURCE_GROUPS screens:1)
  elseif(TARGET ${T_TARGET})
    if(T_LETTERS)
      set_target_properties(${T_TARGET} PROPERTIES QH_LETTERS ${T_LETTERS})
    endif()
    string(TOLOWER "${T_PREFIX}" resource)
    string(MAKE_C_IDENTIFIER "${resource}" resource)
    set_property(GLOBAL APPEND PROPERTY QH_LETTER_TARGETS ${T_TARGET})
    set_property(GLOBAL APPEND PROPERTY QH_LETTER_PREFIXES ${resource})
    set(n "$<TARGET_PROPERTY:${T_TARGET},QH_LETTERS>")
    set_property(TEST ${T_NAME} PROPERTY RESOURCE_GROUPS "$<$<BOOL:${n}>:letters_${resource}:${n}>")
  endif()
endfunction()

# qh_gtest(target sources... [PREFIX p] [LIBS ...] [LETTERS n]) builds one GoogleTest
# program and registers it as one CTest test named after the target.
function(qh_gtest target)
  cmake_parse_arguments(T "" "PREFIX;LETTERS" "SOURCES;LIBS;ENV;PREFIXES" ${ARGN})
  add_executable(${target} ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${target} PRIVATE ${T_LIBS} qh_testmain)
  if(NOT T_PREFIXES)
    set(T_PREFIXES ${T_PREFIX})
  endif()
  if(NOT T_PREFIXES)
    set(T_PREFIXES xpsp2)
  endif()
  list(LENGTH T_PREFIXES n)
  foreach(p IN LISTS T_PREFIXES)
    set(name ${target})
    if(n GREATER 1)
      set(name ${target}.${p})
    endif()
    qh_wine_test(NAME ${name} TARGET ${target} PREFIX ${p} ENV ${T_ENV} LETTERS ${T_LETTERS})
  endforeach()
endfunction()

# qh_native_test(NAME name COMMAND ...) runs a Linux command beside the Wine tests.
function(qh_native_test)
  cmake_parse_arguments(T "" "NAME" "COMMAND;DEPENDS_ON" ${ARGN})
  add_test(NAME ${T_NAME} COMMAND ${T_COMMAND})
  if(T_DEPENDS_ON)
    set_tests_properties(${T_NAME} PROPERTIES DEPENDS "${T_DEPENDS_ON}")
  endif()
endfunction()

# Adds every direct subfolder that has a CMakeLists.txt.
macro(qh_add_subdirectories)
  file(GLOB _qh_subs LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
    CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT _qh_subs)
  foreach(_qh_sub IN LISTS _qh_subs)
    get_filename_component(_qh_dir ${_qh_sub} DIRECTORY)
    add_subdirectory(${_qh_dir})
  endforeach()
endmacro()
