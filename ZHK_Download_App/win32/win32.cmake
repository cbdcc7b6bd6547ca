# The Win32 window of the dialog, its resources and Zelvo_Download.exe.
add_library(zelvo_app_win32 STATIC ${CMAKE_CURRENT_LIST_DIR}/DownloadDialog.cpp)
target_link_libraries(zelvo_app_win32 PUBLIC zelvo_app comctl32 comdlg32 gdi32 user32)
target_compile_definitions(zelvo_app_win32 PUBLIC UNICODE _UNICODE)

add_executable(Zelvo_Download WIN32 ${CMAKE_CURRENT_LIST_DIR}/WinMain.cpp ${CMAKE_CURRENT_LIST_DIR}/Zelvo_Download.rc)
target_link_libraries(Zelvo_Download PRIVATE zelvo_app_ctrl zelvo_app_win32)
target_link_options(Zelvo_Download PRIVATE -municode)
