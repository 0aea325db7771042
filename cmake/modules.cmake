# quillmar_module(NAME DEPS ...): static library quillmar_NAME from src/NAME/*.cpp
# (an interface library while the folder has no sources yet). Headers are included
# as "NAME/header.h" from src/.
function(quillmar_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
  if(srcs)
    add_library(quillmar_${name} STATIC ${srcs})
    target_include_directories(quillmar_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    set(deps)
    foreach(d ${M_DEPS})
      if(d MATCHES "::")
        list(APPEND deps ${d})
      else()
        list(APPEND deps quillmar_${d})
      endif()
    endforeach()
    target_link_libraries(quillmar_${name} PUBLIC ${deps})
  else()
    add_library(quillmar_${name} INTERFACE)
    target_include_directories(quillmar_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  endif()
endfunction()

# quillmar_qt_module(NAME DEPS ...): like quillmar_module, for Qt code (src/NAME/*.cpp,
# excluding src/NAME/main/ which holds the program's entry point).
function(quillmar_qt_module name)
  cmake_parse_arguments(M "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp ${CMAKE_SOURCE_DIR}/src/${name}/*.h)
  list(FILTER srcs EXCLUDE REGEX "/src/${name}/main/")
  list(FILTER srcs INCLUDE REGEX "\\.(cpp|h)$")
  set(cpps ${srcs})
  list(FILTER cpps INCLUDE REGEX "\\.cpp$")
  if(cpps)
    add_library(quillmar_${name} STATIC ${srcs})
    target_include_directories(quillmar_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(quillmar_${name} PUBLIC ${M_DEPS})
  else()
    add_library(quillmar_${name} INTERFACE)
    target_include_directories(quillmar_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(quillmar_${name} INTERFACE ${M_DEPS})
  endif()
endfunction()

# quillmar_tests(NAME LIBS ...): test_NAME from tests/NAME/*.cpp, run by ctest.
function(quillmar_tests name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${name}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(test_${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(test_${name} PRIVATE
    QUILLMAR_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QUILLMAR_SHARED_DATA="${CMAKE_SOURCE_DIR}/../shared/data"
    QUILLMAR_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(test_${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
