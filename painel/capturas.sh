#!/usr/bin/env bash
# Takes the README's pictures of the display: the window full screen at
# 1920x1080 under a private Xvfb, and its web page in headless Chromium.
#   painel/capturas.sh <bin folder> <output folder>
set -euo pipefail
bin=$1 out=$2
tmp=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$tmp"' EXIT

# -displayfd picks a display number nobody else uses.
Xvfb -displayfd 3 -nolisten tcp -screen 0 1920x1080x24 3>"$tmp/display" >/dev/null 2>&1 & pids+=($!)
for _ in $(seq 50); do [ -s "$tmp/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$tmp/display")

"$bin/painel" --port 0 --http 0 --fullscreen --mute >"$tmp/out" 2>/dev/null & pids+=($!)
for _ in $(seq 50); do grep -q '^HTTP ' "$tmp/out" && break; sleep 0.1; done
porta=$(sed -n 's/^OUVINDO.*porta=//p' "$tmp/out")
http=$(sed -n 's/^HTTP.*porta=//p' "$tmp/out")
for m in 03101NOR 05998PRE 12999NOR 041000CON 071001PRE 121002PRE; do
  printf '%s' "$m" >"/dev/tcp/127.0.0.1/$porta"
  sleep 0.3
done
sleep 6 # past the flashing of the newest call
import -window root "$out/painel-tela-cheia.png"
chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=1920,1080 --timeout=4000 \
  --screenshot="$out/painel-navegador.png" "http://127.0.0.1:$http/" >/dev/null 2>&1
