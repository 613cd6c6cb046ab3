# The program: the application and its dialogs shown by the GTK 3 backend. The
# backend is chosen here and nowhere else; the tests link the headless one.
if(VELMORA_GTK AND TARGET velmora_app AND TARGET platform_backend_gtk)
  add_executable(velmora ${PROJECT_SOURCE_DIR}/platform/backends/gtk/main.cpp)
  get_target_property(_velmora_app_type velmora_app TYPE)
  if(_velmora_app_type STREQUAL "STATIC_LIBRARY")
    # The one application object is found at run time, never named: keep it in.
    target_link_libraries(velmora PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,velmora_app>")
  else()
    target_link_libraries(velmora PRIVATE velmora_app)
  endif()
  target_link_libraries(velmora PRIVATE platform_backend_gtk)
  # The framework reads the program's resource table, which no library before it
  # names: ask the linker for it from the start, so the archive order cannot drop it.
  target_link_options(velmora PRIVATE "LINKER:-u,g_moduleResources")
endif()
