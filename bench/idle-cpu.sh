#!/usr/bin/env bash
# The idle application's CPU use over 60 s, disarmed and then armed, on a
# temporary simulated Mac (offscreen). Prints the share of one core for each;
# exits 1 when either reaches 1 %. Not run by the tests.
#   bash bench/idle-cpu.sh [seconds]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${QUILLMOOR_BUILD_DIR:-$ROOT/build}"
APP="$BUILD/Quillmoor.app/Contents/MacOS/Quillmoor"
SECONDS_EACH="${1:-60}"
[[ -x "$APP" ]] || { echo "idle-cpu: build first (bash scripts/build)" >&2; exit 2; }

T="$(mktemp -d)"
trap 'kill "$PID" 2>/dev/null || true; wait "$PID" 2>/dev/null || true; rm -rf "$T"' EXIT
mkdir -p "$T"/{home,data,config,state,sim}
export HOME="$T/home" XDG_DATA_HOME="$T/data" XDG_CONFIG_HOME="$T/config" XDG_STATE_HOME="$T/state"
export QUILLMOOR_SIM_DIR="$T/sim" QT_QPA_PLATFORM=offscreen

"$APP" >/dev/null 2>&1 &
PID=$!
sleep 3
TICKS="$(getconf CLK_TCK)"

cpu_ticks() { awk '{print $14 + $15}' "/proc/$PID/stat"; }

measure() {
  local before after
  before="$(cpu_ticks)"
  sleep "$SECONDS_EACH"
  after="$(cpu_ticks)"
  awk -v d="$((after - before))" -v t="$TICKS" -v s="$SECONDS_EACH" 'BEGIN { printf "%.3f", 100 * d / t / s }'
}

disarmed="$(measure)"
"$APP" --open-url "quillmoor://arm" >/dev/null 2>&1 || true
sleep 2
armed="$(measure)"
echo "idle CPU, share of one core over ${SECONDS_EACH} s: disarmed ${disarmed} %, armed ${armed} %"
awk -v a="$disarmed" -v b="$armed" 'BEGIN { exit (a < 1 && b < 1) ? 0 : 1 }'
