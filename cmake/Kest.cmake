# Helpers shared by every folder's CMakeLists.txt.

set(KEST_WARNINGS -Wall -Wextra)

if(KEST_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KEST_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# kest_library(<name> [DEPS <targets...>]): a static library of every .cpp/.c file
# under the current folder (recursively, unless NO_RECURSE is given).
function(kest_library name)
  cmake_parse_arguments(A "NO_RECURSE" "" "DEPS;EXCLUDE" ${ARGN})
  if(A_NO_RECURSE)
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  else()
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  endif()
  foreach(ex IN LISTS A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  if(NOT srcs)
    # Headers only so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${KEST_WARNINGS})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# An executable of every .cpp in the current folder; false in <found> when there is none.
function(kest_folder_program name found)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    set(${found} FALSE PARENT_SCOPE)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${KEST_WARNINGS})
  set(${found} TRUE PARENT_SCOPE)
endfunction()

# kest_test(<name> [DEPS <targets...>] [TIMEOUT s]): one GoogleTest program of every .cpp
# in the current folder, its cases registered with CTest.
function(kest_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "DEPS" ${ARGN})
  kest_folder_program(${name} found)
  if(NOT found)
    return()
  endif()
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    KEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}" KEST_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${A_TIMEOUT} LABELS ${name})
endfunction()

# kest_tool(<name> <sources...> [DEPS <targets...>]): an executable.
function(kest_tool name)
  cmake_parse_arguments(A "" "" "DEPS;SOURCES" ${ARGN})
  add_executable(${name} ${A_SOURCES} ${A_UNPARSED_ARGUMENTS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${KEST_WARNINGS})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
endfunction()

# kest_bench(<name> DEPS <targets...>): a Google Benchmark program of every .cpp in
# the current folder.
function(kest_bench name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  kest_folder_program(${name} found)
  if(NOT found)
    return()
  endif()
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark Threads::Threads)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()

# kest_fuzzer(<name> <source> DEPS <targets...>): a libFuzzer target.
function(kest_fuzzer name source)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
endfunction()

# Adds every subfolder of the current folder that carries a CMakeLists.txt.
function(kest_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child IN LISTS children)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
