add_library(vok_console STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/console.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/screen.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/sjis.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/term_parser.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/keys.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/term_output.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/term_backend.cpp)
target_include_directories(vok_console PUBLIC ${PROJECT_SOURCE_DIR}/src)

if(VOKHEAD_TESTS)
  find_package(Threads REQUIRED)
  add_executable(console_test
    ${CMAKE_CURRENT_SOURCE_DIR}/screen_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/console_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/keys_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/term_output_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/term_backend_test.cpp)
  target_link_libraries(console_test PRIVATE vok_console GTest::gtest_main Threads::Threads util)
  gtest_discover_tests(console_test)
endif()
