// Writes screenshots of every screen and dialog of the real UI, in both
// themes, at 1280x800 and 800x600, over a temporary library of fixture
// books, and prints where they are.
//
//   ambleleaf-tour [output folder] [--fixtures folder] [--only pattern-of-scene-names] [--help]

#include "tourdriver.h"
#include "tourlibrary.h"
#include "tourpeers.h"

#include "shell/uisetup.h"
#include "state/appstate.h"
#include "state/settingsnotifier.h"
#include "util/syncwait.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtQml/QQmlExtensionPlugin>

#include <functional>

// Links the statically built QML plugin in, so its QML module can be found when the UI loads.
Q_IMPORT_QML_PLUGIN(AmbleleafPlugin)

using namespace Qt::StringLiterals;

namespace {

// One screenshot. `reach` runs on a fresh TourDriver and TourPicker, so it must navigate from the
// library screen every time.
struct Scene
{
    QString name;
    // Chooses the empty TourLibrary's state over the filled one.
    bool emptyLibrary;
    // An API key is set in the settings before the scene is reached, and cleared otherwise.
    bool withApiKey;
    // Brings the window to the scene; false when something was missing.
    std::function<bool(TourDriver &, TourPicker &)> reach;
};

// An empty array when the file cannot be opened, so the picked file then has no content.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The list order fixes each scene's number in the file names. The helper lambdas chain with &&, so
// a failed step stops the rest and the scene counts as failed.
QList<Scene> scenes(const QString &fixtures)
{
    // The comma expression runs settle() and still counts as a success within the && chain, and
    // only after the click worked.
    auto openSheet = [](TourDriver &d) { return d.click(u"addBookButton"_s) && (d.settle(), true); };
    auto openReader = [](TourDriver &d) {
        // Pride and Prejudice: the book with a discussion.
        return d.click(d.card(u"Pride"_s)) && d.waitFor(u"pagePainter"_s) && (d.settle(600), true);
    };
    // Three lines of the first page's second paragraph or so.
    auto highlight = [openReader](TourDriver &d) {
        if (!openReader(d))
            return false;
        QQuickItem *page = d.item(u"pagePainter"_s);
        // A long press at (120, 170) dragged to (160, 230), in the page item's coordinates,
        // selects text for the highlight.
        return page && d.longPressDrag(page, QPointF(120, 170), QPointF(160, 230));
    };
    auto openDrawer = [highlight](TourDriver &d) {
        return highlight(d) && d.click(u"companionBar"_s) && d.waitFor(u"chatDrawer"_s) && (d.settle(), true);
    };
    // Sets the input's text directly instead of typing keys, and fails when messageInput is not
    // found or setProperty reports false.
    auto type = [](TourDriver &d, const QString &text) {
        QObject *input = d.object(u"messageInput"_s);
        return input && input->setProperty("text", text);
    };
    auto settingsRow = [](TourDriver &d, const QString &row) {
        if (!d.click(u"settingsButton"_s))
            return false;
        d.settle();
        // Bring the row into view on a short window.
        if (QObject *list = d.object(u"settingsList"_s)) {
            // Scrolls to the bottom: with contentHeight 1400 and height 600, contentY becomes
            // originY + 800. When the list fits, end is negative and clamps to 0.
            const qreal end = list->property("contentHeight").toReal() - list->property("height").toReal();
            list->setProperty("contentY", std::max<qreal>(0, end) + list->property("originY").toReal());
            d.settle(200);
        }
        return d.click(row);
    };
    auto openUpload = [openSheet](TourDriver &d) {
        return openSheet(d) && d.click(u"uploadFileEntry"_s) && (d.settle(), true);
    };
    return {
        {u"library-empty"_s, true, false, [](TourDriver &, TourPicker &) { return true; }},
        {u"add-book-sheet-empty-library"_s, true, false,
         [](TourDriver &d, TourPicker &) { return d.click(u"addFirstBookButton"_s); }},
        {u"upload-book-added"_s, true, false,
         [fixtures](TourDriver &d, TourPicker &picker) {
             // The picker is primed before the clicks, so the file dialog that chooseFileButton
             // opens is answered with pg1952.txt.
             picker.answer(
                 {PickedFile{u"pg1952.txt"_s, readFile(QDir(fixtures).filePath(u"books/pg1952.txt"_s))}});
             if (!d.click(u"addFirstBookButton"_s))
                 return false;
             d.settle();
             if (!d.click(u"uploadFileEntry"_s))
                 return false;
             d.settle();
             return d.click(u"chooseFileButton"_s);
         }},
        {u"library"_s, false, false, [](TourDriver &, TourPicker &) { return true; }},
        {u"library-scrolled"_s, false, false,
         [](TourDriver &d, TourPicker &) {
             QObject *grid = d.object(u"bookGrid"_s);
             if (!grid)
                 return false;
             // Scrolls the grid 260 pixels past its origin.
             grid->setProperty("contentY", grid->property("originY").toReal() + 260);
             return true;
         }},
        {u"card-menu"_s, false, false,
         [](TourDriver &d, TourPicker &) { return d.click(u"cardMenuButton"_s); }},
        {u"delete-dialog"_s, false, false,
         [](TourDriver &d, TourPicker &) { return d.longPress(d.item(u"bookCard"_s)); }},
        {u"add-book-sheet"_s, false, false,
         [openSheet](TourDriver &d, TourPicker &) { return openSheet(d); }},
        {u"upload"_s, false, false, [openUpload](TourDriver &d, TourPicker &) { return openUpload(d); }},
        {u"upload-error"_s, false, false,
         [openUpload](TourDriver &d, TourPicker &picker) {
             // A .md file, which the upload refuses, so the error is what gets captured.
             picker.answer({PickedFile{u"notes.md"_s, QByteArray("# Notes")}});
             return openUpload(d) && d.click(u"chooseFileButton"_s);
         }},
        {u"reader"_s, false, false, [openReader](TourDriver &d, TourPicker &) { return openReader(d); }},
        {u"reader-highlight"_s, false, false,
         [highlight](TourDriver &d, TourPicker &) { return highlight(d); }},
        {u"reader-restart-dialog"_s, false, false,
         [openReader](TourDriver &d, TourPicker &) {
             return openReader(d) && d.click(u"readerMenuButton"_s) && (d.settle(), true) &&
                    d.click(u"restartMenuItem"_s);
         }},
        {u"drawer"_s, false, false, [openDrawer](TourDriver &d, TourPicker &) { return openDrawer(d); }},
        {u"drawer-catching-up"_s, false, true,
         [openDrawer, type](TourDriver &d, TourPicker &) {
             // This scene has withApiKey set, so sending goes ahead, and the shot waits for the
             // catch-up progress to appear.
             return openDrawer(d) && type(d, u"What makes Mr. Darcy so proud?"_s) &&
                    d.click(u"sendButton"_s) && d.waitFor(u"catchUpProgress"_s);
         }},
        {u"debug-prompt"_s, false, true,
         [openDrawer, type](TourDriver &d, TourPicker &) {
             return openDrawer(d) && type(d, u"What makes Mr. Darcy so proud?"_s) &&
                    d.click(u"debugButton"_s);
         }},
        {u"settings"_s, false, false,
         [](TourDriver &d, TourPicker &) { return d.click(u"settingsButton"_s); }},
        {u"settings-export"_s, false, false,
         [settingsRow](TourDriver &d, TourPicker &) { return settingsRow(d, u"exportRow"_s); }},
        {u"settings-reset"_s, false, false,
         [settingsRow](TourDriver &d, TourPicker &) { return settingsRow(d, u"resetRow"_s); }},
        {u"catalogue"_s, false, false,
         [openSheet](TourDriver &d, TourPicker &) {
             return openSheet(d) && d.click(u"browseGutenbergEntry"_s) && d.waitFor(u"gutenbergResultCard"_s);
         }},
        {u"catalogue-downloading"_s, false, false,
         [openSheet](TourDriver &d, TourPicker &) {
             return openSheet(d) && d.click(u"browseGutenbergEntry"_s) &&
                    d.waitFor(u"gutenbergResultCard"_s) && (d.settle(), true) &&
                    d.click(u"gutenbergResultCard"_s);
         }},
    };
}

} // namespace

