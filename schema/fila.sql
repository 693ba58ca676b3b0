-- Ticket tables of a "Controle de Fila" installation, for test and demo
-- databases. The console never creates structures; real installations bring
-- their own database, of which this is the part the console relies on.
--
-- The database itself is created by whoever runs this file, with dialect 3
-- and no default character set (NONE): text is kept as the bytes the
-- stations send, in Windows-1252, and reaches them unchanged.
--
-- Conventions, so that isql-fb and the C++ runner (TestServer) read it alike:
--  * a statement ends with the current terminator at the end of a line;
--    the terminator starts as ';'
--  * "SET TERM <new> <old>" changes it, as in isql, so bodies of triggers can
--    hold ';'
--  * lines starting with "--" are comments and are skipped
--  * nothing here creates, connects to or commits a database.

CREATE GENERATOR GEN_GUICHE;

CREATE TABLE GUICHELISTA (
  INDICE            INTEGER NOT NULL PRIMARY KEY,
  CODIGOPAC         INTEGER NOT NULL,
  DATA              TIMESTAMP NOT NULL,
  GUICHE            INTEGER NOT NULL,
  SENHA             INTEGER NOT NULL,
  STATUS            CHAR(1),
  PRIORIDADE        CHAR(1),
  DATAUSER1         TIMESTAMP,
  DATAUSER2         TIMESTAMP,
  NR_GUICHE_CHAMOU  VARCHAR(50),
  IP                VARCHAR(40)
);

-- The lists read one day at a time, and the issuer looks for the day's last
-- number of a queue type. Unique, so that issuers running at once cannot
-- hand out one number twice: the later one is refused and tries again.
CREATE UNIQUE INDEX GUICHELISTA_DIA ON GUICHELISTA (DATA, GUICHE, SENHA);

-- The issuer takes the day's next number as MAX(SENHA) + 1 of the day and
-- type, in the transaction that inserts the ticket, so a refused ticket
-- leaves no gap. The server reaches that maximum from the top of a
-- descending index in a few reads; the ascending one above it would walk
-- the whole day of the type.
CREATE DESCENDING INDEX GUICHELISTA_ULTIMA ON GUICHELISTA (DATA, GUICHE, SENHA);

-- Before the window is first activated the waiting list reads by queue type
-- and status with no date; on a database without GUICHELISTA_TIPO_SEM_DIA
-- (below) the tickets still waiting or back in the queue, few among a long
-- history, are found through the status.
CREATE INDEX GUICHELISTA_STATUS ON GUICHELISTA (STATUS);

-- A station reads the first screen of a list and no more; these let the
-- server walk today's tickets already in issue order (with the queue type
-- fixed, for a station or a chosen type), so that no read sorts the day.
CREATE INDEX GUICHELISTA_FILA ON GUICHELISTA (DATA, DATAUSER1);
CREATE INDEX GUICHELISTA_FILA_TIPO ON GUICHELISTA (DATA, GUICHE, DATAUSER1);

-- With these the server reaches a list's first screen straight away: the
-- key is the list a ticket is in ('E' waiting, 'C' called, 'X' neither), its
-- day, for the second its queue type, then its issue time as text, so that
-- one day's list is one range of the key, already in issue order. Walking
-- the day's index instead passes every ticket of the day that is in the
-- other list (at the end of a day, all of them but the few still waiting).
-- The console writes the same expressions in its statements, which is how
-- the server knows to use them.
CREATE INDEX GUICHELISTA_LISTA ON GUICHELISTA COMPUTED BY (iif(STATUS is null or STATUS = '3', 'E', iif(STATUS = '1' or STATUS = '2', 'C', 'X')) || cast(DATA as varchar(24)) || coalesce(cast(DATAUSER1 as varchar(24)), ''));
CREATE INDEX GUICHELISTA_LISTA_TIPO ON GUICHELISTA COMPUTED BY (iif(STATUS is null or STATUS = '3', 'E', iif(STATUS = '1' or STATUS = '2', 'C', 'X')) || cast(DATA as varchar(24)) || lpad(GUICHE, 11, '0') || coalesce(cast(DATAUSER1 as varchar(24)), ''));

-- The list read before the window is first activated (one queue type, any
-- day) is a range of this key, in issue order: without it the server sorts
-- every waiting ticket of the type at each station's start, and a day of
-- half a million tickets took a second for each station.
CREATE INDEX GUICHELISTA_TIPO_SEM_DIA ON GUICHELISTA COMPUTED BY (iif(STATUS is null or STATUS = '3', 'E', iif(STATUS = '1' or STATUS = '2', 'C', 'X')) || lpad(GUICHE, 11, '0') || coalesce(cast(DATAUSER1 as varchar(24)), ''));

