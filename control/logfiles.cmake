# The diagnostic log files; the dump files of the device layer append
# through platform/ instead.
add_library(zelvo_logfiles STATIC ${CMAKE_CURRENT_LIST_DIR}/LogFile.cpp)
target_include_directories(zelvo_logfiles PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(zelvo_logfiles PUBLIC zelvo_platform)
