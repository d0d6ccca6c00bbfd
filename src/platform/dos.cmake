add_library(vok_dos STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/dos_drive.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/dos_memory.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/dos_names.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/dos_stream.cpp)
target_include_directories(vok_dos PUBLIC ${PROJECT_SOURCE_DIR}/src)

if(VOKHEAD_TESTS)
  add_executable(dos_test
    ${CMAKE_CURRENT_SOURCE_DIR}/dos_curdir_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/dos_file_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/dos_find_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/dos_memory_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/dos_names_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/dos_stream_test.cpp)
  target_link_libraries(dos_test PRIVATE vok_dos GTest::gtest_main)
  gtest_discover_tests(dos_test DISCOVERY_TIMEOUT 30)
endif()
