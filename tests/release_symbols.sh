#!/usr/bin/env bash
# The shipped program holds no test double: no simulator, no test control, no
# fault injection, nothing of tests/support. Reads the program's symbol table.
#
#   release_symbols.sh PROGRAM
set -euo pipefail
program=${1:?usage: release_symbols.sh PROGRAM}
command -v nm >/dev/null || { echo "release_symbols.sh: nm (binutils) is missing" >&2; exit 1; }
symbols=$(nm -C "$program")

# nm read a real symbol table: the layer's Linux implementations are in it.
for wanted in 'layer::LinuxClock()' 'layer::LinuxCapabilities()' 'layer::LinuxSockets()'; do
  grep -qF "$wanted" <<<"$symbols" || { echo "release_symbols.sh: $wanted not found in $program" >&2; exit 1; }
done

doubles='testing_support::|Simulated|Fake[A-Z]|InjectSocketFailure|SetWinsockGrantedVersion|FailWinsockStartupWith|InstallResolver|ControlledSockets|FailureFor|PrivilegeCall|FailSetWith'
if found=$(grep -E "$doubles" <<<"$symbols"); then
  echo "release_symbols.sh: test doubles in $program:" >&2
  echo "$found" >&2
  exit 1
fi
echo "no test double among the $(wc -l <<<"$symbols") symbols of $program"