-- CODIGOPAC, the ticket's record number, was MAX(CODIGOPAC) + 1 of the
-- whole table, which reads every ticket ever issued and gives two issuers
-- at once one number. The issuer now writes it null and the trigger
-- GUICHELISTA_CODIGOPAC below takes it from this sequence: unique however
-- many issue at once; a refused ticket may leave a number unused, which
-- nothing reads. Numbering added after the first installations is made with
-- CREATE SEQUENCE, and fila-admin counts it as recommended (atualizar makes
-- it, started past the table's largest number); the GENERATORs are needed.
CREATE SEQUENCE GEN_CODIGOPAC;

CREATE GENERATOR GEN_GUICHE_TIPO;

CREATE TABLE GUICHE (
  INDICE   INTEGER NOT NULL PRIMARY KEY,
  NOME     VARCHAR(40),
  APELIDO  VARCHAR(20),
  GUICHE   INTEGER
);

-- Each ticket of a list looks its queue type up by number.
CREATE INDEX GUICHE_TIPO ON GUICHE (GUICHE);

SET TERM ^ ;

CREATE TRIGGER GUICHELISTA_BI FOR GUICHELISTA
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.INDICE IS NULL) THEN
    NEW.INDICE = GEN_ID(GEN_GUICHE, 1);
END^

CREATE TRIGGER GUICHE_BI FOR GUICHE
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.INDICE IS NULL) THEN
    NEW.INDICE = GEN_ID(GEN_GUICHE_TIPO, 1);
END^

-- Stations follow each other through this notice: a ticket issued, or a
-- status changed by any desk, makes every listening console read its list
-- anew. Events are delivered on commit, so a claim rolled back says nothing.
CREATE TRIGGER GUICHELISTA_AVISO FOR GUICHELISTA
ACTIVE AFTER INSERT OR UPDATE POSITION 10
AS
BEGIN
  IF (INSERTING OR NEW.STATUS IS DISTINCT FROM OLD.STATUS) THEN
    POST_EVENT 'GUICHELISTA_ALTERADA';
END^

-- Older stations and issuers still write MAX(CODIGOPAC) + 1 themselves: the
-- sequence is moved past every number written, so a later ticket of the
-- sequence never repeats theirs.
CREATE TRIGGER GUICHELISTA_CODIGOPAC FOR GUICHELISTA
ACTIVE BEFORE INSERT POSITION 1
AS
DECLARE VARIABLE ULTIMO BIGINT;
BEGIN
  IF (NEW.CODIGOPAC IS NULL) THEN
    NEW.CODIGOPAC = NEXT VALUE FOR GEN_CODIGOPAC;
  ELSE IF (NEW.CODIGOPAC > GEN_ID(GEN_CODIGOPAC, 0)) THEN
    ULTIMO = GEN_ID(GEN_CODIGOPAC, NEW.CODIGOPAC - GEN_ID(GEN_CODIGOPAC, 0));
END^

SET TERM ; ^

-- Firebird 3 checks USAGE of a generator for whoever fires the trigger;
-- granted to the triggers, any user allowed to insert tickets gets keys.
GRANT USAGE ON GENERATOR GEN_GUICHE TO TRIGGER GUICHELISTA_BI;
GRANT USAGE ON GENERATOR GEN_GUICHE_TIPO TO TRIGGER GUICHE_BI;
GRANT USAGE ON SEQUENCE GEN_CODIGOPAC TO TRIGGER GUICHELISTA_CODIGOPAC;

-- @acrescimos
-- Everything below came after the first installations: a database made
-- before it works without it and the console finds out what is there. Each
-- addition is written as its own statements: a table with CREATE TABLE, a
-- column of an older table with ALTER TABLE ... ADD, then its indexes,
-- triggers and grants. fila-admin criar-banco makes them with the rest,
-- verificar lists each one missing as recommended, and atualizar runs the
-- missing ones in this order.

