#!/usr/bin/env bash
# A live recording against a scripted peer and a floor, on a private PulseAudio daemon (a null
# sink as the speakers playing 1000 Hz, a 440 Hz tone as the 44.1 kHz microphone):
#   ours        bench_live_recording: the recorder's commands with the production services
#   peer        ffmpeg capturing both sources, mixing to mono 48 kHz and encoding Opus, piped into age
#   floor       capture alone (parec on each source) plus libopus alone on as much audio
#   app         the whole program (galvorue, the same Release build) recording both sources, its
#               window open on Xvfb, signed in against the backend double (bench/live-app.mjs)
#   app-hidden  the same with the window unmapped once the recording runs, as a window manager
#               does when the user minimises it
#   app-speech  the same as app with a microphone whose loudness moves like speech (the 440 Hz
#               tone swelling and fading about four times a second, in phrases of a few seconds,
#               at about the level of the steady tone, fed into the microphone's sink by
#               sox | pacat), so the level meter moves over its range
#   app-idle    the same as app, signed in with the window open, not recording
# Each case runs for the same time; the cases alternate, REPEATS times (default 5), and the
# medians are printed side by side: whole-process CPU, the sound server's CPU meanwhile,
# voluntary context switches, peak RSS, our clock's lateness and padded frames, the load average;
# then, for each app case, the median over the rotations of (case + server) / (peer + server).
# CASES="peer app ..." runs only the cases named. BASELINE=PATH names another build of the
# program: a case base-app, base-app-hidden, ... runs that case with it, interleaved with this
# build's, so a change is measured under the same load as the code before it.
# The two app cases count the program's process and every process under it (WebKit's web and
# network processes, whose share is also shown on its own) over that time, from the recording's
# start to just before its stop: the program's start-up and the upload after the stop are
# not counted. The first argument is the length in seconds (default 60). BUSY=N keeps N
# processes spinning on the CPU meanwhile (the machine at a load average of about N more), to
# see the clock's lateness on a busy machine.
set -euo pipefail
# shellcheck source=bench/bench-common.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench-common.sh"
length="${1:-60}"
repeats="${REPEATS:-5}"
busy="${BUSY:-0}"

require_tools run-live-recording pulseaudio pactl parec ffmpeg age age-keygen /usr/bin/time \
  node Xvfb dbus-daemon gio python3 /usr/bin/python3 opusdec opusinfo xdotool sox pacat

build_bench bench_live_recording galvorue
program="$ROOT/build/bench/bench/bench_live_recording"
app="$ROOT/build/bench/galvorue"
baseline="${BASELINE:-}"
[[ -z "$baseline" || -x "$baseline" ]] || { echo "run-live-recording: $baseline is not a program" >&2; exit 1; }

read -r -a cases <<<"${CASES:-ours peer floor app app-hidden app-speech app-idle}"
for c in "${cases[@]}"; do
  case "$c" in
    ours | peer | floor | app | app-hidden | app-speech | app-idle) ;;
    base-app | base-app-hidden | base-app-speech | base-app-idle)
      [[ -n "$baseline" ]] || { echo "run-live-recording: $c needs BASELINE" >&2; exit 1; } ;;
    *) echo "run-live-recording: unknown case $c" >&2; exit 1 ;;
  esac
done

