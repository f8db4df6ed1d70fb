# A layer is one static library made of every .cpp in its folder (not in
# sub-folders named "program"). A layer without sources yet is an interface
# library, so targets above it link the same way once it gets code.
function(zt_layer target dir)
  file(GLOB _srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${dir}/*.cpp")
  if(_srcs)
    add_library(${target} STATIC ${_srcs})
    target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}/${dir}")
    target_link_libraries(${target} PUBLIC ${ARGN})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${CMAKE_SOURCE_DIR}/${dir}")
    target_link_libraries(${target} INTERFACE ${ARGN})
  endif()
endfunction()

# One test program per test folder, linked with the given layer; each
# program is one CTest test (starting a sanitizer build once per case would
# cost more than the cases themselves).
function(zt_test_folder name dir layer)
  file(GLOB _srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp")
  if(NOT _srcs)
    return()
  endif()
  add_executable(${name} ${_srcs})
  target_link_libraries(${name} PRIVATE ${layer} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/support")
  if(ZT_SANITIZE)
    # Test bodies gain nothing from optimisation; unoptimised they compile in
    # about half the time.
    target_compile_options(${name} PRIVATE -O0)
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "ZT_TEST_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# Runs moc on a target that has sources (an interface library has none).
function(zt_qt_automoc target)
  get_target_property(_type ${target} TYPE)
  if(NOT _type STREQUAL "INTERFACE_LIBRARY")
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  endif()
endfunction()
