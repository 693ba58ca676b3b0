#!/usr/bin/env bash
# Installs the built packages on this machine as a station gets them and takes
# them away again: the maintainer scripts make the group and the station's
# files with their modes, an upgrade keeps an edited config.ini, and purge
# keeps what the administrator changed while removing the rest. For throwaway
# machines (CI): it refuses to run where the packages or their files are.
#   try-packages.sh DIST_DIR
set -euo pipefail
dist=$(cd "$1" && pwd)
grupo=controle-fila
conf=/etc/controle-fila/config.ini
inst=/opt/controle-fila/instalacao.ini

[ "$(id -u)" -eq 0 ] || { echo "try-packages: needs root" >&2; exit 2; }
if dpkg-query -W 'controle-fila*' >/dev/null 2>&1 || [ -e /etc/controle-fila ] || [ -e /opt/controle-fila ] ||
  getent group "$grupo" >/dev/null; then
  echo "try-packages: controle-fila is already on this machine; not touching it" >&2
  exit 2
fi

fail=0
check() { # description, command...
  local what=$1
  shift
  if "$@"; then echo "try-packages: ok: $what"; else echo "try-packages: FAILED: $what" >&2; fail=1; fi
}
modes() { [ "$(stat -c '%a %U %G' "$1")" = "640 root $grupo" ]; }
readable_by() { # groups (empty: none), file
  if [ -n "$1" ]; then
    setpriv --reuid=65534 --regid=65534 --groups="$1" head -c1 "$2" >/dev/null 2>&1
  else
    setpriv --reuid=65534 --regid=65534 --clear-groups head -c1 "$2" >/dev/null 2>&1
  fi
}
tmp=$(mktemp -d)
cleanup() {
  [ -n "${painel_pid:-}" ] && kill "$painel_pid" 2>/dev/null || true
  rm -rf "$tmp"
  dpkg --purge controle-fila controle-fila-painel controle-fila-ferramentas controle-fila-totem >/dev/null 2>&1 || true
  rm -rf /etc/controle-fila /var/lib/controle-fila /var/lib/controle-fila-totem
  getent group "$grupo" >/dev/null && delgroup --quiet "$grupo" || true
}
trap cleanup EXIT

