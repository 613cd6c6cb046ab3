# The platform's behaviour as contract tables (tests/contract), the same table
# sources run against each implementation, chosen by the environment file linked
# with them: the Linux layer, inside the clock guard and a private network with
# only its loopback up; and the simulators of tests/support. Each run appends
# its rows' outcomes to $VELMORA_CONTRACT_RESULTS when that is set;
# contract/side_by_side.sh prints such a file as one column per implementation.
set(_contract_tables
  contract/contract.cpp
  contract/sockets_contract.cpp
  contract/systime_contract.cpp
  contract/privileges_contract.cpp)

add_executable(contract_simulator_test ${_contract_tables} contract/simulator_environment.cpp)
target_link_libraries(contract_simulator_test PRIVATE velmora_test_support GTest::gtest)
add_test(NAME contract_simulator COMMAND contract_simulator_test)
set_tests_properties(contract_simulator PROPERTIES LABELS "unit;contract")

add_executable(contract_linux_test ${_contract_tables} contract/linux_environment.cpp)
target_link_libraries(contract_linux_test PRIVATE velmora_test_support GTest::gtest)
add_dependencies(contract_linux_test velmora_vclock)
velmora_add_guarded_test(NAME contract_linux LABELS integration contract TIMEOUT 60
  COMMAND ${VELMORA_SANDBOX} --net --preload $<TARGET_FILE:velmora_vclock> -- $<TARGET_FILE:contract_linux_test>)
