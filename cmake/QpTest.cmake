# qp_add_test(NAME <name> SOURCES <files...> LIBS <libs...> [LABELS <labels...>])
# One GoogleTest executable per area. Each of its test cases is a CTest test of its own, named
# <name>.<Suite>.<Case>, so that the cases of a slow area spread over the cores and
# `ctest -R <name>` still runs the whole area. The cases are listed when CTest runs.
find_package(GTest REQUIRED)
include(GoogleTest)
# Every test's environment under the sanitizers: leaks inside system libraries (fonts, D-Bus,
# audio) that live as long as the process are not ours.
set(QP_SANITIZER_TEST_ENV "")
if(QP_SANITIZE)
  set(QP_SANITIZER_TEST_ENV
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan-system.supp:print_suppressions=0")
endif()
function(qp_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${T_NAME} PRIVATE
    QP_TESTDATA="${QP_TESTDATA_DIR}"
    QP_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QP_BIN_DIR="${QP_BIN_DIR}")
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${T_NAME}
    TEST_PREFIX "${T_NAME}."
    EXTRA_ARGS --gtest_brief=1
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    TEST_LIST ${T_NAME}_TESTS)
  # Properties whose values are lists do not pass through the discovery's PROPERTIES, so they
  # are set by a script CTest reads after the list of cases.
  set(env "QT_QPA_PLATFORM=offscreen;TZ=Europe/Berlin")
  if(QP_SANITIZER_TEST_ENV)
    string(APPEND env ";${QP_SANITIZER_TEST_ENV}")
  endif()
  set(props "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_properties.cmake")
  file(GENERATE OUTPUT "${props}" CONTENT
"if(${T_NAME}_TESTS)
  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES
    ENVIRONMENT \"${env}\" TIMEOUT 900 LABELS \"${T_LABELS}\")
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${props}")
endfunction()

# qp_add_library(<name> [RECURSE] [PUBLIC_LIBS <libs...>] [PRIVATE_LIBS <libs...>])
# A static library of every .cpp/.c in the calling folder, or below it with RECURSE (an
# interface library while the folder has none yet). The folder's parent is the include root, so code includes
# "engine/component/Base.h", "platform/...", "crypto/core/...".
function(qp_add_library name)
  cmake_parse_arguments(L "RECURSE" "" "PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  set(glob GLOB)
  if(L_RECURSE)
    set(glob GLOB_RECURSE)
  endif()
  file(${glob} srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${L_PUBLIC_LIBS} PRIVATE ${L_PRIVATE_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${L_PUBLIC_LIBS})
  endif()
endfunction()
