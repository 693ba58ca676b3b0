#!/usr/bin/env bash
# Takes the README's pictures of the kiosk on the demo database: full screen
# under a private Xvfb in both orientations, touched with xdotool as a person
# would, and with the server away; then the portrait one in a kiosk's frame.
#   totem/capturas.sh <bin folder> <output folder>
set -euo pipefail
bin=$(cd "$1" && pwd)
mkdir -p "$2"
out=$(cd "$2" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
tmp=$(mktemp -d)
pids=()
parar() {
  [ ${#pids[@]} -eq 0 ] && return 0
  kill "${pids[@]}" 2>/dev/null || true
  sleep 1
  kill -KILL "${pids[@]}" 2>/dev/null || true
  pids=()
}
trap 'parar; rm -rf "$tmp"' EXIT

mkdir -p "$tmp/bin"
bash "$here/../tools/demo/prepare-demo.sh" "$tmp/demo" "$tmp/bin" >/dev/null
set -a
# shellcheck disable=SC1091
. "$tmp/demo/env"
set +a
printf 'demo\n' | "$bin/fila-admin" tipos adicionar --banco "$tmp/demo/demo.fdb" --numero 4 --nome RETORNO \
  --apelido RET --senha-stdin >/dev/null

# A clinic's logo: a cross on a rounded square.
convert -size 240x240 xc:none -fill white -draw 'roundrectangle 0,0 239,239 40,40' \
  -fill '#0B1F3A' -draw 'rectangle 95,40 145,200' -draw 'rectangle 40,95 200,145' "$tmp/logo.png"

conf() { # database
  cat >"$tmp/totem.conf" <<FIM
[sgbd]
fatura=$1
usuario=SYSDBA
senha=demo
[totem]
ip=ENTRADA-1
tipos=1,3,4,2
prioridade=S
cabecalho=Clínica São Lucas
logo=$tmp/logo.png
[impressora]
tipo=nenhuma
FIM
}

tela() { # width height
  Xvfb -displayfd 3 -nolisten tcp -screen 0 "$1x$2x24" 3>"$tmp/display" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -s "$tmp/display" ] && break; sleep 0.1; done
  export DISPLAY=:$(cat "$tmp/display")
  : >"$tmp/display"
  "$bin/totem" --config "$tmp/totem.conf" >/dev/null 2>&1 &
  pids+=($!)
  sleep 4
}

conf "$tmp/demo/demo.fdb"
tela 1080 1920
import -window root "$out/totem-retrato.png"
# The priority choice, then the first queue type: the ticket on the screen.
xdotool mousemove 540 420 click 1
sleep 0.5
xdotool mousemove 540 700 click 1
sleep 2
import -window root "$out/totem-senha.png"
parar

tela 1920 1080
import -window root "$out/totem-paisagem.png"
parar

# The server away: a private one (the tests' own fixture), stopped under the
# kiosk once its buttons are up; the kiosk sees it at its next check.
fbserver=$here/../tests/fixture/fbserver.sh
bash "$fbserver" start "$tmp/srv" >/dev/null
porta=$(sed -n 's/^PORT=//p' "$tmp/srv/server.env")
senha=$(sed -n 's/^PASSWORD=//p' "$tmp/srv/server.env")
banco="localhost/$porta:$tmp/srv/capturas.fdb"
printf '%s\n' "$senha" | "$bin/fila-admin" criar-banco --banco "$banco" --senha-stdin >/dev/null
for t in "1 CONSULTA CON" "3 EXAMES EXA" "4 RETORNO RET" "2 PREFERENCIAL PRE"; do
  set -- $t
  printf '%s\n' "$senha" | "$bin/fila-admin" tipos adicionar --banco "$banco" --numero "$1" --nome "$2" \
    --apelido "$3" --senha-stdin >/dev/null
done
conf "$banco"
sed -i "s/^senha=demo$/senha=$senha/" "$tmp/totem.conf"
tela 1080 1920
bash "$fbserver" stop "$tmp/srv" >/dev/null
sleep 7
import -window root "$out/totem-indisponivel.png"
parar

# The portrait screen in a kiosk's body, with its printer's slot and stand,
# as a photograph would show it.
convert "$out/totem-retrato.png" -resize 540x960 "$tmp/tela.png"
convert -size 640x1260 xc:'#e4e7ec' \
  -fill '#1b1f24' -draw 'roundrectangle 20,10 620,1120 40,40' \
  -fill '#0d0f12' -draw 'rectangle 210,1050 430,1062' \
  -fill white -stroke '#b8bec8' -draw 'rectangle 240,1056 400,1100' -stroke none \
  -fill '#2a2f36' -draw 'rectangle 280,1120 360,1215' -draw 'roundrectangle 170,1210 470,1245 14,14' \
  "$tmp/tela.png" -geometry +50+50 -composite "$out/totem-foto.png"
