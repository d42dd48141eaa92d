#include "epubpackage.h"

#include "booklimits.h"
#include "epubarchive.h"

#include <QHash>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

namespace {

const QString kContainerPath = u"META-INF/container.xml"_s;
const QString kEncryptionPath = u"META-INF/encryption.xml"_s;

[[noreturn]] void refuseXml(const QString &path, const QXmlStreamReader &xml)
{
    throw BookRefused(u"is a broken EPUB: "_s + path + u" is not well-formed XML (line "_s +
                      QString::number(xml.lineNumber()) + u": "_s + xml.errorString() + u')');
}

// The rootfile of the first package document the container names.
QString packagePathOf(EpubArchive &archive)
{
    if (!archive.contains(kContainerPath))
        throw BookRefused(u"is not an EPUB: it has no "_s + kContainerPath);
    QXmlStreamReader xml(archive.read(kContainerPath));
    QString fallback;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != u"rootfile")
            continue;
        const QString fullPath = xml.attributes().value("full-path"_L1).toString();
        const QString mediaType = xml.attributes().value("media-type"_L1).toString();
        if (mediaType == u"application/oebps-package+xml")
            return EpubArchive::normalisedName(fullPath);
        if (fallback.isEmpty())
            fallback = EpubArchive::normalisedName(fullPath);
    }
    if (xml.hasError())
        refuseXml(kContainerPath, xml);
    if (fallback.isEmpty())
        throw BookRefused(u"is not an EPUB: its "_s + kContainerPath + u" names no package document"_s);
    return fallback;
}

// Font obfuscation (the IDPF's and Adobe's) only scrambles fonts so they
// cannot be lifted out; it hides no text. Any other encryption is DRM.
void refuseDrm(EpubArchive &archive)
{
    if (!archive.contains(kEncryptionPath))
        return;
    QXmlStreamReader xml(archive.read(kEncryptionPath));
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == u"EncryptionMethod") {
            const QStringView algorithm = xml.attributes().value("Algorithm"_L1);
            if (algorithm != u"http://www.idpf.org/2008/embedding" &&
                algorithm != u"http://ns.adobe.com/pdf/enc#RC")
                throw BookRefused(u"is protected by DRM, so its text cannot be read"_s);
        }
    }
    // An encryption file that cannot be read cannot vouch for the text.
    if (xml.hasError())
        throw BookRefused(u"is protected by DRM, so its text cannot be read"_s);
}

struct ManifestItem
{
    QString path;
    QString mediaType;
    QStringList properties;
};

struct Creator
{
    QString id;
    QString name;
    QString role;
};

// Roles that write the book, in MARC relator codes; a creator without a
// role is taken as an author.
bool isAuthorRole(const QString &role)
{
    return role.isEmpty() || role == u"aut"_s;
}

} // namespace

