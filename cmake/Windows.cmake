# The download tool on Windows: the command line zelvo-download.exe and the
# dialog Zelvo_Download.exe over the Win32 platform layer, plus their tests
# (run under Wine by ctest). Nothing of the filter, Qt or CUPS.
if(ZELVO_SANITIZE OR ZELVO_FUZZ)
  message(FATAL_ERROR "The Windows build has no sanitizer or fuzzer variant.")
endif()
foreach(dir platform protocol control device ZHK_Download_App)
  add_subdirectory(${dir})
endforeach()
if(ZELVO_BUILD_TESTS)
  add_subdirectory(tools/virtual-printer/windows ${CMAKE_BINARY_DIR}/tools/virtual-printer)
  add_subdirectory(tests/windows)
endif()
