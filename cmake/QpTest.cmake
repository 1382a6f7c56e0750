# qp_add_test(NAME <name> SOURCES <files...> LIBS <libs...> [LABELS <labels...>])
# One GoogleTest executable per area, run by CTest as one test.
find_package(GTest REQUIRED)
function(qp_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${T_NAME} PRIVATE
    QP_TESTDATA="${QP_TESTDATA_DIR}"
    QP_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    QP_BIN_DIR="${QP_BIN_DIR}")
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME} --gtest_brief=1)
  set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TZ=Europe/Berlin" TIMEOUT 900)
  if(T_LABELS)
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  endif()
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
