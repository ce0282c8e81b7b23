#!/usr/bin/env bash
# Runs the bundled demo game headless, twice, and checks from its log that it played through:
# Tools/run-demo.sh <build folder> (default build/release).
# Last it plays the game by two, a host and a guest over 127.0.0.1 (play_together below).
#
# The player runs in batch mode (no window, the null graphics device) with its log in the data
# folder's "output_log.txt". It starts the scripting runtime from the data folder ("Mono/mono.so")
# and loads the engine's and the game's script assemblies from "Managed"; none may fail. The
# game's scripts (Tools/DemoGame/Scripts) then play on their own: the director lets pigeons loose
# that fly about, rings a clock from a coroutine, counts the visits in the player preferences,
# reads the notice in its data folder through a file:// download, walks into the second level and
# quits after a fixed number of frames; each step leaves a
# "Demo: ..." line. The clock strikes a real bell (a clip the demo writer synthesised, on an
# AudioSource): SDL's disk audio driver writes what the player mixed to a file of this run's own,
# which must hold sound, and the script reports the bell playing and on its way through the clip.
# Under the clock a bell swings on a stored animation clip whose events ring it; the director
# cross-fades it to a faster swing and back, and logs how far it swung.
# The preferences live in a folder of this run's own (XDG_CONFIG_HOME), so the first run must
# count visit 1 and the second visit 2: written by one run, read by the next.
# A game that has not quit on its own after QUARN_DEMO_TIMEOUT seconds (default 120) gets SIGTERM
# (and SIGKILL 10 s later, when it is stuck in a frame) and fails.
# Then the game runs once more with its window on SDL's headless video driver, so that it renders
# through OpenGL (Mesa on EGL): it must log no error, and the picture it keeps of its courtyard
# must not be blank, and must show the GUI label's text and the hill (a terrain stored in the
# scene) where its heights put it.
set -euo pipefail
tools=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# The picture checks import Tools/DemoPicture.py; the checkout stays as it was.
export PYTHONDONTWRITEBYTECODE=1
build=${1:-build/release}
game="$build/Demo"
player="$game/QuarnPlayer"
log="$game/QuarnPlayer_Data/output_log.txt"
timeout_seconds=${QUARN_DEMO_TIMEOUT:-120}

if [[ ! -x "$player" || ! -f "$game/QuarnPlayer_Data/mainData" ]]; then
  echo "run-demo: no demo game in $game (build the tree first)" >&2
  exit 1
fi

config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT

