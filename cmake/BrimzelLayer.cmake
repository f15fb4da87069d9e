# SPDX-License-Identifier: GPL-3.0-or-later
# One static library per source layer. A layer's sources are every .cpp in its
# folder, except files whose names mark them as windows (fm*, *Dialog*), which
# go into a separate "<layer>_widgets" library so the core never needs a display.
# WIDGET_FILES adds name patterns (regular expressions on the file name) of
# further widget files, such as controls the windows use. EXCLUDE names files
# the layer's libraries leave out (the folder builds them into a library of its
# own). Window layouts are Qt Designer .ui files beside their code, compiled by
# AUTOUIC.
function(brimzel_layer name)
  cmake_parse_arguments(L "" "" "DEPS;WIDGET_DEPS;WIDGET_FILES;EXCLUDE" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB ui_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.ui)
  set(core_sources)
  set(widget_sources)
  foreach(src IN LISTS all_sources)
    get_filename_component(base ${src} NAME)
    set(excluded FALSE)
    foreach(pattern IN LISTS L_EXCLUDE)
      if(base MATCHES "${pattern}")
        set(excluded TRUE)
      endif()
    endforeach()
    if(excluded)
      continue()
    endif()
    set(is_widget FALSE)
    if(base MATCHES "^fm" OR base MATCHES "Dialog")
      set(is_widget TRUE)
    endif()
    foreach(pattern IN LISTS L_WIDGET_FILES)
      if(base MATCHES "${pattern}")
        set(is_widget TRUE)
      endif()
    endforeach()
    if(is_widget)
      list(APPEND widget_sources ${src})
    else()
      list(APPEND core_sources ${src})
    endif()
  endforeach()
  if(core_sources)
    add_library(brimzel_${name} STATIC ${core_sources})
    target_include_directories(brimzel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(brimzel_${name} PUBLIC ${L_DEPS})
  else()
    # A layer that holds only headers so far.
    add_library(brimzel_${name} INTERFACE)
    target_include_directories(brimzel_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(brimzel_${name} INTERFACE ${L_DEPS})
  endif()
  if(widget_sources)
    add_library(brimzel_${name}_widgets STATIC ${widget_sources} ${ui_files})
    set_target_properties(brimzel_${name}_widgets PROPERTIES AUTOUIC ON)
    target_include_directories(brimzel_${name}_widgets PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(brimzel_${name}_widgets PUBLIC brimzel_${name} Qt6::Widgets ${L_WIDGET_DEPS})
  endif()
endfunction()

# A test executable per layer: every .cpp of the test folder, GoogleTest, and
# the offscreen platform so Qt GUI classes work without a display. QT_APP
# (QCoreApplication, QGuiApplication or QApplication) gives the tests a main
# that creates that application object first.
function(brimzel_tests name)
  cmake_parse_arguments(T "" "QT_APP" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE ${T_DEPS} GTest::gtest GTest::gmock)
  if(T_QT_APP)
    target_sources(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/QtTestMain.cpp)
    target_compile_definitions(test_${name} PRIVATE BRIMZEL_TEST_QT_APP=${T_QT_APP})
    target_link_libraries(test_${name} PRIVATE Qt6::Widgets)
  else()
    target_link_libraries(test_${name} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(test_${name} PRIVATE BRIMZEL_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data")
  gtest_discover_tests(test_${name}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
endfunction()