work="$(mktemp -d)"
daemon_pid=""
app_pid=""
speech_pid=""
spinners=()
cleanup() {
  for pid in "${spinners[@]}"; do kill "$pid" 2>/dev/null || true; done
  [[ -z "$speech_pid" ]] || kill -- "-$speech_pid" 2>/dev/null || true
  # The app cases' driver ends the program and its desktop on its way out.
  if [[ -n "$app_pid" ]]; then
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  fi
  if [[ -n "$daemon_pid" ]]; then
    kill "$daemon_pid" 2>/dev/null || true
    wait "$daemon_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/pulse"
socket="$work/pulse/pa.sock"
cat > "$work/pulse/bench.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$socket
load-module module-null-sink sink_name=spk rate=48000 channels=2 format=float32le
set-default-sink spk
load-module module-null-sink sink_name=micfeed rate=44100 channels=1 format=s16le
load-module module-remap-source master=micfeed.monitor source_name=mic format=s16le rate=44100 channels=1 source_properties=device.description=Bench_Mic
set-default-source mic
load-module module-sine sink=spk frequency=1000
PA

# Under `timeout`, so that a run killed without cleaning up leaves no daemon for long.
XDG_RUNTIME_DIR="$work/pulse" HOME="$work/pulse" PULSE_RUNTIME_PATH="$work/pulse" \
  timeout "$(((length + 90) * repeats * ${#cases[@]} + 120))" pulseaudio -n -F "$work/pulse/bench.pa" \
  --daemonize=no --exit-idle-time=-1 --use-pid-file=no --system=false --disallow-exit \
  --log-target="file:$work/pulse/pa.log" </dev/null >/dev/null 2>&1 &
daemon_pid=$!

export PULSE_SERVER="unix:$socket" PULSE_RUNTIME_PATH="$work/pulse"
for _ in $(seq 100); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.05
done
pactl info >/dev/null 2>&1 || { echo "run-live-recording: the PulseAudio daemon did not start" >&2; exit 1; }
server_pid="$(ps -o pid= --ppid "$daemon_pid" | tr -d ' ')"
[[ -n "$server_pid" ]] || { echo "run-live-recording: the PulseAudio daemon has no process" >&2; exit 1; }

# The microphone: the steady tone, or for a speech case the tone in syllables and phrases.
mic_module=""
steady_mic() { mic_module="$(pactl load-module module-sine sink=micfeed frequency=440)"; }
speech_mic() {
  pactl unload-module "$mic_module"
  # In a process group of its own, so that sox and pacat end together.
  setsid bash -c 'sox -q -n -r 44100 -c 1 -b 16 -e signed-integer -t raw - synth 86400 sine 440 \
      tremolo 4.3 95 tremolo 0.37 70 vol 0.08 |
    pacat --playback -d micfeed --raw --rate=44100 --channels=1 --format=s16le --latency-msec=40' \
    </dev/null >/dev/null 2>&1 &
  speech_pid=$!
}
back_to_steady_mic() {
  kill -- "-$speech_pid" 2>/dev/null || true
  wait "$speech_pid" 2>/dev/null || true
  speech_pid=""
  steady_mic
}
steady_mic

recipient="$(new_recipient "$work")"
ticks_per_second="$(getconf CLK_TCK)"

# The sound server's CPU so far, in clock ticks (utime + stime).
server_ticks() { awk '{ print $14 + $15 }' "/proc/$server_pid/stat"; }
load_now() { cut -d' ' -f1 /proc/loadavg; }
# A file written by /usr/bin/time -f "%U %S %M %w": user+system seconds, peak RSS in KiB,
# voluntary context switches. The last line: a failed command adds one before it.
time_cpu() { tail -1 "$1" | awk '{ print $1 + $2 }'; }
time_rss() { tail -1 "$1" | awk '{ print $3 }'; }
time_vcs() { tail -1 "$1" | awk '{ print $4 }'; }
timed() { /usr/bin/time -f "%U %S %M %w" -o "$@"; }

# Each run_CASE leaves "cpu_s rss_kib voluntary_switches" in $work/CASE.figures.
run_ours() {
  timed "$work/ours.time" "$program" --recipient "$recipient" --work-dir "$work/ours" --seconds "$length" \
    >"$work/ours.out" 2>"$work/ours.err"
  # The recording must decrypt.
  file="$(sed -n 's/^file: //p' "$work/ours.out")"
  age -d -i "$work/identity.txt" -o "$work/live.ogg" "$file"
  echo "$(time_cpu "$work/ours.time") $(time_rss "$work/ours.time") $(time_vcs "$work/ours.time")" \
    >"$work/ours.figures"
}

run_peer() {
  timed "$work/ffmpeg.time" ffmpeg -nostdin -loglevel error -f pulse -i mic -f pulse -i spk.monitor \
    -filter_complex "amix,pan=mono|c0=c0+c1,aresample=48000" -c:a libopus -application voip -b:a 16k \
    -frame_duration 20 -t "$length" -f ogg - |
    timed "$work/age.time" age -r "$recipient" -o "$work/peer.ogg.age"
  age -d -i "$work/identity.txt" -o "$work/peer.ogg" "$work/peer.ogg.age"
  local cpu rss vcs
  cpu="$(echo "$(time_cpu "$work/ffmpeg.time") $(time_cpu "$work/age.time")" | awk '{ print $1 + $2 }')"
  rss="$(echo "$(time_rss "$work/ffmpeg.time") $(time_rss "$work/age.time")" | awk '{ print $1 + $2 }')"
  vcs="$(echo "$(time_vcs "$work/ffmpeg.time") $(time_vcs "$work/age.time")" | awk '{ print $1 + $2 }')"
  echo "$cpu $rss $vcs" >"$work/peer.figures"
}

run_floor() {
  timed "$work/parec-mic.time" timeout -s INT "$length" parec -d mic --latency-msec=20 >/dev/null &
  local mic=$!
  timed "$work/parec-spk.time" timeout -s INT "$length" parec -d spk.monitor --latency-msec=20 >/dev/null &
  local spk=$!
  "$program" --recipient "$recipient" --work-dir "$work" --encode-only 1 --seconds "$length" >"$work/encode.out"
  wait "$mic" "$spk" || true
  local encode cpu rss vcs
  encode="$(sed -n 's/^encode: cpu_s=//p' "$work/encode.out")"
  cpu="$(echo "$(time_cpu "$work/parec-mic.time") $(time_cpu "$work/parec-spk.time") $encode" |
    awk '{ print $1 + $2 + $3 }')"
  rss="$(echo "$(time_rss "$work/parec-mic.time") $(time_rss "$work/parec-spk.time")" | awk '{ print $1 + $2 }')"
  vcs="$(echo "$(time_vcs "$work/parec-mic.time") $(time_vcs "$work/parec-spk.time")" | awk '{ print $1 + $2 }')"
  echo "$cpu $rss $vcs" >"$work/floor.figures"
}

