#!/usr/bin/env bash
# tst_prepare_demo.sh PREPARE_SCRIPT WORK_DIR
set -euo pipefail
prepare=$1
work=$2
# Letters of Windows-1252 beyond ASCII, as in a Brazilian user's folders.
demo=$work/demonstração
bin=$work/bin
rm -rf "$work"

fail() { echo "FAIL: $*" >&2; exit 1; }

sql() {
  (. "$demo/env"; isql-fb -q -bail -user SYSDBA "$demo/demo.fdb") | tr -s ' \n' ' ' | sed 's/^ //;s/ $//'
}

"$prepare" "$demo" "$bin" >"$work.out1"
grep -q 'created now: yes' "$work.out1" || fail "first run did not create the database"
grep -q "export FIREBIRD=$demo/root" "$work.out1" || fail "environment not printed"

# The station's own edits and tickets outside the sample must survive a rerun
# in the right way: config.ini is kept, old tickets go, tomorrow's stay.
echo '; edited' >>"$bin/config.ini"
sql <<'SQL' >/dev/null
INSERT INTO GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA) VALUES (1, DATEADD(-1 DAY TO CAST(CURRENT_DATE AS TIMESTAMP)), 1, 99);
INSERT INTO GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA) VALUES (1, DATEADD(1 DAY TO CAST(CURRENT_DATE AS TIMESTAMP)), 1, 77);
COMMIT;
SQL

"$prepare" "$demo" "$bin" >"$work.out2"
grep -q 'created now: no' "$work.out2" || fail "second run created the database again"
grep -q '; edited' "$bin/config.ini" || fail "config.ini was overwritten"
[ "$(stat -c %a "$bin/instalacao.ini")" = 600 ] || fail "instalacao.ini is readable by others"
grep -qx "fatura=$demo/demo.fdb" <(iconv -f WINDOWS-1252 -t UTF-8 <"$bin/config.ini" | tr -d '\r') ||
  fail "config.ini does not name the database in Windows-1252"

got=$(sql <<'SQL'
SET HEADING OFF;
SELECT COUNT(*), SUM(IIF(PRIORIDADE = 'S', 1, 0)),
       SUM(IIF(STATUS = '1', 100, IIF(STATUS = '2', 10, IIF(STATUS = '3', 1, 0)))), COUNT(DISTINCT GUICHE),
       SUM(IIF(DATAUSER1 > CAST('NOW' AS TIMESTAMP) OR DATAUSER1 < DATEADD(-1 HOUR TO CAST('NOW' AS TIMESTAMP)) AND DATAUSER1 <> CAST(CURRENT_DATE AS TIMESTAMP), 1, 0))
FROM GUICHELISTA WHERE DATA = CAST(CURRENT_DATE AS TIMESTAMP);
SELECT COUNT(*) FROM GUICHELISTA WHERE DATA <> CAST(CURRENT_DATE AS TIMESTAMP);
SELECT MAX(SENHA) FROM GUICHELISTA WHERE DATA <> CAST(CURRENT_DATE AS TIMESTAMP);
SELECT COUNT(*) FROM GUICHE G JOIN GUICHELISTA T ON T.GUICHE = G.GUICHE WHERE T.DATA = CAST(CURRENT_DATE AS TIMESTAMP);
SQL
)
# 10 sample tickets of 3 types, 3 priority, statuses 1 1 2 3 (counted as
# digits: two 1s, one 2, one 3), all issued within the last hour; only
# tomorrow's ticket left of the others; each sample ticket has its queue type.
set -- $got
[ "$1" = 10 ] || fail "today's tickets: $got"
[ "$2" = 3 ] || fail "priority tickets: $got"
[ "$3" = 211 ] || fail "statuses: $got"
[ "$4" = 3 ] || fail "queue types: $got"
[ "$5" = 0 ] || fail "issue times: $got"
[ "$6" = 1 ] && [ "$7" = 77 ] || fail "tickets of other days: $got"
[ "$8" = 10 ] || fail "tickets without queue type: $got"
echo "prepared twice: $got"

# A first creation that fails halfway leaves nothing a later run would take
# for a prepared database.
broken=$work/broken
echo 'CREATE TABLE;' >"$work/broken.sql"
SCHEMA=$work/broken.sql "$prepare" "$broken" "$broken/bin" >/dev/null 2>&1 && fail "a broken schema was accepted"
"$prepare" "$broken" "$broken/bin" >"$work.out3" 2>&1 || fail "run after a failed creation: $(cat "$work.out3")"
grep -q 'created now: yes' "$work.out3" || fail "the failed creation was kept"

# A path Windows-1252 cannot write is refused before anything is made.
if "$prepare" "$work/演示" "$work/演示/bin" >"$work.out4" 2>&1; then fail "a path outside Windows-1252 was accepted"; fi
grep -q 'Windows-1252' "$work.out4" || fail "unclear refusal: $(cat "$work.out4")"
[ ! -e "$work/演示" ] || fail "the refused run made files"
echo "refused a failed creation and a path outside Windows-1252"