EpubPackage readEpubPackage(EpubArchive &archive)
{
    EpubPackage package;
    package.packagePath = packagePathOf(archive);
    refuseDrm(archive);
    if (package.packagePath.isEmpty() || !archive.contains(package.packagePath))
        throw BookRefused(u"is not an EPUB: its package document "_s +
                          (package.packagePath.isEmpty() ? u"(unnamed)"_s : package.packagePath) +
                          u" is missing"_s);

    QXmlStreamReader xml(archive.read(package.packagePath));
    QHash<QString, ManifestItem> manifest;
    struct SpineRef
    {
        QString idref;
        bool linear;
    };
    QList<SpineRef> spineRefs;
    QString tocId;
    QList<std::pair<QString, QString>> titles; // id, text
    QHash<QString, QString> titleTypes;        // title id -> title-type
    QList<Creator> creators;
    QHash<QString, QString> refinedRoles; // creator id -> role
    bool inMetadata = false;
    bool seenPackage = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == u"metadata")
            inMetadata = false;
        if (!xml.isStartElement())
            continue;
        const QStringView name = xml.name();
        const QXmlStreamAttributes attributes = xml.attributes();
        if (name == u"package") {
            seenPackage = true;
        } else if (name == u"metadata") {
            inMetadata = true;
        } else if (inMetadata && name == u"title") {
            const QString id = attributes.value("id"_L1).toString();
            titles.append({id, xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified()});
        } else if (inMetadata && name == u"creator") {
            Creator creator;
            creator.id = attributes.value("id"_L1).toString();
            for (const QXmlStreamAttribute &a : attributes) {
                if (a.name() == u"role")
                    creator.role = a.value().toString().trimmed();
            }
            creator.name = xml.readElementText(QXmlStreamReader::IncludeChildElements).simplified();
            creators.append(creator);
        } else if (inMetadata && name == u"language" && package.language.isEmpty()) {
            package.language = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
        } else if (inMetadata && name == u"meta") {
            const QString refines = attributes.value("refines"_L1).toString();
            const QStringView property = attributes.value("property"_L1);
            if (refines.startsWith(u'#') && (property == u"title-type" || property == u"role")) {
                const QString id = refines.sliced(1);
                const QString value = xml.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
                if (property == u"title-type")
                    titleTypes.insert(id, value);
                else if (!refinedRoles.contains(id))
                    refinedRoles.insert(id, value);
            }
        } else if (name == u"item") {
            ManifestItem item;
            item.path = EpubArchive::resolve(package.packagePath, attributes.value("href"_L1).toString());
            item.mediaType = attributes.value("media-type"_L1).toString();
            item.properties = attributes.value("properties"_L1).toString().split(u' ', Qt::SkipEmptyParts);
            manifest.insert(attributes.value("id"_L1).toString(), item);
        } else if (name == u"spine") {
            tocId = attributes.value("toc"_L1).toString();
        } else if (name == u"itemref") {
            spineRefs.append(
                {attributes.value("idref"_L1).toString(), attributes.value("linear"_L1) != u"no"});
        }
    }
    if (xml.hasError())
        refuseXml(package.packagePath, xml);
    if (!seenPackage)
        throw BookRefused(u"is not an EPUB: "_s + package.packagePath + u" is not a package document"_s);

    // EPUB 3 may give several titles, one marked main; otherwise the first.
    for (const auto &[id, text] : std::as_const(titles)) {
        if (!id.isEmpty() && titleTypes.value(id) == u"main"_s && !text.isEmpty()) {
            package.title = text;
            break;
        }
    }
    for (const auto &[id, text] : std::as_const(titles)) {
        if (package.title.isEmpty() && !text.isEmpty() && titleTypes.value(id, u"main"_s) == u"main"_s)
            package.title = text;
    }
    for (const Creator &creator : std::as_const(creators)) {
        const QString role = !creator.role.isEmpty() ? creator.role : refinedRoles.value(creator.id);
        if (isAuthorRole(role) && !creator.name.isEmpty() && !package.authors.contains(creator.name))
            package.authors.append(creator.name);
    }

    for (const auto &[id, item] : manifest.asKeyValueRange()) {
        if (item.properties.contains(u"nav"_s))
            package.navPath = item.path;
        if (id == tocId || (tocId.isEmpty() && item.mediaType == u"application/x-dtbncx+xml"))
            package.ncxPath = item.path;
    }

    // Items marked non-linear (notes, answers, a pop-up map) are still the
    // book's text, which the reader may be sent to from the linear ones: they
    // are kept, after the linear items, rather than lost.
    QList<EpubSpineItem> nonLinear;
    for (const SpineRef &ref : std::as_const(spineRefs)) {
        const auto found = manifest.constFind(ref.idref);
        if (found == manifest.cend())
            throw BookRefused(u"is a broken EPUB: its spine names \""_s + ref.idref +
                              u"\", which the package does not list"_s);
        if (found->path.isEmpty() || !archive.contains(found->path))
            throw BookRefused(u"is a broken EPUB: "_s + (found->path.isEmpty() ? ref.idref : found->path) +
                              u" in its spine is missing from the archive"_s);
        EpubSpineItem item{found->path, found->mediaType, ref.linear};
        (ref.linear ? package.spine : nonLinear).append(item);
    }
    package.spine.append(nonLinear);
    if (package.spine.isEmpty())
        throw BookRefused(u"is an EPUB with nothing to read: its spine is empty"_s);
    return package;
}

QString joinedAuthors(const QStringList &authors)
{
    if (authors.size() <= 1)
        return authors.value(0);
    return authors.first(authors.size() - 1).join(u", "_s) + u" and "_s + authors.last();
}
