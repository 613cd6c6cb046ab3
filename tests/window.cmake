# The dialog framework and the main window, on the headless backend.
velmora_add_test(NAME framework_test SOURCES unit/framework_test.cpp
  LIBS platform_backend_headless LABELS unit)
velmora_add_test(NAME main_window_test SOURCES unit/main_window_test.cpp
  LIBS velmora_app platform_backend_headless LABELS unit)
velmora_add_test(NAME command_line_test SOURCES unit/command_line_test.cpp
  LIBS velmora_app platform_backend_headless LABELS unit)
