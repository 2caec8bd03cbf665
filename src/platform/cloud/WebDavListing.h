#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

namespace hourlet::platform::cloud {

// What a fetch saw of a zone: per record name, the resource's entity tag and the record type
// read from it. Kept by the sync engine as the opaque fetch token, and compared with the next
// PROPFIND to find what changed and what vanished (with its type, which the deletion reports).
struct WebDavListing {
    struct Entry {
        QByteArray etag;
        QString recordType;  // empty when the resource could not be read as a record

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    QHash<QString, Entry> entries;

    QByteArray toToken() const;
    // None when the token is not one this backend made.
    static std::optional<WebDavListing> fromToken(const QByteArray& token);
};

} // namespace hourlet::platform::cloud
