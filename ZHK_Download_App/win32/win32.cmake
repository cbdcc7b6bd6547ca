# The Win32 window of the dialog, its resources and Zelvo_Download.exe.
add_library(zelvo_app_win32 STATIC ${CMAKE_CURRENT_LIST_DIR}/DownloadDialog.cpp)
target_link_libraries(zelvo_app_win32 PUBLIC zelvo_app comctl32 comdlg32 gdi32 user32)
target_compile_definitions(zelvo_app_win32 PUBLIC UNICODE _UNICODE)

add_executable(Zelvo_Download WIN32 ${CMAKE_CURRENT_LIST_DIR}/WinMain.cpp ${CMAKE_CURRENT_LIST_DIR}/Zelvo_Download.rc)
target_link_libraries(Zelvo_Download PRIVATE zelvo_app_ctrl zelvo_app_win32)
target_link_options(Zelvo_Download PRIVATE -municode)

# zelvo_version_resource(TARGET NAME DESCRIPTION [MANIFEST]): the version
# resource (and, when given, the manifest) of one program.
function(zelvo_version_resource target name description)
  set(ZELVO_RC_NAME ${name})
  set(ZELVO_RC_DESCRIPTION ${description})
  set(ZELVO_RC_PATCH ${PROJECT_VERSION_PATCH})
  if(NOT ZELVO_RC_PATCH)
    set(ZELVO_RC_PATCH 0)
  endif()
  set(ZELVO_RC_MANIFEST "")
  if(ARGC GREATER 3)
    set(ZELVO_RC_MANIFEST "CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST \"${ARGV3}\"")
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/Version.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${name}-version.rc @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${name}-version.rc)
endfunction()
zelvo_version_resource(Zelvo_Download Zelvo_Download "Zelvo firmware download")
zelvo_version_resource(zelvo-download zelvo-download "Zelvo firmware download (command line)"
                       ${CMAKE_CURRENT_LIST_DIR}/zelvo-download.manifest)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/Zelvo_Download.rc APPEND PROPERTY OBJECT_DEPENDS
             ${CMAKE_CURRENT_LIST_DIR}/Zelvo_Download.manifest)
