#!/usr/bin/env bash
# The idle application's CPU use over a fixed time, disarmed and then armed,
# on a temporary simulated Mac (offscreen): a returning user (onboarding and
# survey behind them, so no window animates) with every module on that needs
# no hardware, permission or privileged helper. Prints the share of one core
# for each; exits 1 when either reaches 1 %. Not run by the tests.
#   bash bench/idle-cpu.sh [seconds]     (default 60 s each)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${QUILLMOOR_BUILD_DIR:-$ROOT/build}"
APP="$BUILD/Quillmoor.app/Contents/MacOS/Quillmoor"
SECONDS_EACH="${1:-60}"
[[ -x "$APP" ]] || { echo "idle-cpu: build first (bash scripts/build)" >&2; exit 2; }
[[ "$SECONDS_EACH" =~ ^[1-9][0-9]*$ ]] || { echo "idle-cpu: seconds must be a whole number above 0" >&2; exit 2; }

PID=""
T="$(mktemp -d)"
trap '[[ -n "$PID" ]] && { kill "$PID" 2>/dev/null || true; wait "$PID" 2>/dev/null || true; }; rm -rf "$T"' EXIT
mkdir -p "$T"/{home,data,config/quillmoor,state,sim}
export HOME="$T/home" XDG_DATA_HOME="$T/data" XDG_CONFIG_HOME="$T/config" XDG_STATE_HOME="$T/state" XDG_CACHE_HOME="$T/home/.cache"
export QUILLMOOR_SIM_DIR="$T/sim" QT_QPA_PLATFORM=offscreen

# Left off: the modules that talk to the privileged helper (fans, SMC, power
# settings), need a permission (Accessibility, input, Bluetooth, location)
# or drive a device, and the developer-only demo.
MODULES=(agentNotificationsEnabled agentStatusEnabled alwaysOnAtHomeEnabled armOnScheduleEnabled
  armWhenDriveConnectsEnabled armWhileAppRunsEnabled awakeWhileConnectedEnabled bagCheckEnabled
  batteryBudgetEnabled ejectOnSleepEnabled finishJobsEnabled finishWorkEnabled homeServerEnabled
  keepAwakeEnabled lidCloseSoundEnabled lidShortcutsEnabled passwordAfterCloseEnabled
  quietCloseEnabled sleepTimerEnabled timeLimitEnabled)
{
  printf '{\n  "onboardingCompleted": true,\n  "acquisitionSurveyOffered": true'
  for key in "${MODULES[@]}"; do printf ',\n  "%s": true' "$key"; done
  printf '\n}\n'
} > "$T/config/quillmoor/com.orvane.quillmoor.json"

"$APP" >"$T/app.out" 2>&1 &
PID=$!
# Launched once a Shortcuts request is answered (the launch has finished).
for _ in $(seq 100); do
  "$APP" --run-shortcut status >/dev/null 2>&1 && break
  kill -0 "$PID" 2>/dev/null || { echo "idle-cpu: the application exited" >&2; cat "$T/app.out" >&2; exit 2; }
  sleep 0.2
done
sleep 3
TICKS="$(getconf CLK_TCK)"

cpu_ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$PID/stat"; }

measure() {
  local before after
  before="$(cpu_ticks)"
  sleep "$SECONDS_EACH"
  after="$(cpu_ticks)"
  awk -v d="$((after - before))" -v t="$TICKS" -v s="$SECONDS_EACH" 'BEGIN { printf "%.3f", 100 * d / t / s }'
}

disarmed="$(measure)"
"$APP" --run-shortcut arm >/dev/null 2>&1 || { echo "idle-cpu: the arm request failed" >&2; exit 2; }
"$APP" --run-shortcut status 2>/dev/null | grep -q "is armed" || { echo "idle-cpu: not armed after the request" >&2; exit 2; }
sleep 2
armed="$(measure)"
echo "idle CPU, share of one core over ${SECONDS_EACH} s: disarmed ${disarmed} %, armed ${armed} %"
awk -v a="$disarmed" -v b="$armed" 'BEGIN { exit (a < 1 && b < 1) ? 0 : 1 }'
