# Setting the clock: the privilege calls, the setters and SetSystemClock on the
# fakes; the real capability code in a child user namespace; and the whole
# program under the virtual clock through the sandbox guard.
velmora_add_test(NAME privilege_test SOURCES unit/privilege_test.cpp LIBS platform_core LABELS unit)
velmora_add_test(NAME systime_set_test SOURCES unit/systime_set_test.cpp LIBS platform_core LABELS unit)
velmora_add_test(NAME set_clock_test SOURCES unit/set_clock_test.cpp LIBS velmora_sntp LABELS unit)