# The whole program, recording (record) or idle, through bench/live-app.mjs; it measures its own
# stretch, so its figures carry their wall time and the sound server's CPU in it, and WebKit's
# processes on their own go to $work/CASE-webkit.figures.
run_whole_program() {
  local name="$1" mode="$2" executable="$app"
  [[ "$name" != base-* ]] || executable="$baseline"
  node "$ROOT/bench/live-app.mjs" --executable "$executable" --mode "$mode" --seconds "$length" \
    --server-pid "$server_pid" --clock-ticks "$ticks_per_second" >"$work/$name.out" 2>"$work/$name.err" &
  app_pid=$!
  wait "$app_pid" || { cat "$work/$name.err" >&2; exit 1; }
  app_pid=""
  figure() { sed -n "s/^$1: .*$2=\([^ ]*\).*/\1/p" "$work/$name.out"; }
  echo "$(figure whole cpu_s) $(figure whole rss_kib) $(figure whole switches) $(figure whole wall_s) $(figure whole server_s)" \
    >"$work/$name.figures"
  echo "$(figure webkit cpu_s) $(figure webkit rss_kib) $(figure webkit switches) $(figure whole wall_s) $(figure whole server_s)" \
    >"$work/$name-webkit.figures"
}
run_app() { run_whole_program "${1:-app}" record; }
run_app_hidden() { run_whole_program "${1:-app-hidden}" record-hidden; }
run_app_speech() {
  speech_mic
  run_whole_program "${1:-app-speech}" record
  back_to_steady_mic
}
run_app_idle() { run_whole_program "${1:-app-idle}" idle; }
run_base() { "run_${1//-/_}" "base-$1"; }

