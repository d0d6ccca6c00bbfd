add_library(vok_console STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/console.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/screen.cpp)
target_include_directories(vok_console PUBLIC ${PROJECT_SOURCE_DIR}/src)
