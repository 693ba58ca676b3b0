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
cleanup() {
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

# The administrator edits the station's settings; the upgrade (the same
# packages unpacked over themselves run the upgrade scripts) keeps them.
printf 'guiche=7\r\n' >>"$conf"
sums=$(sha256sum "$conf" "$inst")
dpkg -i "${debs[@]}" >/dev/null
check "an upgrade keeps config.ini and instalacao.ini" sh -c "echo '$sums' | sha256sum --check --status"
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

exit $fail