# Appends "name cpu% server% switches/s rss_mib load_before load_after rotation" for one figures file;
# wall_s and server_s come from the file when the case measured its own stretch.
record_run() {
  local name="$1" server_ticks_spent="$2" wall="$3" load_before="$4" load_after="$5"
  local cpu rss vcs own_wall own_server
  read -r cpu rss vcs own_wall own_server <"$work/$name.figures"
  awk -v n="$name" -v c="$cpu" -v r="$rss" -v v="$vcs" -v s="$server_ticks_spent" -v hz="$ticks_per_second" \
    -v w="$wall" -v ow="${own_wall:-}" -v os="${own_server:-}" -v l0="$load_before" -v l1="$load_after" \
    -v rot="$rotation" 'BEGIN { server = s / hz; if (ow != "") { w = ow; server = os }
      printf "%s %.3f %.3f %.1f %.1f %s %s %s\n", n, 100 * c / w, 100 * server / w, v / w, r / 1024, l0, l1, rot }' \
    >>"$work/runs.txt"
}

# One measured run of a case; appends its line (and its WebKit line for the app cases) to runs.txt.
measure() {
  local name="$1" load_before server_before start
  load_before="$(load_now)"
  server_before="$(server_ticks)"
  start="$(date +%s.%N)"
  if [[ "$name" == base-* ]]; then run_base "${name#base-}"; else "run_${name//-/_}"; fi
  local end server_after load_after wall
  end="$(date +%s.%N)"
  server_after="$(server_ticks)"
  load_after="$(load_now)"
  wall="$(awk -v t0="$start" -v t1="$end" 'BEGIN { print t1 - t0 }')"
  record_run "$name" "$((server_after - server_before))" "$wall" "$load_before" "$load_after"
  tail -1 "$work/runs.txt" | awk '{ printf "  %-16s process %6.2f%%  server %5.2f%%  %7.1f switches/s  %6.1f MiB  load %s -> %s\n", $1, $2, $3, $4, $5, $6, $7 }'
  if [[ -f "$work/$name-webkit.figures" ]]; then
    record_run "$name-webkit" 0 "$wall" "$load_before" "$load_after"
    tail -1 "$work/runs.txt" | awk '{ printf "           of which WebKit'"'"'s processes %6.2f%%  %7.1f switches/s  %6.1f MiB\n", $2, $4, $5 }'
    sed -n 's/^webkit: .*processes=/           processes under the program: /p; s/^recording: seconds=\(.*\)/           recording uploaded and decoded: \1 s/p; s/^recording: /           recording /p' \
      "$work/$name.out"
  fi
  if [[ "$name" == ours ]]; then
    grep '^clock:' "$work/ours.out" | tee -a "$work/clock.txt" | sed 's/^/         /'
    sed -n '/^per thread/,/^tick lateness/p' "$work/ours.out" | grep -v '^tick lateness' | sed 's/^/         /'
  fi
  sleep 1
}

for ((i = 0; i < busy; i++)); do
  bash -c 'while :; do :; done' &
  spinners+=($!)
done
((busy == 0)) || sleep 60 # the load average takes about a minute to show them

