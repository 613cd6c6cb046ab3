#!/usr/bin/env bash
# Stands for a test that this build could not register because something it needs
# is missing: says what, and ends as skipped (77); in CI (CI=true), where
# scripts/setup.sh installed everything, it fails instead: nothing is skipped there.
#
#   unavailable.sh WHY...
set -euo pipefail
. "$(dirname "$0")/../e2e/lib.sh"
e2e_skip "$*"
