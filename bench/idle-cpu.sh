#!/usr/bin/env bash
# The idle CPU use of what Quillmoor runs (the application, the relaunch
# watchdog it registers and the privileged helper daemon its modules start),
# over a fixed time, disarmed and armed, on a temporary simulated Mac
# (offscreen): a returning user (onboarding and survey behind them, so no
# window animates) with every module on that needs no hardware or
# permission. Armed is such a launch as it stays (Always On at Home arms it
# on the charger and Home Server keeps it armed); disarmed is a launch with
# those two off. Each phase is a launch of its own; before it measures, it
# checks that each module it turned on came on, that the watchdog and the
# helper run, and the arm state. Prints the share of one core per run and
# phase, with the lowest, middle and highest run; exits 1 when a run reaches
# 1 %. Not run by the tests.
#   bash bench/idle-cpu.sh [seconds] [runs]     (default 60 s each, 3 runs)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${QUILLMOOR_BUILD_DIR:-$ROOT/build}"
BUNDLE="$BUILD/Quillmoor.app/Contents/MacOS"
APP="$BUNDLE/Quillmoor"
SECONDS_EACH="${1:-60}"
RUNS="${2:-3}"
[[ -x "$APP" ]] || { echo "idle-cpu: build first (bash scripts/build)" >&2; exit 2; }
[[ "$SECONDS_EACH" =~ ^[1-9][0-9]*$ ]] || { echo "idle-cpu: seconds must be a whole number above 0" >&2; exit 2; }
[[ "$RUNS" =~ ^[1-9][0-9]*$ ]] || { echo "idle-cpu: runs must be a whole number above 0" >&2; exit 2; }

# Left off: the modules that drive the fans or the power settings through the
# helper, need a permission (Accessibility, input, Bluetooth, location) or a
# device, and the developer-only demo. Password After Close holds the helper.
MODULES=(agentNotificationsEnabled agentStatusEnabled alwaysOnAtHomeEnabled armOnScheduleEnabled
  armWhenDriveConnectsEnabled armWhileAppRunsEnabled awakeWhileConnectedEnabled bagCheckEnabled
  batteryBudgetEnabled ejectOnSleepEnabled finishJobsEnabled finishWorkEnabled homeServerEnabled
  keepAwakeEnabled lidCloseSoundEnabled lidShortcutsEnabled passwordAfterCloseEnabled
  quietCloseEnabled sleepTimerEnabled timeLimitEnabled)
# What the log says once a module has come on, for those that say it.
declare -A CAME_ON=(
  [agentStatusEnabled]="agent status: module on"
  [alwaysOnAtHomeEnabled]="self-arm: alwaysOnAtHome launch"
  [awakeWhileConnectedEnabled]="awake while connected: logins"
  [passwordAfterCloseEnabled]="password after close: helper connection held while on"
)

PID=""
T=""
cleanup() {
  if [[ -n "$PID" ]]; then kill "$PID" 2>/dev/null || true; wait "$PID" 2>/dev/null || true; fi
  # What the Mac started for this run (watchdog, helper) ends with it.
  if [[ -n "$T" ]]; then
    for p in $(ours); do kill "$p" 2>/dev/null || true; done
    rm -rf "$T"
  fi
  PID=""
  T=""
}
trap cleanup EXIT
TICKS="$(getconf CLK_TCK)"

# The watchdog's and the helper's pids on this run's simulated Mac.
ours() {
  local exe p
  for p in /proc/[0-9]*; do
    exe="$(readlink "$p/exe" 2>/dev/null)" || continue
    [[ "$exe" == "$BUNDLE/QuillmoorWatchdog" || "$exe" == "$BUNDLE/QuillmoorHelper" ]] || continue
    tr '\0' '\n' <"$p/environ" 2>/dev/null | grep -qx "QUILLMOOR_SIM_DIR=$T/sim" && echo "${p#/proc/}"
  done
  return 0
}

# "pid name ticks" for the application and what it started.
sample() {
  local p name
  for p in "$PID" $(ours); do
    name="$(basename "$(readlink "/proc/$p/exe" 2>/dev/null)")" || continue
    [[ -r "/proc/$p/stat" ]] && awk -v p="$p" -v n="$name" '{ sub(/.*\) /, ""); print p, n, $12 + $13 }' "/proc/$p/stat"
  done
  return 0
}

