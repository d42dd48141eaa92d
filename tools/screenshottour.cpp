// Writes screenshots of every screen and dialog of the real UI, in both
// themes, at 1280x800 and 800x600, over a temporary library of fixture
// books, and prints where they are.
//
//   ambleleaf-tour [output folder] [--fixtures folder]

#include "tourdriver.h"
#include "tourlibrary.h"

#include "shell/uisetup.h"
#include "state/appstate.h"
#include "state/settingsnotifier.h"
#include "util/syncwait.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtQml/QQmlExtensionPlugin>

#include <functional>

// Links the Ambleleaf QML plugin into this binary, so its module can be imported without being
// loaded from disk.
Q_IMPORT_QML_PLUGIN(AmbleleafPlugin)

using namespace Qt::StringLiterals;

namespace {

// One screenshot: its name goes into the file name, and the scenes list fixes its position.
struct Scene
{
    QString name;
    // Picks the library with no books for this scene, rather than the filled one.
    bool emptyLibrary;
    // Brings the window to the scene; false when something was missing.
    std::function<bool(TourDriver &, TourPicker &)> reach;
};

// Returns empty bytes when the file cannot be opened.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// List order numbers the files, so a new scene moves the numbers of every scene after it.
QList<Scene> scenes(const QString &fixtures)
{
    // Settles only after a successful click; the comma expression turns the void settle() into
    // true.
    auto openSheet = [](TourDriver &d) { return d.click(u"addBookButton"_s) && (d.settle(), true); };
    auto openUpload = [openSheet](TourDriver &d) {
        return openSheet(d) && d.click(u"uploadFileEntry"_s) && (d.settle(), true);
    };
    return {
        {u"library-empty"_s, true, [](TourDriver &, TourPicker &) { return true; }},
        {u"add-book-sheet-empty-library"_s, true,
         [](TourDriver &d, TourPicker &) { return d.click(u"addFirstBookButton"_s); }},
        {u"upload-book-added"_s, true,
         [fixtures](TourDriver &d, TourPicker &picker) {
             // The picker is given its answer before the clicks that open it, so choosing a file
             // returns the fixture book.
             picker.answer({PickedFile{u"pg1952.txt"_s, readFile(QDir(fixtures).filePath(u"books/pg1952.txt"_s))}});
             if (!d.click(u"addFirstBookButton"_s))
                 return false;
             d.settle();
             if (!d.click(u"uploadFileEntry"_s))
                 return false;
             d.settle();
             return d.click(u"chooseFileButton"_s);
         }},
        {u"library"_s, false, [](TourDriver &, TourPicker &) { return true; }},
        {u"library-scrolled"_s, false,
         [](TourDriver &d, TourPicker &) {
             QObject *grid = d.object(u"bookGrid"_s);
             if (!grid)
                 return false;
             // Scrolls 260 past the grid's origin, so the scene does not depend on where content
             // starts.
             grid->setProperty("contentY", grid->property("originY").toReal() + 260);
             return true;
         }},
        {u"card-menu"_s, false,
         [](TourDriver &d, TourPicker &) { return d.click(u"cardMenuButton"_s); }},
        {u"delete-dialog"_s, false,
         [](TourDriver &d, TourPicker &) { return d.longPress(d.item(u"bookCard"_s)); }},
        {u"add-book-sheet"_s, false, [openSheet](TourDriver &d, TourPicker &) { return openSheet(d); }},
        {u"upload"_s, false, [openUpload](TourDriver &d, TourPicker &) { return openUpload(d); }},
        {u"upload-error"_s, false,
         [openUpload](TourDriver &d, TourPicker &picker) {
             // A Markdown file, for the scene that shows the upload error.
             picker.answer({PickedFile{u"notes.md"_s, QByteArray("# Notes")}});
             return openUpload(d) && d.click(u"chooseFileButton"_s);
         }},
        {u"reader"_s, false, [](TourDriver &d, TourPicker &) { return d.click(d.item(u"bookCard"_s)); }},
        {u"settings"_s, false, [](TourDriver &d, TourPicker &) { return d.click(u"settingsButton"_s); }},
        {u"catalogue"_s, false,
         [openSheet](TourDriver &d, TourPicker &) {
             return openSheet(d) && d.click(u"browseGutenbergEntry"_s);
         }},
    };
}

} // namespace

int main(int argc, char *argv[])
{
    // Drawn off screen, the same on every machine.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform is set before QGuiApplication exists, because the application reads it when it
    // starts.
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(u"Ambleleaf"_s);
    prepareUi();

    QString output;
    QString fixtures = QStringLiteral(AMBLELEAF_FIXTURES);
    const QStringList args = app.arguments().mid(1);
    // --fixtures takes the next word. Every other word becomes the output folder, and the last one
    // wins, so "a b" writes to b; a trailing --fixtures with no value becomes the output folder.
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"--fixtures"_s && i + 1 < args.size())
            fixtures = args[++i];
        else
            output = args[i];
    }
    // Holds the libraries and covers, and is removed when main returns.
    QTemporaryDir scratch;
    if (output.isEmpty())
        output = QDir::temp().filePath(u"ambleleaf-tour"_s);
    QDir().mkpath(output);
    QTextStream out(stdout);

    const QList<Scene> all = scenes(fixtures);
    // The filled library is made once and shared by every theme and size.
    TourLibrary books(scratch.filePath(u"books"_s), fixtures);
    books.fill();
    int written = 0;
    int failed = 0;
    for (const bool dark : {false, true}) {
        for (const QSize size : {QSize(1280, 800), QSize(800, 600)}) {
            // A new empty library for each theme and width, because upload-book-added adds a book
            // to it; without this, the next pass's empty scenes would show that book.
            TourLibrary empty(scratch.filePath(u"empty-%1-%2"_s.arg(dark).arg(size.width())), fixtures);
            int number = 0;
            for (const Scene &scene : all) {
                AppState &state = scene.emptyLibrary ? empty.state() : books.state();
                // Settings are reset before every scene, since scenes share the same state.
                syncWait(state.settings().setDarkMode(dark));
                syncWait(state.settings().setApiKey(std::nullopt));
                auto picker = std::make_shared<TourPicker>();
                TourDriver driver(state, picker, scratch.filePath(u"covers"_s), size);
                // For example: light-1280x800-01-library-empty.png.
                const QString file = u"%1-%2x%3-%4-%5.png"_s.arg(dark ? u"dark"_s : u"light"_s)
                                         .arg(size.width())
                                         .arg(size.height())
                                         .arg(++number, 2, 10, QLatin1Char('0'))
                                         .arg(scene.name);
                // reach is skipped when the driver did not load, and the scene counts as failed.
                bool ok = driver.isLoaded() && scene.reach(driver, *picker);
                if (ok) {
                    // Lets the UI finish its changes before the image is saved.
                    driver.settle();
                    ok = driver.save(QDir(output).filePath(file));
                }
                if (ok) {
                    ++written;
                } else {
                    ++failed;
                    qWarning("tour: could not show %s", qPrintable(file));
                }
            }
        }
    }
    out << "Wrote " << written << " screenshots to " << QDir(output).absolutePath() << "\n";
    if (failed > 0)
        out << failed << " could not be made; see the warnings above.\n";
    // Exits 1 when any scene failed, even though the others were written.
    return failed > 0 ? 1 : 0;
}
