#!/usr/bin/env bash
# Prepares a demo installation on this machine, with no database server:
# the console opens DEMO_DIR/demo.fdb through Firebird's embedded engine.
#
#   prepare-demo.sh DEMO_DIR BIN_DIR
#
# DEMO_DIR  root/ (private Firebird root), lock/, tmp/, demo.fdb, env
# BIN_DIR   the programs' folder: config.ini and instalacao.ini are written
#           there when missing, never overwritten
#
# It can run again at any time: the structures are kept, and the day's
# sample tickets are replaced by fresh ones (every ticket dated today or
# earlier goes: the demo database holds demo data only).
#
# The console and the other programs must run with the variables written to
# DEMO_DIR/env (source it): the embedded engine finds its configuration
# through FIREBIRD, and processes that share the file must share
# FIREBIRD_LOCK.
set -euo pipefail

# Debian's Firebird files live under the machine's multiarch folder.
FB_LIB=${FB_LIB:-$(dpkg -L firebird3.0-server-core 2>/dev/null | awk '/\/plugins\/libEngine12\.so$/ && !f { sub("/plugins/libEngine12.so$", ""); print; f = 1 }' || true)}
[ -n "$FB_LIB" ] || FB_LIB=/usr/lib/$(uname -m)-linux-gnu/firebird/3.0
FB_ISQL=${FB_ISQL:-$(command -v isql-fb || command -v isql || echo isql-fb)}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SCHEMA=${SCHEMA:-$here/../../schema/fila.sql}

die() { echo "prepare-demo.sh: $*" >&2; exit 1; }

[ $# -eq 2 ] || die "usage: prepare-demo.sh DEMO_DIR BIN_DIR"
demo=$(realpath -m "$1")
bin=$(realpath -m "$2")
root=$demo/root
db=$demo/demo.fdb

# The console reads config.ini as Windows-1252, so the database's path must
# be one that code page can write; checked before anything is made.
if [ ! -e "$bin/config.ini" ]; then
  command -v iconv >/dev/null || die "iconv not found (Debian package libc-bin)"
  printf '%s' "$db" | iconv -f UTF-8 -t WINDOWS-1252 >/dev/null 2>&1 ||
    die "the path $db cannot be written in Windows-1252, the code page of config.ini; choose a DEMO_DIR without such characters"
fi

[ -r "$SCHEMA" ] || die "schema not found: $SCHEMA"
command -v "$FB_ISQL" >/dev/null || die "isql-fb not found"
[ -d "$FB_LIB/plugins" ] || die "Firebird 3 not found in $FB_LIB"

mkdir -p "$root" "$demo/lock" "$demo/tmp" "$bin"

# Several local processes (console, issuer, isql) open the file at once;
# the default Super mode lets only one of them in.
cat >"$root/firebird.conf" <<CONF
ServerMode = SuperClassic
CONF
ln -sfn "$FB_LIB/plugins" "$root/plugins"
# The engine resolves intl/ from its real location, so a link would lead it
# back to the system configuration: it must be a copy.
if [ ! -f "$root/intl/libfbintl.so" ]; then
  rm -rf "$root/intl"
  cp -rL "$FB_LIB/intl" "$root/intl"
fi
cp -L "$FB_LIB/firebird.msg" "$FB_LIB/plugins.conf" "$root/"

{
  printf 'FIREBIRD=%q\n' "$root"
  printf 'FIREBIRD_LOCK=%q\n' "$demo/lock"
  printf 'FIREBIRD_TMP=%q\n' "$demo/tmp"
  echo 'export FIREBIRD FIREBIRD_LOCK FIREBIRD_TMP'
} >"$demo/env"

export FIREBIRD=$root FIREBIRD_LOCK=$demo/lock FIREBIRD_TMP=$demo/tmp

isql() {
  local out
  # isql goes on after a failing statement; -bail makes it stop and fail.
  if ! out=$("$FB_ISQL" -q -bail -user SYSDBA "$@" 2>&1); then
    die "isql failed: $out"
  fi
  if grep -q -E '^(Statement failed|Dynamic SQL Error|Use CONNECT or CREATE DATABASE)' <<<"$out"; then
    die "isql failed: $out"
  fi
  printf '%s' "$out"
}

created=no
if [ ! -f "$db" ]; then
  # Made aside and moved in whole: a run that fails or is stopped halfway
  # leaves no database without tables, which every later run would keep.
  rm -f "$db.new"
  # dialect 3, no character set: text is kept as the stations' Windows-1252 bytes
  { echo "CREATE DATABASE '$db.new' PAGE_SIZE 8192 DEFAULT CHARACTER SET NONE;"
    cat "$SCHEMA"
    echo "COMMIT;"
  } | isql >/dev/null
  mv "$db.new" "$db"
  created=yes
fi

isql "$db" >/dev/null <<'SQL'
UPDATE OR INSERT INTO GUICHE (INDICE, NOME, APELIDO, GUICHE) VALUES (1, 'CONSULTA', 'CON', 1) MATCHING (INDICE);
UPDATE OR INSERT INTO GUICHE (INDICE, NOME, APELIDO, GUICHE) VALUES (2, 'PREFERENCIAL', 'PRE', 2) MATCHING (INDICE);
UPDATE OR INSERT INTO GUICHE (INDICE, NOME, APELIDO, GUICHE) VALUES (3, 'EXAMES', 'EXA', 3) MATCHING (INDICE);
-- The generator must not hand out a key already taken by the rows above.
SET TERM ^ ;
EXECUTE BLOCK AS
DECLARE n INTEGER;
BEGIN
  SELECT MAX(INDICE) FROM GUICHE INTO :n;
  IF (GEN_ID(GEN_GUICHE_TIPO, 0) < n) THEN
    EXECUTE STATEMENT 'SET GENERATOR GEN_GUICHE_TIPO TO ' || n;
END^
SET TERM ; ^

DELETE FROM GUICHELISTA WHERE DATA < DATEADD(1 DAY TO CAST(CURRENT_DATE AS TIMESTAMP));

-- Today's sample: issued over the last hour (never before midnight), a few
-- priority tickets, some already called, one not come, one back in the queue.
SET TERM ^ ;
EXECUTE BLOCK AS
DECLARE today TIMESTAMP;
DECLARE now TIMESTAMP;
DECLARE i INTEGER = 0;
DECLARE tipo INTEGER;
DECLARE prior CHAR(1);
DECLARE st CHAR(1);
DECLARE minutes INTEGER;
DECLARE issued TIMESTAMP;
DECLARE called TIMESTAMP;
DECLARE senha INTEGER;
BEGIN
  today = CAST(CURRENT_DATE AS TIMESTAMP);
  now = CAST('NOW' AS TIMESTAMP);
  WHILE (i < 10) DO
  BEGIN
    tipo = DECODE(MOD(i, 3), 0, 1, 1, 2, 3);
    prior = IIF(i IN (1, 4, 8), 'S', 'N');
    st = DECODE(i, 0, '1', 1, '1', 2, '2', 3, '3', NULL);
    minutes = 55 - i * 6;
    issued = MAXVALUE(DATEADD(-minutes MINUTE TO now), today);
    called = IIF(st IS NULL, NULL, MINVALUE(DATEADD(3 MINUTE TO issued), now));
    SELECT COALESCE(MAX(SENHA), 0) + 1 FROM GUICHELISTA WHERE DATA = :today AND GUICHE = :tipo INTO :senha;
    INSERT INTO GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, STATUS, PRIORIDADE, DATAUSER1, DATAUSER2,
                             NR_GUICHE_CHAMOU)
    VALUES (1000 + :i, :today, :tipo, :senha, :st, :prior, :issued, :called,
            IIF(:st IS NULL, NULL, CAST(:tipo AS VARCHAR(50))));
    i = i + 1;
  END
