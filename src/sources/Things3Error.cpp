#include "sources/Things3Error.h"

namespace hourlet::sources {

Things3Error::Things3Error(Kind kind, QString detail, QString description)
    : Error(std::move(description)), m_kind(kind), m_detail(std::move(detail))
{
}

Things3Error Things3Error::databaseNotFound(const QString& detail)
{
    return Things3Error(Kind::databaseNotFound, detail, QStringLiteral("Things 3 database not found: ") + detail);
}

Things3Error Things3Error::readFailed()
{
    return Things3Error(Kind::readFailed, QString(),
                        QStringLiteral("Couldn't read the Things 3 database. Things 3 may have updated its data "
                                       "format \u2014 check for a Hourlet update, or re-select the database in "
                                       "case it moved."));
}

} // namespace hourlet::sources
