/*
 * Decides whether a cover address may be fetched, in two passes: allows(QUrl) judges the scheme
 * and the host as written, and allows(addresses) judges what a name resolved to. Both rest on
 * isLocal, which tests one address against local and reserved ranges, and isLocalHost, which sends
 * literals to isLocal and judges names by their ending. The policy's only state, set by
 * forServices when a configured service is itself local, lets every local host through.
 */
#include "coveraddress.h"

#include "state/appstate.h"

using namespace Qt::StringLiterals;

CoverAddressPolicy CoverAddressPolicy::forServices(const ServiceAddresses &addresses)
{
    return CoverAddressPolicy(isLocalHost(addresses.catalogue.host()) ||
                              isLocalHost(addresses.bookSite.host()));
}

bool CoverAddressPolicy::isAddressLiteral(const QString &host)
{
    return !QHostAddress(host).isNull();
}

bool CoverAddressPolicy::isLocal(const QHostAddress &address)
{
    bool isV4 = false;
    // Also the IPv4 address inside an IPv4-mapped IPv6 one.
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4) {
        const auto in = [v4](quint32 network, int bits) {
            return (v4 >> (32 - bits)) == (network >> (32 - bits));
        };
        return in(0x00000000, 8)     // "this network", 0.0.0.0
               || in(0x0A000000, 8)  // private 10/8
               || in(0x64400000, 10) // shared 100.64/10
               || in(0x7F000000, 8)  // loopback
               || in(0xA9FE0000, 16) // link-local
               || in(0xAC100000, 12) // private 172.16/12
               || in(0xC0A80000, 16) // private 192.168/16
               || in(0xE0000000, 3); // multicast, reserved, broadcast
    }
    // Reached for IPv6 addresses and for the null address; null and the IPv6 any-address both
    // count as local.
    return address.isNull() || address.isLoopback() || address.isLinkLocal() || address.isSiteLocal() ||
           address.isUniqueLocalUnicast() || address.isMulticast() ||
           address == QHostAddress(QHostAddress::AnyIPv6);
}

bool CoverAddressPolicy::isLocalHost(const QString &host)
{
    if (host.isEmpty())
        return false;
    const QHostAddress address(host);
    if (!address.isNull())
        return isLocal(address);
    // "localhost." is "localhost": a final dot only marks the name as whole.
    QString name = host.toLower();
    while (name.endsWith(u'.'))
        name.chop(1);
    // A name without a dot is looked up on the local network's own names.
    return name == u"localhost"_s || name.endsWith(u".localhost"_s) || name.endsWith(u".local"_s) ||
           name.endsWith(u".internal"_s) || !name.contains(u'.');
}

bool CoverAddressPolicy::allows(const QUrl &url) const
{
    // An invalid or relative address has no host to judge and is refused.
    if (!url.isValid() || url.isRelative())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http"_s && scheme != u"https"_s)
        return false;
    const QString host = url.host();
    if (host.isEmpty())
        return false;
    // A name not judged local passes here; its looked-up addresses still go through the other
    // overload.
    return m_localAllowed || !isLocalHost(host);
}

bool CoverAddressPolicy::allows(const QList<QHostAddress> &addresses) const
{
    if (m_localAllowed)
        return true;
    // One local address among the results refuses the whole name, while an empty list passes.
    for (const QHostAddress &address : addresses) {
        if (isLocal(address))
            return false;
    }
    return true;
}