END^
SET TERM ; ^
COMMIT;
SQL

wrote_config=no
if [ ! -e "$bin/config.ini" ]; then
  # 8-bit text with CR LF, as the stations' files are written
  printf '%s\r\n' "[sgbd]" "fatura=$db" "usuario=SYSDBA" "senha=" "" \
    "[chamador]" "porta=2411" "ip=127.0.0.1" "guicheselecao=0" "guiche=5" |
    iconv -f UTF-8 -t WINDOWS-1252 >"$bin/config.ini.new" ||
    { rm -f "$bin/config.ini.new"; die "config.ini could not be written in Windows-1252"; }
  mv "$bin/config.ini.new" "$bin/config.ini"
  wrote_config=yes
fi
wrote_install=no
if [ ! -e "$bin/instalacao.ini" ]; then
  (umask 077; printf '%s\r\n' "[instalacao]" "senha_padrao=" "chave_instalacao=" >"$bin/instalacao.ini")
  chmod 600 "$bin/instalacao.ini"
  wrote_install=yes
fi

summary=$(isql "$db" <<'SQL'
SET HEADING OFF;
SELECT 'tickets today: ' || COUNT(*) || ', waiting: ' || SUM(IIF(STATUS IS NULL OR STATUS = '3', 1, 0))
       || ', priority: ' || SUM(IIF(PRIORIDADE = 'S', 1, 0))
FROM GUICHELISTA WHERE DATA = CAST(CURRENT_DATE AS TIMESTAMP);
SQL
)
echo "Demo installation in $demo"
echo "  database   $db (created now: $created)"
echo "  queues     1 CONSULTA, 2 PREFERENCIAL, 3 EXAMES"
echo "  $(echo "$summary" | tr -s ' \n' ' ' | sed 's/^ //;s/ $//')"
echo "  config.ini $bin/config.ini (written now: $wrote_config)"
echo "  instalacao $bin/instalacao.ini (written now: $wrote_install)"
echo "Start the programs with this environment (also in $demo/env):"
sed -n 's/^\(FIREBIRD[A-Z_]*=.*\)$/  export \1/p' "$demo/env"