# Runs the game once until it quits itself; fails (1) when it had to be stopped or the log lacks
# a line that proves a step of the game.
run_once() {
  local visit=$1
  rm -f "$log"
  local mixed="$config/mixed-$visit.raw"
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$mixed" XDG_CONFIG_HOME="$config" "$player" -batchmode &
  local pid=$!
  local tick
  for ((tick = 0; tick < timeout_seconds * 10; tick++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  local stopped=0
  if kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid"
    stopped=1
    # A player stuck inside a frame never gets to act on the signal.
    for ((tick = 0; tick < 100; tick++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      echo "run-demo: the player did not act on SIGTERM either; killing it" >&2
      kill -KILL "$pid"
    fi
  fi
  local status=0
  wait "$pid" || status=$?

  echo "---- $log (run $visit)"
  cat "$log" 2>/dev/null || echo "(no log)"
  echo "----"

  local failed=0
  if [[ $stopped -ne 0 ]]; then
    echo "run-demo: the game did not quit on its own within ${timeout_seconds} s" >&2
    failed=1
  fi
  if [[ $status -ne 0 ]]; then
    echo "run-demo: the player exited with code $status" >&2
    failed=1
  fi
  local line
  for line in "Mono path[0] = '" "Started the engine for" "Loaded the first level" "Running in batch mode" \
    "Demo: the director wakes in level 0" \
    "Demo: visit $visit to the courtyard (kept in the player preferences)" \
    "Demo: 3 pigeons flutter round the fountain" \
    "Demo: a ball drops onto the courtyard" "Demo: the ball lands on the courtyard floor (1 contact)" \
    "Demo: the hill stands at (-10.00, 0.00, 12.00), 32.00 by 32.00 and 8.00 high, with 3 trees" \
    "Demo: a second ball drops onto the hill" \
    "Demo: the fountain's spray splashes into the Basin" \
    "Demo: the fountain's spray holds " "its last colour is now (0, 0, 1, 0)" \
    "Demo: 3 pigeons leave trails of 0.5 s behind them" \
    "Demo: the clock chimes 1" "Demo: the clock chimes 2" "Demo: the clock chimes 3" \
    "Demo: the swinging bell rings 1" "Demo: the swinging bell rings 2" \
    "Demo: the bell swings faster" "Demo: the bell swings calmly again" \
    "Demo: the notice board reads \"Pigeons are fed at noon\"" \
    "Demo: pigeon 0 flew to (" "Demo: pigeon 2 flew to (" "Demo: the fountain's jets stand " \
    "Demo: walking to the garden after " \
    "Demo: arrived in level 1: the hedge stands at (-2.00, 0.00, 4.00), the pigeons stayed behind" \
    "Demo: leaving after 150 frames" "Demo: goodbye" \
    "Quit requested by a script after " "Player shut down"; do
    if ! grep -qF -- "$line" "$log" 2>/dev/null; then
      echo "run-demo: the log lacks \"$line\"" >&2
      failed=1
    fi
  done
  # The second ball rests on the hill's flat top: its centre one radius (0.25) above the terrain
  # there, and the top 4 units high.
  local rested
  rested=$(grep -oE 'Demo: the second ball rests at -?[0-9.]+ on the hill of height -?[0-9.]+' "$log" 2>/dev/null |
    awk '{ d = $7 - $13 - 0.25; if (d < 0) d = -d; h = $13 - 4; if (h < 0) h = -h; if (d <= 0.1 && h <= 0.1) print "yes" }' || true)
  if [[ "$rested" != "yes" ]]; then
    echo "run-demo: the second ball did not come to rest on the hill" >&2
    failed=1
  fi
  # Each strike is heard a moment later: playing, and past the clip's start.
  local rung
  local heard='Demo: the bell rings \(playing, ([1-9][0-9]*\.[0-9]+|0\.[0-9]*[1-9][0-9]*) s of '
  rung=$(grep -cE "$heard" "$log" 2>/dev/null || true)
  if [[ "$rung" -ne 3 ]]; then
    echo "run-demo: the bell was heard playing after ${rung:-0} of the clock's 3 strikes" >&2
    failed=1
  fi
  # The bell under the clock swings on its clip: between -25 and 25 degrees, or -40 and 40 while
  # hurried; at least 20 degrees either way from hanging straight is a swing.
  local swung
  swung=$(grep -oE 'Demo: the bell swung between -?[0-9.]+ and -?[0-9.]+ degrees' "$log" 2>/dev/null |
    awk '{ if ($6 <= -20 && $8 >= 20) print "yes" }' || true)
  if [[ "$swung" != "yes" ]]; then
    echo "run-demo: the bell under the clock did not swing" >&2
    failed=1
  fi
  # Silence mixes to zero bytes only; anything else in the mix is the bell.
  local sounding
  sounding=$(tr -d '\000' < "$mixed" 2>/dev/null | head -c 4096 | wc -c || true)
  if [[ "$sounding" -eq 0 ]]; then
    echo "run-demo: the audio output ($mixed) holds no sound" >&2
    failed=1
  fi
  if grep -q "Loading script assembly" "$log" 2>/dev/null; then
    echo "run-demo: a script assembly failed to load" >&2
    failed=1
  fi
  if grep -qE "Exception|does not match the file name|script on this Behaviour is missing" "$log" 2>/dev/null; then
    echo "run-demo: a script failed" >&2
    failed=1
  fi
  return $failed
}

# Whether the PNG shows a picture: decoded here (its rows unfiltered), it must hold at least three
# colours with none covering nine tenths of it, since a frame that drew nothing is one clear colour
# and a missing device is black.
picture_is_not_blank() {
  python3 - "$tools" "$1" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from DemoPicture import read_picture
picture = read_picture(sys.argv[2])
width, height, channels = picture.width, picture.height, picture.channels
colours = {}
for row in picture.rows:
    for x in range(0, width * channels, channels):
        colour = bytes(row[x:x + 3])
        colours[colour] = colours.get(colour, 0) + 1
commonest = max(colours.values()) / float(width * height)
print("run-demo: the picture is %dx%d with %d colours, the commonest on %.0f%% of it" %
      (width, height, len(colours), commonest * 100.0))
sys.exit(0 if len(colours) >= 3 and commonest < 0.9 else 1)
PY
}

# Whether the picture shows text in the GUI label's rect (x y width height, from its top left
# corner): light pixels standing out from the sky behind it.
label_has_text() {
  python3 - "$tools" "$@" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
from DemoPicture import read_picture
path, left, top, width_, height_ = sys.argv[2], *map(int, map(float, sys.argv[3:7]))
picture = read_picture(path)
width, height, pixel = picture.width, picture.height, picture.pixel
inside = sum(1 for y in range(top, min(top + height_, height)) for x in range(left, min(left + width_, width))
             if min(pixel(x, y)) >= 200)
outside = sum(1 for y in range(top, min(top + height_, height)) for x in range(left + width_, min(left + 2 * width_, width))
              if min(pixel(x, y)) >= 200)
print("run-demo: the label's rect holds %d light pixels, the same area right of it %d" % (inside, outside))
sys.exit(0 if inside >= 20 and inside > outside else 1)
PY
}

# Whether the picture shows the hill where its heights put it: the hill (a terrain stored in the
# scene, placed as its log line says: corner x y z, width, length, height range) is the demo
# writer's, flat on top at half its height within a tenth of its width of the middle and falling
# smoothly to the ground at four tenths, sampled 33 times a side; the camera is the Scenery
# script's (at (-3, 3, -8) looking at (0.5, 1, 0), 50 degrees high). Along the outline this
# computes, the pixels just below must be the grass green of its splat layer and those just above
# must not, in nearly every column (a pillar or a tree may stand in front of it).
hill_is_seen() {
  python3 - "$tools" "$@" <<'PY'
import math, sys
sys.path.insert(0, sys.argv[1])
from DemoPicture import read_picture
picture = read_picture(sys.argv[2])
cx, cy, cz, width_x, length_z, height_y = map(float, sys.argv[3:9])
width, height = picture.width, picture.height

def sub(a, b): return (a[0] - b[0], a[1] - b[1], a[2] - b[2])
def dot(a, b): return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]
def cross(a, b): return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])
def unit(a):
    n = math.sqrt(dot(a, a))
    return (a[0] / n, a[1] / n, a[2] / n)
eye = (-3.0, 3.0, -8.0)
forward = unit(sub((0.5, 1.0, 0.0), eye))
right = unit(cross((0.0, 1.0, 0.0), forward))
up = cross(forward, right)
tan_half = math.tan(math.radians(25.0))
aspect = width / float(height)
def project(point):
    d = sub(point, eye)
    depth = dot(d, forward)
    return ((dot(d, right) / (depth * tan_half * aspect) + 1.0) * 0.5 * width,
            (1.0 - dot(d, up) / (depth * tan_half)) * 0.5 * height)

# The stored samples (16-bit, as the terrain keeps them), between them bilinear.
samples = 33
def hill(u, v):
    r = math.hypot(u - 0.5, v - 0.5)
    t = min(max((r - 0.1) / 0.3, 0.0), 1.0)
    return 0.5 * (1.0 - t * t * (3.0 - 2.0 * t))
grid = [[round(hill(i / 32.0, j / 32.0) * 32766) / 32766.0 for i in range(samples)] for j in range(samples)]
def surface(u, v):
    x, z = u * (samples - 1), v * (samples - 1)
    i, j = min(int(x), samples - 2), min(int(z), samples - 2)
    fx, fz = x - i, z - j
    h = (grid[j][i] * (1 - fx) * (1 - fz) + grid[j][i + 1] * fx * (1 - fz) +
         grid[j + 1][i] * (1 - fx) * fz + grid[j + 1][i + 1] * fx * fz)
    return (cx + u * width_x, cy + h * height_y, cz + v * length_z)

# The outline: the topmost row of the surface in each column, from lines across it (each drawn
# between its points) close together in depth.
steps = 256
outline = {}
for j in range(steps + 1):
    line = [project(surface(i / float(steps), j / float(steps))) for i in range(steps + 1)]
    for (x0, y0), (x1, y1) in zip(line, line[1:]):
        if x1 < x0:
            x0, y0, x1, y1 = x1, y1, x0, y0
        for column in range(int(math.ceil(x0)), int(math.floor(x1)) + 1):
            y = y0 if x1 == x0 else y0 + (y1 - y0) * (column - x0) / (x1 - x0)
            if 0 <= column < width and y < outline.get(column, float("inf")):
                outline[column] = y

def green(x, y):
    r, g, b = picture.pixel(x, y)
    return g >= r + 25 and g >= b + 25
margin = 4
checked = passed = 0
for column, top in outline.items():
    row = int(round(top))
    if row - margin < 0 or row + margin >= height:
        continue
    checked += 1
    if green(column, row + margin) and not green(column, row - margin):
        passed += 1
print("run-demo: along the hill's outline %d of %d columns are green below it and not above it" % (passed, checked))
sys.exit(0 if checked >= 100 and passed >= 0.85 * checked else 1)
PY
}

# The game with its window on the headless video driver: it renders through OpenGL (Mesa's
# software rasteriser on EGL, no display needed), plays through and keeps a picture of the
# courtyard a few frames in, which must not be blank. Its preferences live apart from the
# counted visits of the batch runs.
render_once() {
  local picture="$game/QuarnPlayer_Data/courtyard.png"
  rm -f "$log" "$picture"
  mkdir -p "$config/windowed"
  SDL_VIDEODRIVER=offscreen DISPLAY= WAYLAND_DISPLAY= LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy \
    XDG_CONFIG_HOME="$config/windowed" "$player" -no-dialogs &
  local pid=$!
  local tick
  for ((tick = 0; tick < timeout_seconds * 10; tick++)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "run-demo: the rendering game did not quit on its own within ${timeout_seconds} s" >&2
    kill -KILL "$pid"
  fi
  local status=0
  wait "$pid" || status=$?

  echo "---- $log (rendered)"
  cat "$log" 2>/dev/null || echo "(no log)"
  echo "----"

  local failed=0
  if [[ $status -ne 0 ]]; then
    echo "run-demo: the rendering player exited with code $status" >&2
    failed=1
  fi
  local line
  for line in "OpenGL:" "Demo: the courtyard's 8 stones are seen through Visitor's eye in the light of the Evening sun" \
    "Demo: the GUI label reads \"Visit 1\" in (x:10.00, y:10.00, width:220.00, height:30.00)" \
    "Demo: a picture of the courtyard is kept in courtyard.png" "Demo: goodbye" "Player shut down"; do
    if ! grep -qF -- "$line" "$log" 2>/dev/null; then
      echo "run-demo: the rendered run's log lacks \"$line\"" >&2
      failed=1
    fi
  done
  # No error in the whole run; the driver's extension names ("..._no_error") are no error.
  local errors
  errors=$(grep -i "error" "$log" 2>/dev/null | grep -v "xtensions:" || true)
  if [[ -n "$errors" ]]; then
    echo "run-demo: the rendered run logged errors, the first:" >&2
    echo "$errors" | head -n 3 >&2
    failed=1
  fi
  if [[ ! -f "$picture" ]]; then
    echo "run-demo: the rendered run kept no picture ($picture)" >&2
    failed=1
  elif ! picture_is_not_blank "$picture"; then
    echo "run-demo: the picture of the courtyard ($picture) is blank" >&2
    failed=1
  elif ! label_has_text "$picture" 10 10 220 30; then
    echo "run-demo: the picture of the courtyard ($picture) shows no text in the GUI label's rect" >&2
    failed=1
  else
    # "Demo: the hill stands at (x, y, z), width by length and height high ..."
    local placed
    placed=$(grep -oE 'Demo: the hill stands at \(-?[0-9.]+, -?[0-9.]+, -?[0-9.]+\), [0-9.]+ by [0-9.]+ and [0-9.]+ high' "$log" 2>/dev/null |
      head -n 1 | tr -d '(),' | awk '{ print $6, $7, $8, $9, $11, $13 }' || true)
    if [[ -z "$placed" ]]; then
      echo "run-demo: the rendered run's log does not say where the hill stands" >&2
      failed=1
    elif ! hill_is_seen "$picture" $placed; then
      echo "run-demo: the picture of the courtyard ($picture) does not show the hill its heights give" >&2
      failed=1
    fi
  fi
  return $failed
}

# Waits for the player to quit on its own, at most the time-out; then SIGTERM, and SIGKILL 10 s
# later. Fails (1) when it had to be stopped.
wait_or_stop() {
  local pid=$1 name=$2
  local tick
  for ((tick = 0; tick < timeout_seconds * 10; tick++)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  echo "run-demo: the $name did not quit on its own within ${timeout_seconds} s" >&2
  kill -TERM "$pid" 2>/dev/null || true
  for ((tick = 0; tick < 100; tick++)); do
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null || true
  return 1
}

# Fails (1) when the log lacks one of the lines (each looked for as plain text).
log_has_lines() {
  local file=$1 name=$2
  shift 2
  local failed=0 line
  for line in "$@"; do
    if ! grep -qF -- "$line" "$file" 2>/dev/null; then
      echo "run-demo: the $name's log lacks \"$line\"" >&2
      failed=1
    fi
  done
  if grep -qE "Exception|Loading script assembly|script on this Behaviour is missing" "$file" 2>/dev/null; then
    echo "run-demo: a script of the $name failed" >&2
    failed=1
  fi
  return $failed
}

# The two-player run, last: two players on 127.0.0.1, each from a copy of the game folder of its
# own (the log lies in the data folder; the batch runs' log and picture stay as they were): the
# game as host ("-demo-role host" on its command line) and, once the host has logged its port, as
# guest (QUARN_DEMO_ROLE=guest and QUARN_DEMO_PORT in its environment). The guest's pigeon, made
# with Network.Instantiate, must fly in both logs; the host rings its clock by a buffered call
# before the guest comes, which the guest must still hear; the guest leaves, the host must log
# "OnPlayerDisconnected", and both must quit with 0. Each has the same time-out as a single run.
play_together() {
  local host_game="$config/host" guest_game="$config/guest"
  rm -rf "$host_game" "$guest_game"
  cp -r "$game" "$host_game"
  cp -r "$game" "$guest_game"
  local host_log="$host_game/QuarnPlayer_Data/output_log.txt"
  local guest_log="$guest_game/QuarnPlayer_Data/output_log.txt"
  rm -f "$host_log" "$guest_log"
  mkdir -p "$config/host-config" "$config/guest-config"
  SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME="$config/host-config" "$host_game/QuarnPlayer" -batchmode -demo-role host &
  local host_pid=$!
  local failed=0 port="" tick
  for ((tick = 0; tick < timeout_seconds * 10; tick++)); do
    port=$(sed -n 's/^Demo: the host opens the courtyard on port \([0-9][0-9]*\)$/\1/p' "$host_log" 2>/dev/null | head -n 1 || true)
    [[ -n "$port" ]] && break
    kill -0 "$host_pid" 2>/dev/null || break
    sleep 0.1
  done
  local guest_status=0
  if [[ -z "$port" ]]; then
    echo "run-demo: the host logged no port" >&2
    failed=1
  else
    SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME="$config/guest-config" QUARN_DEMO_ROLE=guest QUARN_DEMO_PORT="$port" \
      "$guest_game/QuarnPlayer" -batchmode &
    local guest_pid=$!
    wait_or_stop "$guest_pid" guest || failed=1
    wait "$guest_pid" || guest_status=$?
  fi
  wait_or_stop "$host_pid" host || failed=1
  local host_status=0
  wait "$host_pid" || host_status=$?

  echo "---- $host_log (host)"
  cat "$host_log" 2>/dev/null || echo "(no log)"
  echo "---- $guest_log (guest)"
  cat "$guest_log" 2>/dev/null || echo "(no log)"
  echo "----"
  if [[ $host_status -ne 0 || $guest_status -ne 0 ]]; then
    echo "run-demo: the host exited with code $host_status, the guest with $guest_status" >&2
    failed=1
  fi
  [[ -n "$port" ]] || return 1
  log_has_lines "$host_log" host "Demo: the director plays the courtyard as host" \
    "Demo: the host opens the courtyard on port $port" "Demo: the host's clock strikes 12" \
    "Demo: a guest joins the courtyard as player 1" "Demo: the host sees the guest's pigeon at (" \
    "Demo: the host sees the guest's pigeon fly to (" "OnPlayerDisconnected: player 1 has left" \
    "Demo: the host closes the courtyard" "Demo: goodbye" "Player shut down" || failed=1
  log_has_lines "$guest_log" guest "Demo: the director plays the courtyard as guest" \
    "Demo: the guest walks to the host's courtyard on port $port (NoError)" \
    "Demo: the guest is in the host's courtyard as player 1" \
    "Demo: the guest lets its pigeon loose at (0.00, 0.50, -4.00) (its own)" \
    "Demo: the guest hears the host's clock strike 12 (a buffered call from player 0)" \
    "Demo: the guest's pigeon flies to (" ", and the host saw it" "Demo: the guest says goodbye to the host" \
    "Demo: the guest is disconnected (" "Demo: goodbye" "Player shut down" || failed=1
  # The clock was rung before the guest came: the guest heard it from the host's buffer.
  local rung joined
  rung=$(grep -nF "Demo: the host's clock strikes 12" "$host_log" 2>/dev/null | head -n 1 | cut -d: -f1 || true)
  joined=$(grep -nF "Demo: a guest joins the courtyard" "$host_log" 2>/dev/null | head -n 1 | cut -d: -f1 || true)
  if [[ -z "$rung" || -z "$joined" || "$rung" -ge "$joined" ]]; then
    echo "run-demo: the host did not ring its clock before the guest joined" >&2
    failed=1
  fi
  if [[ $failed -eq 0 ]]; then
    echo "run-demo: played by two over 127.0.0.1, the guest's pigeon flew in both logs, the host's buffered" \
      "chime reached the guest, and both quit with exit code 0 after the guest left"
  fi
  return $failed
}

failed=0
run_once 1 || failed=1
run_once 2 || failed=1
render_once || failed=1
play_together || failed=1
if [[ $failed -ne 0 ]]; then
  exit 1
fi
frames=$(sed -n 's/^Quit requested by a script after \([0-9]*\) frames$/\1/p' "$log" 2>/dev/null | head -n 1)
echo "run-demo: the demo game started its scripting runtime, played its courtyard (pigeons, the fountain," \
  "a coroutine's chimes rung on a bell that was mixed to the audio output, a visit counted in the player" \
  "preferences), walked into its second level and" \
  "quit itself after ${frames:-?} frames with exit code 0, twice; rendered through OpenGL, its picture of" \
  "the courtyard is not blank and shows the hill stored as a terrain"