-- Every call and status command a station recorded, with the desk the
-- display showed and who made it: the ticket's row cannot tell either
-- (NR_GUICHE_CHAMOU holds the station's queue selection, a double-click
-- leaves it alone, a recall from JÁ CHAMADOS writes nothing). A station
-- writes its row in the transaction that records the action, so a call
-- refused or rolled back leaves none. The ticket's day, type, number and
-- issue time are copied, so a period's figures read this table alone.
-- ACAO: C call, R recall from JÁ CHAMADOS, D double-click, S status command
-- (STATUS the value written, null when cleared).
CREATE TABLE REGISTRO_CHAMADA (
  INDICE BIGINT NOT NULL,
  INDICE_SENHA INTEGER NOT NULL,
  DATA TIMESTAMP,
  TIPO_FILA INTEGER,
  SENHA INTEGER,
  EMITIDA TIMESTAMP,
  ACAO CHAR(1) NOT NULL,
  STATUS CHAR(1),
  GUICHE INTEGER,
  SELECAO VARCHAR(50),
  USUARIO_SO VARCHAR(64),
  ESTACAO VARCHAR(64),
  USUARIO_BANCO VARCHAR(63),
  MOMENTO TIMESTAMP NOT NULL,
  CONSTRAINT PK_REGISTRO_CHAMADA PRIMARY KEY (INDICE)
);

CREATE SEQUENCE GEN_REGISTRO_CHAMADA;

-- The report reads a period in the order things happened.
CREATE INDEX REGISTRO_CHAMADA_MOMENTO ON REGISTRO_CHAMADA (MOMENTO);

-- The server's clock and the connection's user: a station never sends
-- them (its clock may run wrong), so every station's rows read on one clock.
-- A row brought from elsewhere (an earlier day's history) keeps its own.
SET TERM ^ ;

CREATE TRIGGER REGISTRO_CHAMADA_BI FOR REGISTRO_CHAMADA
ACTIVE BEFORE INSERT POSITION 0
AS
BEGIN
  IF (NEW.INDICE IS NULL) THEN
    NEW.INDICE = NEXT VALUE FOR GEN_REGISTRO_CHAMADA;
  IF (NEW.MOMENTO IS NULL) THEN
    NEW.MOMENTO = CURRENT_TIMESTAMP;
  IF (NEW.USUARIO_BANCO IS NULL) THEN
    NEW.USUARIO_BANCO = CURRENT_USER;
END^

SET TERM ; ^

GRANT USAGE ON SEQUENCE GEN_REGISTRO_CHAMADA TO TRIGGER REGISTRO_CHAMADA_BI;

-- The longest a ticket of the queue type may wait from being issued to its
-- call, in minutes ("lei da fila": each city and service has its own), kept
-- once for every program: fila-admin tipos sets it, the report measures the
-- calls against it and the manager's live view marks the tickets past it.
-- Null: the type has no limit.
ALTER TABLE GUICHE ADD ESPERA_MAXIMA SMALLINT;

-- The level of a priority ticket by law, beside PRIORIDADE 'S' (which every
-- station reads): 1 priority (Lei 10.048/2000), 2 aged 80 or more, who go
-- ahead of the other priority people (Estatuto da Pessoa Idosa, art. 3
-- par. 2); null or 0 an ordinary ticket. Stations that serve by priority
-- order their waiting list by it.
ALTER TABLE GUICHELISTA ADD NIVEL_PRIORIDADE SMALLINT;

-- The waiting list of a station that serves by priority: the key of
-- GUICHELISTA_LISTA and GUICHELISTA_LISTA_TIPO with the ticket's rank
-- ('0' aged 80 or more, '1' priority, '2' ordinary) before its issue time,
-- so that the list is still one range of the key, already in the order the
-- tickets are called in.
CREATE INDEX GUICHELISTA_LISTA_PRIOR ON GUICHELISTA COMPUTED BY (iif(STATUS is null or STATUS = '3', 'E', iif(STATUS = '1' or STATUS = '2', 'C', 'X')) || cast(DATA as varchar(24)) || iif(PRIORIDADE = 'S', iif(NIVEL_PRIORIDADE = 2, '0', '1'), '2') || coalesce(cast(DATAUSER1 as varchar(24)), ''));
CREATE INDEX GUICHELISTA_LISTA_TIPO_PRIOR ON GUICHELISTA COMPUTED BY (iif(STATUS is null or STATUS = '3', 'E', iif(STATUS = '1' or STATUS = '2', 'C', 'X')) || cast(DATA as varchar(24)) || lpad(GUICHE, 11, '0') || iif(PRIORIDADE = 'S', iif(NIVEL_PRIORIDADE = 2, '0', '1'), '2') || coalesce(cast(DATAUSER1 as varchar(24)), ''));
