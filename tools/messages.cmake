# vokhead_messages(<library> <table>): the library's console texts. The
# table (MESSAGE(kName, "text") lines, the texts as the user reads them, in
# UTF-8) is turned at build time into <library>/messages_sjis.h, which holds
# each text as a Shift-JIS (CP932) byte string in <library>::messages, and
# the library's users find that header on their include path.
set(VOKHEAD_MESSAGES_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/messages.cpp)
set(VOKHEAD_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)

function(vokhead_messages library table)
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/${table})
  file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${source})
  set(header ${VOKHEAD_GENERATED_DIR}/${library}/messages_sjis.h)
  add_executable(${library}_messages ${VOKHEAD_MESSAGES_GENERATOR})
  target_compile_definitions(${library}_messages PRIVATE VOKHEAD_MESSAGES="${source}")
  target_link_libraries(${library}_messages PRIVATE text)
  add_custom_command(
    OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VOKHEAD_GENERATED_DIR}/${library}
    COMMAND ${library}_messages ${library} ${shown} ${header}
    DEPENDS ${library}_messages ${source}
    COMMENT "Shift-JIS texts of ${library}"
    VERBATIM)
  add_custom_target(${library}_messages_sjis DEPENDS ${header})
  add_dependencies(${library} ${library}_messages_sjis)
  target_include_directories(${library} PUBLIC ${VOKHEAD_GENERATED_DIR})
endfunction()
