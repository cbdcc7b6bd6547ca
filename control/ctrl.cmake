# Result texts, message files and the profile reader: no device code, so
# the dialog and the tests can use them alone.
add_library(zelvo_messages STATIC
  ${CMAKE_CURRENT_LIST_DIR}/IniFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextCodec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CKXMessage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResultTexts.cpp
)
target_include_directories(zelvo_messages PUBLIC ${CMAKE_CURRENT_LIST_DIR})
