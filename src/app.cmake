# The application object and its dialogs, on the dialog framework. Which backend
# shows them is the executable's or the test's choice.
add_library(velmora_app STATIC Velmora.cpp VelmoraDlg.cpp CommandLine.cpp)
target_include_directories(velmora_app PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(velmora_app PUBLIC velmora_sntp platform_afx velmora_resources)
