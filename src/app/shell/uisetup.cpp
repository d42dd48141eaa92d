#include "uisetup.h"

#include "fonts/appfonts.h"
#include "shell/covercache.h"
#include "shell/dialogfilepicker.h"
#include "shell/privatefiles.h"
#include "shell/shadowimageprovider.h"
#include "shell/uiservices.h"
#include "state/appstate.h"
#include "storage/storageservice.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>

using namespace Qt::StringLiterals;

void prepareUi()
{
    AppFonts::registerAll();
    QFont font(AppFonts::literata());
    font.setPixelSize(14);
    QGuiApplication::setFont(font);
    // Every control is drawn by the app's own components over this style,
    // which takes its colours from the theme alone.
    QQuickStyle::setStyle(u"Basic"_s);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

namespace {

void findModule(QQmlEngine &engine)
{
    // So "import Ambleleaf" finds the module's own qmldir, with its QML
    // types, from anywhere.
    engine.addImportPath(u"qrc:/"_s);
}

} // namespace

std::unique_ptr<QQmlComponent> compileUi(QQmlEngine &engine)
{
    findModule(engine);
    // Compiled from resources, synchronously; the engine keeps the types.
    return std::make_unique<QQmlComponent>(&engine, appRootUrl(), QQmlComponent::PreferSynchronous);
}

void setUpEngine(QQmlEngine &engine, AppState &state, UiOptions options)
{
    // Whatever the app writes from here on (window.ini and the other
    // settings files, exports) is the owner's alone, and what an earlier
    // version left open to others is closed.
    privatefiles::restrictNewFiles();
    const QString dataFolder = state.storage().directory();
    privatefiles::tighten(dataFolder);
    std::shared_ptr<FilePicker> picker = options.filePicker;
    if (!picker)
        picker = std::make_shared<DialogFilePicker>(QDir(dataFolder).filePath(u"dialogs.ini"_s));
    const QString cacheDirectory = options.coverCacheDirectory.isEmpty()
                                       ? CoverCacheFactory::defaultDirectory()
                                       : options.coverCacheDirectory;
    findModule(engine);
    new UiServices(state, std::move(picker), std::make_unique<CoverCacheFactory>(cacheDirectory), engine);
    engine.addImageProvider(u"shadow"_s, new ShadowImageProvider);
}

QUrl appRootUrl()
{
    return QUrl(u"qrc:/Ambleleaf/AmbleleafApp.qml"_s);
}