int main(int argc, char *argv[])
{
    // Drawn off screen, the same on every machine.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application must exist before its arguments are read below.
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(u"Ambleleaf"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Writes screenshots of every screen and dialog, in both themes at 1280x800 and 800x600, "
        u"and prints where they are."_s);
    // Not addHelpOption(): its --help-all is answered only by process(),
    // which ends the program with its own exit codes.
    const QCommandLineOption helpOption(QStringList{u"h"_s, u"help"_s}, u"Shows this help."_s);
    parser.addOption(helpOption);
    const QCommandLineOption onlyOption(u"only"_s, u"Only the scenes whose names match <pattern>."_s,
                                        u"pattern"_s);
    const QCommandLineOption fixturesOption(u"fixtures"_s, u"Books and responses from <folder>."_s,
                                            u"folder"_s, QStringLiteral(AMBLELEAF_FIXTURES));
    parser.addOption(onlyOption);
    parser.addOption(fixturesOption);
    parser.addPositionalArgument(u"folder"_s,
                                 u"Where the screenshots go; ambleleaf-tour in the temporary folder "
                                 u"when not given."_s,
                                 u"[folder]"_s);
    // Anything not understood stops the tour before it writes a file: a
    // mistyped option is no folder name.
    auto usageError = [&parser](const QString &message) {
        // Writes the problem and the full help on stderr. Exit code 2 tells usage errors apart
        // from failed scenes (1).
        QTextStream(stderr) << "ambleleaf-tour: " << message << "\n\n" << parser.helpText();
        return 2;
    };
    // parse() rather than process(), so an unknown option comes back here as a usage error instead
    // of ending the program.
    if (!parser.parse(app.arguments()))
        return usageError(parser.errorText());
    if (parser.isSet(helpOption)) {
        QTextStream(stdout) << parser.helpText();
        return 0;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() > 1)
        return usageError(u"one output folder at most, not %1"_s.arg(positional.join(u", "_s)));
    // A pattern: only the scenes whose names it matches.
    const QString only = parser.value(onlyOption);
    // An empty --only is a valid pattern. The check in the loop then skips filtering entirely.
    const QRegularExpression onlyPattern(only);
    if (!onlyPattern.isValid())
        return usageError(u"--only: %1"_s.arg(onlyPattern.errorString()));
    const QString fixtures = parser.value(fixturesOption);
    QString output = positional.value(0);
    // Done once, before any TourDriver loads the UI.
    prepareUi();

    // Holds the libraries and covers and is removed when main returns. The screenshots go to
    // `output`, which is kept.
    QTemporaryDir scratch;
    if (output.isEmpty())
        output = QDir::temp().filePath(u"ambleleaf-tour"_s);
    QDir().mkpath(output);
    QTextStream out(stdout);

    const QList<Scene> all = scenes(fixtures);
    TourPeers peers(fixtures);
    // Without a port for the fake services, no scene could run, so the tour aborts.
    if (!peers.isListening())
        qFatal("tour: no local port for the fake services");
    // Filled once, this library serves every non-empty scene in both themes and both sizes.
    TourLibrary books(scratch.filePath(u"books"_s), fixtures, peers.addresses());
    books.fill();
    int written = 0;
    int failed = 0;
    for (const bool dark : {false, true}) {
        for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
            // One empty library for each theme and size, each in its own folder under scratch.
            TourLibrary empty(scratch.filePath(u"empty-%1-%2"_s.arg(dark).arg(size.width())), fixtures,
                              peers.addresses());
            // Counted before the --only check, so a scene keeps the same number whether or not
            // others are skipped.
            int number = 0;
            for (const Scene &scene : all) {
                ++number;
                if (!only.isEmpty() && !scene.name.contains(onlyPattern))
                    continue;
                AppState &state = scene.emptyLibrary ? empty.state() : books.state();
                // Theme and key are set on the chosen library's settings before the driver for
                // this scene is built.
                syncWait(state.settings().setDarkMode(dark));
                syncWait(state.settings().setApiKey(
                    scene.withApiKey ? std::optional<QString>(QString::fromLatin1(TourPeers::apiKey))
                                     : std::nullopt));
                auto picker = std::make_shared<TourPicker>();
                TourDriver driver(state, picker, scratch.filePath(u"covers"_s), size);
                // For example, "dark-800x600-03-upload-book-added.png": theme, size, the two-digit
                // scene number, then the name.
                const QString file = u"%1-%2x%3-%4-%5.png"_s.arg(dark ? u"dark"_s : u"light"_s)
                                         .arg(size.width())
                                         .arg(size.height())
                                         .arg(number, 2, 10, QLatin1Char('0'))
                                         .arg(scene.name);
                // A scene is reached only when the UI loaded, and settled again before saving so
                // the picture is taken at rest.
                bool ok = driver.isLoaded() && scene.reach(driver, *picker);
                if (ok) {
                    driver.settle();
                    ok = driver.save(QDir(output).filePath(file));
                }
                if (ok) {
                    ++written;
                } else {
                    // A failed scene is counted and warned about, and the tour goes on with the
                    // rest.
                    ++failed;
                    qCWarning(lcTour, "could not show %s", qPrintable(file));
                }
            }
        }
    }
    out << "Wrote " << written << " screenshots to " << QDir(output).absolutePath() << "\n";
    if (failed > 0)
        out << failed << " could not be made; see the warnings above.\n";
    // Exit code 1 when any screenshot could not be made, even if others were written.
    return failed > 0 ? 1 : 0;
}
