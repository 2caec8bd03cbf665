/*
 * Makes one kind of write to one table fail by opening the store's database file directly and
 * adding a BEFORE trigger that raises an abort. The trigger is named after the table and the
 * operation, so a second call with the same pair fails because that trigger already exists.
 */
#include "WindowTestSupport.h"

#include <SQLiteCpp/Database.h>

namespace hourlet::test {

void failWrites(store::ScheduleStore& store, const QString& table, const QString& operation)
{
    SQLite::Database db(store.dbPool().path().toStdString(), SQLite::OPEN_READWRITE);
    db.exec(QStringLiteral("CREATE TRIGGER fail_%1_%2 BEFORE %2 ON %1 BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                .arg(table, operation)
                .toStdString());
}

} // namespace hourlet::test
