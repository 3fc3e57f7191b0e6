#!/usr/bin/env bash
# Sets up, builds and starts Ixo.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/tools/build.sh" "$here/build"
exec "$here/build/bin/Ixo" "$@"