# Share of one core over SECONDS_EACH, all processes together, then each
# program's part; one that starts meanwhile counts from its start.
measure() {
  local before after
  before="$(sample)"
  sleep "$SECONDS_EACH"
  after="$(sample)"
  awk -v t="$TICKS" -v s="$SECONDS_EACH" 'NR == FNR { b[$1] = $3; next }
    { x = $3 - ($1 in b ? b[$1] : 0); d += x; part[$2] += x }
    END {
      printf "%.3f %% (", 100 * d / t / s
      sep = ""
      for (n in part) { printf "%s%s %.3f", sep, n, 100 * part[n] / t / s; sep = ", " }
      printf ")"
    }' <(echo "$before") <(echo "$after")
}

status() { "$APP" --run-shortcut status 2>/dev/null || true; }

# launch_and_measure armed|disarmed: the share of one core of that launch.
launch_and_measure() {
  trap cleanup EXIT
  local phase="$1" key modules=()
  for key in "${MODULES[@]}"; do
    [[ "$phase" == disarmed && ( "$key" == alwaysOnAtHomeEnabled || "$key" == homeServerEnabled ) ]] || modules+=("$key")
  done
  T="$(mktemp -d)"
  mkdir -p "$T"/{home,data,config/quillmoor,state,sim}
  export HOME="$T/home" XDG_DATA_HOME="$T/data" XDG_CONFIG_HOME="$T/config" XDG_STATE_HOME="$T/state" XDG_CACHE_HOME="$T/home/.cache"
  export QUILLMOOR_SIM_DIR="$T/sim" QT_QPA_PLATFORM=offscreen
  local prefs="$T/config/quillmoor/com.orvane.quillmoor.json"
  {
    printf '{\n  "onboardingCompleted": true,\n  "acquisitionSurveyOffered": true'
    for key in "${modules[@]}"; do printf ',\n  "%s": true' "$key"; done
    printf '\n}\n'
  } > "$prefs"

  "$APP" >"$T/app.out" 2>&1 &
  PID=$!
  # Launched once a Shortcuts request is answered (the launch has finished).
  local up=""
  for _ in $(seq 100); do
    "$APP" --run-shortcut status >/dev/null 2>&1 && { up=1; break; }
    kill -0 "$PID" 2>/dev/null || break
    sleep 0.2
  done
  [[ -n "$up" ]] || { echo "idle-cpu: the application did not come up" >&2; cat "$T/app.out" >&2; exit 2; }
  sleep 3

  local log missing=()
  log="$(find "$T/data" -name diagnostics.log | head -1)"
  for key in "${modules[@]}"; do
    # A module that could not come on turns its switch back off.
    grep -q "\"$key\": *true" "$prefs" || { missing+=("$key (switched off)"); continue; }
    if [[ -n "${CAME_ON[$key]:-}" ]] && ! grep -qF "${CAME_ON[$key]}" "$log"; then missing+=("$key (no \"${CAME_ON[$key]}\")"); fi
  done
  grep -q "watchdog: started" "$log" || missing+=("the watchdog (not started)")
  grep -q "privileged helper: ready" "$log" || missing+=("the privileged helper (not ready)")
  local running
  running="$(ours | wc -l)"
  ((running >= 2)) || missing+=("the watchdog and the helper ($running of them running)")
  if ((${#missing[@]})); then
    echo "idle-cpu: not on: ${missing[*]}" >&2
    exit 2
  fi
  local word="disarmed"
  [[ "$phase" == armed ]] && word="armed"
  status | grep -q "is $word\." || { echo "idle-cpu: not $word: $(status)" >&2; tail -5 "$log" >&2; exit 2; }
  measure
  cleanup
}

results=()
for run in $(seq "$RUNS"); do
  d="$(launch_and_measure disarmed)"
  a="$(launch_and_measure armed)"
  results+=("${d%% *} ${a%% *}")
  echo "run $run: disarmed $d, armed $a"
done
printf '%s\n' "${results[@]}" | awk -v s="$SECONDS_EACH" -v n="$RUNS" '
  { d[NR] = $1; a[NR] = $2 }
  function sorted(x, k, i, j, t) { for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (x[j] < x[i]) { t = x[i]; x[i] = x[j]; x[j] = t } }
  END {
    sorted(d); sorted(a)
    printf "idle CPU of the application, its watchdog and its helper, share of one core over %d s, %d runs:\n", s, n
    printf "  disarmed: lowest %.3f %%, middle %.3f %%, highest %.3f %%\n", d[1], d[int((n + 1) / 2)], d[n]
    printf "  armed:    lowest %.3f %%, middle %.3f %%, highest %.3f %%\n", a[1], a[int((n + 1) / 2)], a[n]
    exit (d[n] < 1 && a[n] < 1) ? 0 : 1
  }'