debs=("$dist"/*.deb)
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${debs[@]}" >/dev/null
gid=$(getent group "$grupo" | cut -d: -f3)

check "the group $grupo exists" test -n "$gid"
check "config.ini made from the default" cmp -s "$conf" /usr/share/controle-fila/config.ini
check "config.ini is 0640 root:$grupo" modes "$conf"
check "instalacao.ini is 0640 root:$grupo" modes "$inst"
check "instalacao.ini holds a key of its own" grep -Eq '^chave_instalacao=[a-z]{16}'$'\r''$' "$inst"
check "the console's config.ini is the link" test "$(readlink /opt/controle-fila/config.ini)" = "$conf"
check "an operator reads config.ini through the link" readable_by "$gid" /opt/controle-fila/config.ini
check "an operator reads instalacao.ini" readable_by "$gid" "$inst"
check "another user reads neither" eval '! readable_by "" "$conf" && ! readable_by "" "$inst"'

# The console started by hand from another folder runs in its own, where it
# finds its banner, as the menu entry starts it.
mkdir -m 700 "$tmp/mox.run"
(cd / && exec env -i PATH=/usr/bin:/bin HOME="$tmp" XDG_RUNTIME_DIR="$tmp/mox.run" QT_QPA_PLATFORM=offscreen \
  controle-fila >/dev/null 2>&1) &
mox=$!
for _ in $(seq 100); do
  [ "$(readlink "/proc/$mox/exe" 2>/dev/null)" = /opt/controle-fila/MOX ] && break
  sleep 0.05
done
check "controle-fila is the console" test "$(readlink "/proc/$mox/exe" 2>/dev/null)" = /opt/controle-fila/MOX
check "controle-fila runs in /opt/controle-fila" test "$(readlink "/proc/$mox/cwd" 2>/dev/null)" = /opt/controle-fila
kill "$mox" 2>/dev/null || true
wait "$mox" 2>/dev/null || true
check "the administrator's guide is installed" test -s /usr/share/doc/controle-fila/administracao.md
check "the operator's guide is installed with the console" test -s /usr/share/doc/controle-fila/operacao.md
check "config.ini points to the guide" grep -q /usr/share/doc/controle-fila/administracao.md "$conf"

# The display as its autostart entry and its user unit start it, in a
# session of its own (the window offscreen), with the installed painel.conf
# given a web page, the queue names and no sound; the call log is the file's
# default, in the user's state folder.
painel_conf=/etc/controle-fila/painel.conf
check "painel.conf installed as packaged" test -z "$(dpkg --verify controle-fila-painel)"
printf '\n[painel]\nport=0\nhttp=0\nmute=sim\n[tipos]\nPRE=Preferencial\n' >>"$painel_conf"
http_get() { # port, path
  exec 3<>"/dev/tcp/127.0.0.1/$1"
  printf 'GET %s HTTP/1.0\r\n\r\n' "$2" >&3
  timeout 5 cat <&3 || true
  exec 3<&-
}
display_as() { # name, command line
  local out=$tmp/$1.out home=$tmp/$1.home porta="" http="" i
  mkdir -p "$home" "$tmp/$1.run"
  chmod 700 "$tmp/$1.run"
  env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$tmp/$1.run" QT_QPA_PLATFORM=offscreen \
    bash -c "exec $2" >"$out" 2>"$tmp/$1.err" &
  painel_pid=$!
  for i in $(seq 100); do
    porta=$(sed -n 's/^OUVINDO .*porta=//p' "$out")
    http=$(sed -n 's/^HTTP .*porta=//p' "$out")
    [ -n "$porta" ] && [ -n "$http" ] && break
    sleep 0.1
  done
  check "$1: the display listens, and serves its page" test -n "$porta" -a -n "$http"
  if [ -n "$porta" ] && [ -n "$http" ]; then
    printf '01003PRE' >"/dev/tcp/127.0.0.1/$porta"
    for i in $(seq 50); do grep -q '^CHAMADA ' "$out" && break; sleep 0.1; done
    check "$1: the call is taken" grep -q '^CHAMADA guiche=01 senha=003 tipo=PRE ' "$out"
    check "$1: the page names the queue type" eval 'http_get "$http" /estado | grep -q "\"nome\":\"Preferencial\""'
    check "$1: the page is served" eval 'http_get "$http" / | grep -q "<title>Painel de Chamada</title>"'
    check "$1: the call is in the day's log" \
      grep -q ',3031303033505245' "$home/.local/state/controle-fila/chamadas-$(date +%F).csv"
  fi
  kill "$painel_pid" 2>/dev/null || true
  wait "$painel_pid" 2>/dev/null || true
  painel_pid=
  [ "$fail" -eq 0 ] || { echo "--- $1: $2"; cat "$out" "$tmp/$1.err"; } >&2
}
display_as "autostart entry" "$(sed -n 's/^Exec=//p' /etc/xdg/autostart/controle-fila-painel.desktop)"
display_as "user unit" "$(sed -n 's/^ExecStart=//p' /usr/lib/systemd/user/controle-fila-painel.service)"

# The administrator edits the station's settings; the upgrade (the same
# packages unpacked over themselves run the upgrade scripts) keeps them.
printf 'guiche=7\r\n' >>"$conf"
sums=$(sha256sum "$conf" "$inst" "$painel_conf")
dpkg -i "${debs[@]}" >/dev/null
check "an upgrade keeps config.ini, instalacao.ini and the edited painel.conf" sh -c "echo '$sums' | sha256sum --check --status"
check "an upgrade keeps their modes" eval 'modes "$conf" && modes "$inst"'

# The kiosk's settings hold the database password: made from the default,
# readable by the group only; an untouched file goes with the purge.
totem=/etc/controle-fila/totem.conf
check "totem.conf made from the default" cmp -s "$totem" /usr/share/controle-fila/totem.conf
check "totem.conf is 0640 root:$grupo" modes "$totem"
check "the kiosk is beside the console" test -x /opt/controle-fila/totem

dpkg --purge controle-fila controle-fila-painel controle-fila-ferramentas controle-fila-totem >/dev/null 2>&1
check "purge removes the untouched totem.conf" test ! -e "$totem"
check "purge keeps the edited config.ini" test -f "$conf"
check "purge removes the untouched instalacao.ini and the folder" test ! -e /opt/controle-fila
check "purge removes the checksums" test ! -e /var/lib/controle-fila -a ! -e /var/lib/controle-fila-totem
check "purge removes painel.conf with the display's package" test ! -e "$painel_conf"

exit $fail
