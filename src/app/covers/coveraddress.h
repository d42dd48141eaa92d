#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrl>

struct ServiceAddresses;

// Which cover addresses may be fetched. A cover address comes from the
// catalogue or from an imported document, so it is not trusted: it must be
// a web address (http or https) on a host out on the web. Files, resources,
// data addresses and other schemes are never fetched, and neither is this
// machine or the local network (loopback, private, link-local and unique
// local addresses, and names such as "localhost" or a name without a dot),
// unless the app itself was pointed at a local service: then its covers
// come from there too.
class CoverAddressPolicy
{
public:
    explicit CoverAddressPolicy(bool localAllowed) : m_localAllowed(localAllowed) {}
    // Local hosts are allowed when the catalogue or the book site is one.
    [[nodiscard]] static CoverAddressPolicy forServices(const ServiceAddresses &addresses);

    [[nodiscard]] bool localAllowed() const { return m_localAllowed; }

    // Whether the address may be fetched, as far as it shows by itself: its
    // scheme, and its host when that is an address or a local name. A web
    // name must still have its looked-up addresses checked.
    [[nodiscard]] bool allows(const QUrl &url) const;
    // Whether a host name that was looked up may be fetched: none of its
    // addresses is local. A name that did not resolve is allowed (the
    // cover may be on disk already; without a network nothing is fetched).
    [[nodiscard]] bool allows(const QList<QHostAddress> &addresses) const;

    // Whether the host is given as an address rather than as a name.
    [[nodiscard]] static bool isAddressLiteral(const QString &host);
    [[nodiscard]] static bool isLocal(const QHostAddress &address);
    [[nodiscard]] static bool isLocalHost(const QString &host);

private:
    bool m_localAllowed;
};
