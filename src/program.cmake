# The program: the application and its dialogs shown by the GTK 3 backend. The
# backend is chosen here and nowhere else; the tests link the headless one. The
# Windows build makes its own program over the real dialog manager (platform/win32).
if(VELMORA_GTK AND NOT WIN32)
  add_executable(velmora ${PROJECT_SOURCE_DIR}/platform/backends/gtk/main.cpp)
  # The one application object is found at run time, never named: keep it in.
  target_link_libraries(velmora PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,velmora_app>")
  target_link_libraries(velmora PRIVATE platform_backend_gtk)
  # The framework reads the program's resource table, which no library before it
  # names: ask the linker for it from the start, so the archive order cannot drop it.
  target_link_options(velmora PRIVATE "LINKER:-u,g_moduleResources")
endif()
