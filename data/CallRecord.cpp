#include "data/CallRecord.h"

#include "data/fb/DataSet.h"
#include "data/fb/Database.h"
#include "data/fb/DbError.h"
#include "data/fb/Statement.h"

#include <QHash>
#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

#include <array>

CallEntry CallEntry::fromRow(DataSet* list, Kind kind, const QVariant& status, const QVariant& guiche,
                             const QVariant& selecao)
{
    const auto read = [list](const char* name) {
        const Field* f = list->findField(QString::fromLatin1(name));
        return f ? f->OldValue() : QVariant();
    };
    CallEntry e;
    e.kind = kind;
    e.indice = read("INDICE");
    e.data = read("DATA");
    e.tipo = read("GUICHE");
    e.senha = read("SENHA");
    e.emitida = read("DATAUSER1");
    e.status = status;
    e.guiche = guiche;
    e.selecao = selecao;
    return e;
}

namespace callrecord {

namespace {

const QString kAnswer = QStringLiteral("REGISTRO_CHAMADA");

// The columns a station fills; the trigger sets the key, the server's time
// and the connection's user.
const QString kInsert = QStringLiteral(
    "insert into REGISTRO_CHAMADA (INDICE_SENHA, DATA, TIPO_FILA, SENHA, EMITIDA, ACAO, STATUS, GUICHE, "
    "SELECAO, USUARIO_SO, ESTACAO) values (:INDICE_SENHA, :DATA, :TIPO_FILA, :SENHA, :EMITIDA, :ACAO, "
    ":STATUS, :GUICHE, :SELECAO, :USUARIO_SO, :ESTACAO)");

// Text longer than its column would have the server refuse the record.
QVariant fitted(const QVariant& v, int size)
{
    if (v.isNull())
        return v;
    return v.toString().left(size);
}

QString hostName()
{
    static const QString name = QSysInfo::machineHostName();
    return name;
}

} // namespace

QString loginName()
{
    static const QString name = [] {
        // On Linux the session's login uid (set by login and the display
        // manager, kept across su and sudo) names it.
        std::array<char, 256> buf{};
        if (getlogin_r(buf.data(), buf.size()) == 0 && buf[0] != '\0')
            return QString::fromLocal8Bit(buf.data());
        struct passwd pw {};
        struct passwd* found = nullptr;
        std::array<char, 4096> pwBuf{};
        if (getpwuid_r(getuid(), &pw, pwBuf.data(), pwBuf.size(), &found) == 0 && found)
            return QString::fromLocal8Bit(found->pw_name);
        return qEnvironmentVariable("USER");
    }();
    return name;
}

void write(Database* db, Firebird::ITransaction* tr, const CallEntry& entry)
{
    QVariant answer = db->keptAnswer(kAnswer);
    const quint64 generation = db->generation();
    if (answer.isNull()) {
        Statement look(db, tr,
                       QStringLiteral("select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = "
                                      "'REGISTRO_CHAMADA'"));
        look.openCursor(tr, {});
        QVector<QVariant> row;
        answer = look.fetch(&row) && row.value(0).toInt() > 0;
        look.closeCursor();
        db->keepAnswer(kAnswer, answer, generation);
    }
    if (!answer.toBool())
        return;
    try {
        Statement* insert = db->keptStatement(tr, kInsert);
        const QHash<QString, QVariant> values{
            {QStringLiteral("INDICE_SENHA"), entry.indice},
            {QStringLiteral("DATA"), entry.data},
            {QStringLiteral("TIPO_FILA"), entry.tipo},
            {QStringLiteral("SENHA"), entry.senha},
            {QStringLiteral("EMITIDA"), entry.emitida},
            {QStringLiteral("ACAO"), QString(QChar::fromLatin1(char(entry.kind)))},
            {QStringLiteral("STATUS"), fitted(entry.status, 1)},
            {QStringLiteral("GUICHE"), entry.guiche},
            {QStringLiteral("SELECAO"), fitted(entry.selecao, 50)},
            {QStringLiteral("USUARIO_SO"), fitted(loginName(), 64)},
            {QStringLiteral("ESTACAO"), fitted(hostName(), 64)},
        };
        QVector<QVariant> bound;
        for (const QString& name : insert->paramNames())
            bound << values.value(name);
        insert->execute(tr, bound);
    } catch (const DbError& e) {
        if (e.connectionLost() || e.timedOut())
            throw;
        // The user may not write the table (a station user made before it),
        // or it changed under the station: the action goes on unrecorded
        // here, and this attachment stops trying.
        db->keepAnswer(kAnswer, false, generation);
    }
}

void commitRecorded(Database* db, const std::shared_ptr<Transaction>& tr, const CallEntry* entry)
{
    try {
        if (entry)
            write(db, tr->handle(), *entry);
        tr->CommitRetaining();
    } catch (...) {
        try {
            tr->Rollback();
        } catch (...) {
            tr->forget();
        }
        throw;
    }
    db->keepTransaction(tr);
}

} // namespace callrecord
