#include "appfonts.h"

#include <QDir>
#include <QFontDatabase>

using namespace Qt::StringLiterals;

// The resource lives in a static library; referencing it here keeps the
// linker from dropping it.
static void initFontResource()
{
    Q_INIT_RESOURCE(fonts);
}

namespace AppFonts {

bool registerAll()
{
    static const bool loaded = [] {
        initFontResource();
        bool ok = true;
        const QDir dir(u":/fonts"_s);
        for (const QString &name : dir.entryList({u"*.ttf"_s}, QDir::Files))
            ok = QFontDatabase::addApplicationFont(dir.filePath(name)) >= 0 && ok;
        return ok;
    }();
    return loaded;
}

QString literata()
{
    return u"Literata"_s;
}

QString cormorantGaramond()
{
    return u"Cormorant Garamond"_s;
}

} // namespace AppFonts
