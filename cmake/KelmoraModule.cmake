# Helpers that turn one source folder into one extension module of the package.
#
#   kelmora_module(kelmora.units [LIBS lib ...])
#
# in src/kelmora/units/CMakeLists.txt builds src/kelmora/units/*.cpp (the bindings) into
# build/python/kelmora/units.abi3.so against the stable ABI, exporting only PyInit_units.
# When the folder has a kernel/ subfolder, its *.cpp become a pure C++ static library
# (kx_kernel_<name>, no Python types) that the module links, and tests/cpp/<path>/*.cpp
# become a GoogleTest program run by ctest.

set(KX_PYTHON_TREE ${CMAKE_BINARY_DIR}/python)
set(KX_TESTMOD_DIR ${CMAKE_BINARY_DIR}/testmods)

execute_process(
  COMMAND ${KX_PYTHON} -c "import sysconfig; print(sysconfig.get_paths()['include'])"
  OUTPUT_VARIABLE KX_PYTHON_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE _kx_py_rc)
if(NOT _kx_py_rc EQUAL 0 OR NOT EXISTS ${KX_PYTHON_INCLUDE}/Python.h)
  message(FATAL_ERROR "Python headers of ${KX_PYTHON} not found (install python3-dev)")
endif()

find_package(Eigen3 3.3 REQUIRED NO_MODULE)
find_package(GTest REQUIRED)
include(GoogleTest)

# Flags shared by every target, so that all of them can reuse one precompiled header.
# EIGEN_NO_DEBUG: Eigen checks every index of every [] and () in its debug mode, which the
# release build would otherwise keep (it sets no NDEBUG); the kernels check their inputs
# themselves.
add_compile_definitions(Py_LIMITED_API=0x03090000 PY_SSIZE_T_CLEAN EIGEN_MPL2_ONLY EIGEN_NO_DEBUG)
add_compile_options(-Wall -Wextra -Wno-missing-field-initializers -Wno-cast-function-type)
# The tree builds without a warning; CI (KX_WERROR=ON) keeps it so.
option(KX_WERROR "Treat compiler warnings as errors" OFF)
if(KX_WERROR)
  add_compile_options(-Werror)
endif()
if(CCACHE_PROGRAM)
  add_compile_options(-fpch-preprocess)
endif()

add_library(kx_pch OBJECT ${CMAKE_SOURCE_DIR}/src/common/pch.cpp)
target_link_libraries(kx_pch PUBLIC Eigen3::Eigen)
target_precompile_headers(kx_pch PRIVATE ${CMAKE_SOURCE_DIR}/src/common/kx_pch.hpp)

function(_kx_use_pch target)
  target_precompile_headers(${target} REUSE_FROM kx_pch)
  get_target_property(kind ${target} TYPE)
  if(kind STREQUAL "EXECUTABLE")
    # Same code model as the shared precompiled header.
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${target} PRIVATE -fPIC)
  endif()
  target_link_libraries(${target} PRIVATE Eigen3::Eigen)
endfunction()

# Shared part of kelmora_module and kelmora_test_module.
function(_kx_extension target dotted outdir)
  string(REPLACE "." ";" parts ${dotted})
  list(GET parts -1 short)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    message(FATAL_ERROR "${dotted}: no binding sources in ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  add_library(${target} MODULE ${sources})
  set(info_dir ${CMAKE_CURRENT_BINARY_DIR}/kx_info_${target})
  file(WRITE ${info_dir}/kx_module_info.hpp.in
       "#pragma once\n#define KX_MODULE_NAME \"${dotted}\"\n#define KX_MODULE_INIT PyInit_${short}\n")
  configure_file(${info_dir}/kx_module_info.hpp.in ${info_dir}/kx_module_info.hpp COPYONLY)
  file(WRITE ${info_dir}/exports.map.in "{ global: PyInit_${short}; local: *; };\n")
  configure_file(${info_dir}/exports.map.in ${info_dir}/exports.map COPYONLY)
  target_include_directories(${target} PRIVATE ${info_dir} ${KX_PYTHON_INCLUDE})
  target_link_libraries(${target} PRIVATE kx_py kx_parity)
  target_link_options(${target} PRIVATE -Wl,--version-script=${info_dir}/exports.map -Wl,--as-needed)
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ".abi3.so" OUTPUT_NAME ${short}
    LIBRARY_OUTPUT_DIRECTORY ${outdir}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${info_dir}/exports.map)
  _kx_use_pch(${target})
endfunction()

function(kelmora_module dotted)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  string(REPLACE "." ";" parts ${dotted})
  list(GET parts 0 root)
  if(NOT root STREQUAL "kelmora")
    message(FATAL_ERROR "kelmora_module: ${dotted} is not in the kelmora package")
  endif()
  list(REMOVE_AT parts 0)
  list(POP_BACK parts short)
  string(REPLACE ";" "/" subpkg "${parts}")
  string(REPLACE ";" "_" flat "${parts};${short}")
  string(REGEX REPLACE "^_" "" flat "${flat}")
  set(outdir ${KX_PYTHON_TREE}/kelmora)
  set(relpath ${short})
  if(subpkg)
    set(outdir ${outdir}/${subpkg})
    set(relpath ${subpkg}/${short})
  endif()
  set(target kx_mod_${flat})
  _kx_extension(${target} ${dotted} ${outdir})
  add_dependencies(${target} kx_python_files)
  if(ARG_LIBS)
    target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  endif()
  if(dotted MATCHES "^kelmora\\.gui\\.")
    target_link_libraries(${target} PRIVATE kx_gui)
  endif()

  file(GLOB kernel_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/kernel/*.cpp)
  if(kernel_sources)
    set(kernel kx_kernel_${flat})
    add_library(${kernel} STATIC ${kernel_sources})
    target_include_directories(${kernel} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/kernel)
    target_link_libraries(${kernel} PUBLIC kx_parity kx_messages Eigen3::Eigen)
    _kx_use_pch(${kernel})
    target_link_libraries(${target} PRIVATE ${kernel})
    file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/cpp/${relpath}/*.cpp)
    if(test_sources)
      set(test_exe kx_test_${flat})
      add_executable(${test_exe} ${test_sources})
      target_link_libraries(${test_exe} PRIVATE ${kernel} GTest::gtest_main)
      _kx_use_pch(${test_exe})
      gtest_discover_tests(${test_exe} TEST_PREFIX "${flat}." DISCOVERY_MODE PRE_TEST)
    endif()
  endif()
endfunction()

# Extension modules that exist only for the tests (build/testmods, not installed).
function(kelmora_test_module name)
  _kx_extension(kx_testmod_${name} ${name} ${KX_TESTMOD_DIR})
endfunction()

# Copies the package's Python-side files and data (python/) into build/python.
function(kx_python_tree)
  add_custom_target(kx_python_files ALL
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/python ${KX_PYTHON_TREE}
    COMMENT "Laying out the package in ${KX_PYTHON_TREE}")
endfunction()
