# Result texts, message files and the profile reader: no device code, so
# the dialog and the tests can use them alone.
add_library(zelvo_messages STATIC
  ${CMAKE_CURRENT_LIST_DIR}/IniFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextCodec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CKXMessage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResultTexts.cpp
)
target_include_directories(zelvo_messages PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(zelvo_messages PRIVATE zelvo_platform)

# The control object and the firmware operations, on top of the tool's
# device layer.
add_library(zelvo_control STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CKXCtrl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OpenSequence.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FirmwareFile.cpp
)
target_include_directories(zelvo_control PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(zelvo_control PUBLIC zelvo_device zelvo_logfiles zelvo_messages
                      PRIVATE zelvo_protocol zelvo_platform ${CMAKE_DL_LIBS})
