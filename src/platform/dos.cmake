add_library(vok_dos STATIC
  ${CMAKE_CURRENT_SOURCE_DIR}/dos_drive.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/dos_memory.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/dos_names.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/dos_stream.cpp)
target_include_directories(vok_dos PUBLIC ${PROJECT_SOURCE_DIR}/src)
