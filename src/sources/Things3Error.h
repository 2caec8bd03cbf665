#pragma once

#include "platform/Error.h"

namespace hourlet::sources {

// The error of the Things 3 side; its description is what the task list shows.
class Things3Error : public Error {
public:
    enum class Kind { databaseNotFound, readFailed };

    // "Things 3 database not found: " followed by the detail.
    static Things3Error databaseNotFound(const QString& detail);
    static Things3Error readFailed();

    Kind kind() const { return m_kind; }
    // The detail of databaseNotFound; empty for readFailed.
    QString detail() const { return m_detail; }

private:
    Things3Error(Kind kind, QString detail, QString description);
    Kind m_kind;
    QString m_detail;
};

} // namespace hourlet::sources