echo "live recording benchmark: $length s per case, $repeats repeats, alternating, $busy processes spinning"
[[ -z "$baseline" ]] || echo "baseline (base-*): $baseline"
for ((rotation = 1; rotation <= repeats; rotation++)); do
  echo "repeat $rotation:"
  for ((k = 0; k < ${#cases[@]}; k++)); do measure "${cases[$(((rotation - 1 + k) % ${#cases[@]}))]}"; done
done

# Medians of each column, by case.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column() { awk -v n="$1" -v c="$2" '$1 == n { print $c }' "$work/runs.txt" | median; }
clock() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" "$work/clock.txt" | median; }
clock_max() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" "$work/clock.txt" | sort -g | tail -1; }

has_case() { [[ " ${cases[*]} " == *" $1 "* ]]; }
echo
echo "medians of $repeats runs, % of one core over each run's wall time:"
printf "  %-52s %8s %8s %8s %12s %9s\n" case process server sum switches/s "peak RSS"
declare -A label=([ours]="ours (recorder, encrypted Ogg Opus)" [peer]="peer (ffmpeg -f pulse x2 ... | age -r)"
  [floor]="floor (parec x2 + libopus alone)" [app]="app (galvorue recording, window open)"
  [app-hidden]="app-hidden (recording, window unmapped)" [app-speech]="app-speech (recording, speech-like mic)"
  [app-idle]="app-idle (galvorue signed in, not recording)")
declare -A proc server
for c in "${cases[@]}"; do
  for k in "$c" "$c-webkit"; do
    proc[$k]="$(column "$k" 2)"
    server[$k]="$(column "$k" 3)"
  done
  name="${label[${c#base-}]}"
  [[ "$c" != base-* ]] || name="base: $name"
  printf "  %-52s %7.2f%% %7.2f%% %7.2f%% %12.1f %5.1f MiB\n" "$name" "${proc[$c]}" "${server[$c]}" \
    "$(awk -v a="${proc[$c]}" -v b="${server[$c]}" 'BEGIN { print a + b }')" "$(column "$c" 4)" "$(column "$c" 5)"
  if [[ "$c" == *app* ]]; then
    printf "  %-52s %7.2f%% %8s %8s %12.1f %5.1f MiB\n" "  of which WebKit's processes" "${proc[$c-webkit]}" "" "" \
      "$(column "$c-webkit" 4)" "$(column "$c-webkit" 5)"
  fi
done
if has_case ours && has_case peer && has_case floor; then
  awk -v o="${proc[ours]}" -v os="${server[ours]}" -v p="${proc[peer]}" -v ps="${server[peer]}" \
    -v f="${proc[floor]}" -v fs="${server[floor]}" 'BEGIN {
      printf "ratios: ours/peer %.2f; (ours + server)/(peer + server) %.2f (target < 0.9); ours/floor %.2f; (ours + server)/(floor + server) %.2f\n", o / p, (o + os) / (p + ps), o / f, (o + os) / (f + fs)
      printf "our process: %.2f%% of one core (target < 2%%)\n", o }'
fi
if has_case app && has_case app-idle && has_case ours; then
  awk -v a="${proc[app]}" -v aw="${proc[app-webkit]}" -v i="${proc[app-idle]}" -v iw="${proc[app-idle-webkit]}" \
    -v o="${proc[ours]}" 'BEGIN {
      printf "the whole program: recording %.2f%% of one core (WebKit'"'"'s processes %.2f%%), idle %.2f%% (WebKit'"'"'s %.2f%%); recording adds %.2f%% to idle, the recorder alone takes %.2f%%\n", a, aw, i, iw, a - i, o }'
fi
# (case + server) / (peer + server) in each rotation, then the median over the rotations. The
# speech cases' microphone is fed by an extra client, which the sound server's share includes.
if has_case peer; then
  declare -A goal=([app]="0.9" [app-hidden]="0.8" [app-speech]="1.5")
  echo "the whole program against the peer, median over the rotations of (case + server) / (peer + server):"
  for c in "${cases[@]}"; do
    [[ "$c" == *app* ]] || continue
    ratios="$(awk -v c="$c" '$1 == "peer" { p[$8] = $2 + $3 } $1 == c { a[$8] = $2 + $3 }
      END { for (r in a) if (r in p) print a[r] / p[r] }' "$work/runs.txt")"
    target="${goal[${c#base-}]:-}"
    printf "  %-16s %.2f  (each rotation: %s)%s\n" "$c" "$(echo "$ratios" | median)" \
      "$(echo "$ratios" | awk '{ printf "%s%.2f", (NR > 1 ? " " : ""), $1 }')" "${target:+  target <= $target}"
  done
fi
if has_case ours; then
  echo "our 20 ms clock (median of runs; worst of all runs): worst lateness $(clock worst_ms) ms ($(clock_max worst_ms)), 99th percentile $(clock p99_ms) ms ($(clock_max p99_ms)), ticks over 20 ms $(clock over_20ms) ($(clock_max over_20ms)), padded frames after the first second $(clock padded_after_1s) ($(clock_max padded_after_1s))"
fi
echo "load average (1 min) before -> after each run:" "$(awk '$1 !~ /-webkit$/ { printf "%s %s->%s; ", $1, $6, $7 }' "$work/runs.txt")"
echo "now: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
