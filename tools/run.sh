#!/usr/bin/env bash
# Sets up, builds and starts Ixo. Only the program and the two libraries it loads at run time are
# built here; tools/test.sh builds the tests and benchmarks.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
IXO_TARGETS="Ixo glyphlib lame_enc" bash "$here/tools/build.sh" "$here/build"
exec "$here/build/bin/Ixo" "$@"
