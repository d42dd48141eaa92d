#include "appundertest.h"
#include "fixtures.h"

#include "models/appsettings.h"
#include "models/pagebounds.h"
#include "shell/uisetup.h"
#include "state/appstate.h"
#include "state/booksnotifier.h"
#include "state/readinglognotifier.h"
#include "state/settingsnotifier.h"
#include "storage/credentialstore.h"
#include "storage/storageservice.h"
#include "theme/apptheme.h"
#include "theme/themecontroller.h"
#include "util/failure.h"
#include "util/json.h"
#include "util/syncwait.h"
#include "util/uuid.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString resetMessage =
    u"This will permanently delete all your books, reading progress, and conversations. "
    "This cannot be undone."_s;

// Opens the settings from the library. The window is tall enough to show
// every section without scrolling.
bool openSettings(AppUnderTest &app)
{
    if (!app.load(QSize(1000, 1400)))
        return false;
    app.click(app.item(u"settingsButton"_s, true));
    if (!QTest::qWaitFor([&] { return app.currentScreenName() == u"settingsScreen"_s; }))
        return false;
    app.settle();
    return true;
}

void storeApiKey(AppUnderTest &app, const QString &key)
{
    AppSettings settings = app.storage().getSettings();
    settings.apiKey = key;
    syncWait(app.storage().saveSettings(settings));
}

Book bookWith(const QString &title, const QString &author, const QString &content)
{
    Book book;
    book.id = newUuid();
    book.title = title;
    book.author = author;
    book.content = content;
    return book;
}

ThemeController *theme(AppUnderTest &app)
{
    const int id = qmlTypeId("Ambleleaf", 1, 0, "Theme");
    return app.engine().singletonInstance<ThemeController *>(id);
}

// Opens the export dialog from its row; true once it is open.
bool openExport(AppUnderTest &app)
{
    app.click(app.item(u"exportRow"_s, true));
    return QTest::qWaitFor([&] { return app.popupOpen(u"exportDialog"_s); });
}

QString shownText(AppUnderTest &app, const QString &name)
{
    QQuickItem *item = app.item(name, true);
    return item ? item->property("text").toString() : QString();
}

// The whole export document, as Copy in its dialog gives it.
QString exportedDocument(AppUnderTest &app)
{
    if (!openExport(app))
        return {};
    QGuiApplication::clipboard()->clear();
    app.click(app.item(u"copyButton"_s, true));
    const QString document = QGuiApplication::clipboard()->text();
    app.click(app.item(u"closeButton"_s, true));
    if (!QTest::qWaitFor([&] { return !app.object(u"exportDialog"_s)->property("visible").toBool(); }))
        return {};
    return document;
}

// An export document without the moment it was made, so that two exports
// of the same data compare equal.
Json withoutTime(const QString &document)
{
    Json parsed = json::parse(document.toStdString());
    parsed.erase("exportedAt");
    return parsed;
}

// Refuses to keep any key, as a locked or denying system keychain does.
class RefusingCredentialStore : public CredentialStore
{
public:
    QCoro::Task<std::optional<QString>> read() override { co_return std::nullopt; }
    QCoro::Task<void> write(const QString &) override
    {
        throw Failure(QStringLiteral("The keychain is locked"));
        co_return;
    }
    QCoro::Task<void> remove() override { co_return; }
    [[nodiscard]] bool isPersistent() const override { return true; }
};

} // namespace

class TestSettingsScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareUi(); }

    void theScreenShowsItsSections()
    {
        AppUnderTest app;
        QVERIFY(openSettings(app));
        QCOMPARE(app.item(u"topBarTitle"_s, true)->property("text").toString(), u"Settings"_s);
        QCOMPARE(app.item(u"apiKeyNote"_s, true)->property("text").toString(),
                 u"Your API key is stored locally and never sent to any server except Anthropic's API."_s);
        QVERIFY(!app.item(u"keyStoreWarning"_s, true));
        QQuickItem *version = app.item(u"versionRow"_s, true);
        QCOMPARE(version->property("text").toString(), u"Ambleleaf"_s);
        QVERIFY(QRegularExpression(u"^Version \\d+\\.\\d+\\.\\d+ \\(\\S+\\)$"_s)
                    .match(version->property("subtitle").toString())
                    .hasMatch());
        QCOMPARE(app.item(u"resetRow"_s, true)->property("subtitle").toString(),
                 u"Delete all books and reading progress"_s);

        // A tap on "Powered by Claude" does nothing.
        app.click(app.item(u"poweredByRow"_s, true));
        QTest::qWait(50);
        QCOMPARE(app.currentScreenName(), u"settingsScreen"_s);
        QCOMPARE(app.notice(), QString());
        QVERIFY(!app.popupOpen(u"exportDialog"_s));
        QVERIFY(!app.popupOpen(u"resetDialog"_s));

        app.click(app.item(u"backButton"_s, true));
        QTRY_COMPARE(app.currentScreenName(), u"libraryScreen"_s);
    }

    void withoutACredentialStoreTheKeyIsSaidNotToLast()
    {
        AppUnderTest app(false);
        QVERIFY(openSettings(app));
        QQuickItem *warning = app.item(u"keyStoreWarning"_s, true);
        QVERIFY(warning);
        QCOMPARE(warning->property("text").toString(), app.notice());
    }

    void savingTheKey_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::newRow("spaces around")
            << u"  sk-ant-api03-new  "_s << std::optional<QString>(u"sk-ant-api03-new"_s);
        QTest::newRow("blanks") << u"   "_s << std::optional<QString>();
    }
    void savingTheKey()
    {
        QFETCH(QString, typed);
        QFETCH(std::optional<QString>, stored);
        AppUnderTest app;
        storeApiKey(app, u"sk-ant-api03-old"_s);
        QVERIFY(openSettings(app));

        QQuickItem *field = app.item(u"apiKeyField"_s, true);
        QVERIFY(field);
        // Filled once with the stored key, masked.
        QCOMPARE(field->property("text").toString(), u"sk-ant-api03-old"_s);
        QCOMPARE(field->property("echoMode").toInt(), 2); // TextInput.Password
        QCOMPARE(app.item(u"apiKeyVisibilityIcon"_s)->property("name").toString(), u"visibility"_s);

        app.click(field);
        QVERIFY(QMetaObject::invokeMethod(field, "selectAll"));
        for (const QChar c : typed)
            QTest::keyClick(app.window(), c.toLatin1());
        QCOMPARE(field->property("text").toString(), typed);

        app.click(app.item(u"saveApiKeyButton"_s, true));
        QCOMPARE(app.notice(), u"API key saved"_s);
        QCOMPARE(app.state().settings().settings().apiKey, stored);
        QTRY_COMPARE(app.storage().getSettings().apiKey, stored);
        QCOMPARE(field->property("text").toString(), typed);

        // The eye shows the key in clear, and its icon the way back.
        app.click(app.item(u"apiKeyVisibilityButton"_s, true));
        QCOMPARE(field->property("echoMode").toInt(), 0); // TextInput.Normal
        QCOMPARE(app.item(u"apiKeyVisibilityIcon"_s)->property("name").toString(), u"visibilityOff"_s);

        // The field does not follow later changes of the stored key.
        syncWait(app.state().settings().setApiKey(u"sk-ant-elsewhere"_s));
        QCOMPARE(field->property("text").toString(), typed);
    }

    void darkModeSwitchChangesTheWholeApp()
    {
        AppUnderTest app;
        QVERIFY(openSettings(app));
        ThemeController *themeInForce = theme(app);
        QVERIFY(themeInForce);
        QVERIFY(themeInForce->isDark());
        QQuickItem *toggle = app.item(u"darkModeSwitch"_s, true);
        QVERIFY(toggle->property("checked").toBool());

        app.click(toggle);
        QVERIFY(!app.state().settings().settings().darkMode);
        QTRY_VERIFY(!app.storage().getSettings().darkMode);
        QVERIFY(!toggle->property("checked").toBool());
        QVERIFY(!themeInForce->isDark());
        QTRY_COMPARE(themeInForce->current().background, AppTheme::lightTheme().background);

        // A click on the row flips it back.
        app.click(app.item(u"darkModeRow"_s, true), QPointF(40, 20));
        QVERIFY(app.state().settings().settings().darkMode);
        QVERIFY(toggle->property("checked").toBool());
        QTRY_COMPARE(themeInForce->current().background, AppTheme::darkTheme().background);
        QTRY_VERIFY(app.storage().getSettings().darkMode);
    }

    // The switch and its row turn justification off and on, and the choice
    // is stored; it is on until the reader turns it off.
    void justifySwitchIsStored()
    {
        AppUnderTest app;
        QVERIFY(openSettings(app));
        QQuickItem *toggle = app.item(u"justifyTextSwitch"_s, true);
        QVERIFY(toggle->isVisible());
        QVERIFY(toggle->property("checked").toBool());
        QVERIFY(app.state().settings().settings().justifyText);

        app.click(toggle);
        QVERIFY(!app.state().settings().settings().justifyText);
        QVERIFY(!toggle->property("checked").toBool());
        QTRY_VERIFY(!app.storage().getSettings().justifyText);

        app.click(app.item(u"justifyTextRow"_s, true), QPointF(40, 20));
        QVERIFY(app.state().settings().settings().justifyText);
        QVERIFY(toggle->property("checked").toBool());
        QTRY_VERIFY(app.storage().getSettings().justifyText);
    }

    void theSliderTakesOnlyItsSteps_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("expected");
        QTest::newRow("one key right") << u"keys"_s << 1.0 << 20.0;
        QTest::newRow("keys past the end") << u"keys"_s << 5.0 << 24.0;
        QTest::newRow("keys past the start") << u"keys"_s << -7.0 << 12.0;
        QTest::newRow("click near the start") << u"click"_s << 0.04 << 12.0;
        QTest::newRow("click between steps") << u"click"_s << 0.3 << 16.0;
        QTest::newRow("click near the end") << u"click"_s << 0.93 << 24.0;
    }
    void theSliderTakesOnlyItsSteps()
    {
        QFETCH(QString, how);
        QFETCH(double, amount);
        QFETCH(double, expected);
        AppUnderTest app;
        QVERIFY(openSettings(app));
        QQuickItem *slider = app.item(u"fontSizeSlider"_s, true);
        QVERIFY(slider);
        QCOMPARE(slider->property("from").toDouble(), 12.0);
        QCOMPARE(slider->property("to").toDouble(), 24.0);
        QCOMPARE(slider->property("stepSize").toDouble(), 2.0);
        // The default sits on a step.
        QCOMPARE(slider->property("value").toDouble(), 18.0);

        // Every value the slider passes through is saved, and each is a step.
        QList<double> seen;
        QObject::connect(&app.state().settings(), &SettingsNotifier::settingsChanged, &app.state(),
                         [&] { seen.append(app.state().settings().settings().fontSize); });
        if (how == u"keys"_s) {
            slider->forceActiveFocus();
            const Qt::Key key = amount > 0 ? Qt::Key_Right : Qt::Key_Left;
            for (int i = 0; i < std::abs(int(amount)); ++i)
                app.key(key);
        } else {
            auto *handle = slider->property("handle").value<QQuickItem *>();
            const double left = slider->property("leftPadding").toDouble() + handle->width() / 2;
            const double span = slider->property("availableWidth").toDouble() - handle->width();
            const QPointF at(left + span * amount, slider->height() / 2);
            const QPoint point = slider->mapToScene(at).toPoint();
            QTest::mousePress(app.window(), Qt::LeftButton, Qt::NoModifier, point);
            // The rounded value shows while the handle is held.
            QQuickItem *label = app.item(u"fontSizeLabel"_s, true);
            QVERIFY(label);
            QCOMPARE(label->property("text").toString(), QString::number(int(expected)));
            QTest::mouseRelease(app.window(), Qt::LeftButton, Qt::NoModifier, point);
            QVERIFY(!app.item(u"fontSizeLabel"_s, true));
        }
        QCOMPARE(slider->property("value").toDouble(), expected);
        QCOMPARE(app.state().settings().settings().fontSize, expected);
        QTRY_COMPARE(app.storage().getSettings().fontSize, expected);
        QVERIFY(!seen.isEmpty());
        for (const double size : seen) {
            QVERIFY2(size >= 12 && size <= 24 && std::fmod(size, 2.0) == 0.0,
                     qPrintable(QString::number(size)));
        }
    }

    void aDragSavesEveryStep()
    {
        AppUnderTest app;
        QVERIFY(openSettings(app));
        QQuickItem *slider = app.item(u"fontSizeSlider"_s, true);
        auto *handle = slider->property("handle").value<QQuickItem *>();
        QList<double> seen;
        QObject::connect(&app.state().settings(), &SettingsNotifier::settingsChanged, &app.state(),
                         [&] { seen.append(app.state().settings().settings().fontSize); });
        const double left = slider->property("leftPadding").toDouble() + handle->width() / 2;
        const double span = slider->property("availableWidth").toDouble() - handle->width();
        const double y = slider->height() / 2;
        QPoint point = slider->mapToScene(QPointF(left + span * 0.5, y)).toPoint();
        QTest::mousePress(app.window(), Qt::LeftButton, Qt::NoModifier, point);
        for (int step = 1; step <= 20; ++step) {
            point = slider->mapToScene(QPointF(left + span * (0.5 + step * 0.025), y)).toPoint();
            QTest::mouseMove(app.window(), point);
        }
        QCOMPARE(app.item(u"fontSizeLabel"_s, true)->property("text").toString(), u"24"_s);
        QTest::mouseRelease(app.window(), Qt::LeftButton, Qt::NoModifier, point);
        QCOMPARE(seen, (QList<double>{20, 22, 24}));
        QTRY_COMPARE(app.storage().getSettings().fontSize, 24.0);
    }

    void exportShowsTheDocumentAndCopiesIt()
    {
        AppUnderTest app;
        const Book book = app.addBook(u"Persuasion"_s, u"Jane Austen"_s);
        QVERIFY(openSettings(app));
        QVERIFY(openExport(app));
        QCOMPARE(shownText(app, u"dialogTitle"_s), u"Export Data"_s);

        // A small document is shown whole.
        const QString text = shownText(app, u"exportText"_s);
        const Json document = json::parse(text.toStdString());
        QCOMPARE(document.at("version").get<int>(), 2);
        QCOMPARE(document.at("books").size(), size_t(1));
        QCOMPARE(json::toQString(document.at("books").at(0).at("id")), book.id);
        QCOMPARE(json::toQString(document.at("books").at(0).at("title")), u"Persuasion"_s);
        QVERIFY(document.at("settings").is_object());
        QCOMPARE(shownText(app, u"exportSize"_s), u"%1 bytes"_s.arg(text.toUtf8().size()));

        QQuickItem *shown = app.item(u"exportText"_s, true);
        QVERIFY(shown->property("readOnly").toBool());
        QVERIFY(shown->property("selectByMouse").toBool());
        QCOMPARE(shown->property("font").value<QFont>().pixelSize(), 12);

        QGuiApplication::clipboard()->clear();
        app.click(app.item(u"copyButton"_s, true));
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        QCOMPARE(app.notice(), u"Copied to clipboard"_s);

        app.click(app.item(u"closeButton"_s, true));
        QTRY_VERIFY(!app.popupOpen(u"exportDialog"_s));
    }

    // Six novels make a document of megabytes: the dialog shows its start
    // and its size at once, and Copy and Save take the whole of it, each
    // time the dialog is opened.
    void aLargeLibraryExportsWhole()
    {
        AppUnderTest app;
        const QStringList files{u"pg2600.txt"_s, u"pg1342.txt"_s, u"pg2650.txt"_s,
                                u"pg84.txt"_s,   u"pg1513.txt"_s, u"pg1952.txt"_s};
        for (const QString &file : files) {
            // A title with a character beyond the first 65536 and accents:
            // the saved bytes must be its UTF-8.
            Book book{newUuid(),
                      u"Tome \U0001F4DA é "_s + file,
                      u"Someone"_s,
                      QString::fromUtf8(readFixture(u"books/"_s + file)),
                      BookSource::file,
                      {},
                      {}};
            syncWait(app.storage().saveBook(book));
        }
        QVERIFY(openSettings(app));
        const Json stored = withoutTime(syncWait(app.storage().exportAllData()));
        const QTemporaryDir folder;
        const QString path = folder.filePath(u"library.json"_s);
        app.picker().answerSave(path);

        for (int opening = 1; opening <= 2; ++opening) {
            QVERIFY(openExport(app));
            QObject *dialog = app.object(u"exportDialog"_s);
            auto *panel = dialog->property("background").value<QQuickItem *>();
            QCOMPARE(app.shownRect(panel), AppUnderTest::sceneRect(panel));

            // Only the start is laid out.
            const QString preview = shownText(app, u"exportText"_s);
            QVERIFY2(preview.size() > 1000 && preview.size() <= 4000,
                     qPrintable(QString::number(preview.size())));

            QGuiApplication::clipboard()->clear();
            app.click(app.item(u"copyButton"_s, true));
            QCOMPARE(app.notice(), u"Copied to clipboard"_s);
            const QString copied = QGuiApplication::clipboard()->text();
            QVERIFY(withoutTime(copied) == stored);
            QCOMPARE(json::parse(copied.toStdString()).at("books").size(), size_t(files.size()));

            // The start of that same document, and its size in megabytes.
            QVERIFY(copied.startsWith(preview));
            const qint64 bytes = copied.toUtf8().size();
            QVERIFY(bytes > 5'000'000);
            const QString megabytes = QString::number(double(bytes) / 1e6, 'f', 1) + u" MB"_s;
            const QString summary = shownText(app, u"exportSize"_s);
            QVERIFY2(summary.startsWith(megabytes), qPrintable(summary));

            QFile::remove(path);
            app.click(app.item(u"saveButton"_s, true));
            QTRY_COMPARE(app.notice(), u"Saved to "_s + QDir::toNativeSeparators(path));
            QFile saved(path);
            QVERIFY(saved.open(QIODevice::ReadOnly));
            QVERIFY(saved.readAll() == copied.toUtf8());
            // The owner's alone: nothing for the group or others.
            const QFileDevice::Permissions ownerGroupOther(0x7077);
            QCOMPARE(saved.permissions() & ownerGroupOther, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QVERIFY(app.picker().lastSuggestedName().endsWith(u".json"_s));
            QCOMPARE(app.picker().lastExtensions(), QStringList{u"json"_s});

            app.click(app.item(u"closeButton"_s, true));
            QTRY_VERIFY(!dialog->property("visible").toBool());
        }
        QCOMPARE(app.picker().saveCalls(), 2);
    }

    void savingTheExportCanFail_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("no file chosen") << true;
        QTest::newRow("a folder that is not there") << false;
    }
    void savingTheExportCanFail()
    {
        QFETCH(bool, cancel);
        AppUnderTest app;
        app.addBook(u"Emma"_s);
        const QTemporaryDir folder;
        app.picker().answerSave(cancel ? QString() : folder.filePath(u"gone/library.json"_s));
        QVERIFY(openSettings(app));
        QVERIFY(openExport(app));
        app.click(app.item(u"saveButton"_s, true));
        QTRY_COMPARE(app.picker().saveCalls(), 1);
        if (cancel) {
            QTest::qWait(100);
            QCOMPARE(app.notice(), QString());
        } else {
            QTRY_VERIFY2(app.notice().startsWith(
                             u"Save failed: Could not write "_s +
                             QDir::toNativeSeparators(folder.filePath(u"gone/library.json"_s)) + u": "_s),
                         qPrintable(app.notice()));
        }
        QVERIFY(!QFile::exists(folder.filePath(u"gone/library.json"_s)));
        // The dialog stays, for another try or a copy.
        QVERIFY(app.popupOpen(u"exportDialog"_s));
    }

    void aBackupWithAccentsAndCurlyQuotesComesBackIntact()
    {
        const QString title = u"Les Misérables — “Fantine”"_s;
        const QString author = u"Victor Hugo, née ‘Zoë’"_s;
        const QString content =
            u"Il était une fois, à Paris… « Où êtes-vous ? » dit Cosette. “Ça va,” répondit-il."_s;
        QByteArray backup;
        {
            AppUnderTest source;
            syncWait(source.storage().saveBook(bookWith(title, author, content)));
            QVERIFY(openSettings(source));
            backup = exportedDocument(source).toUtf8();
        }
        QVERIFY(backup.contains(title.toUtf8()));

        AppUnderTest app;
        QVERIFY(openSettings(app));
        app.picker().answer({PickedFile{u"backup.json"_s, backup}});
        app.click(app.item(u"importRow"_s, true));
        QTRY_COMPARE(app.notice(), u"Data imported successfully"_s);
        QCOMPARE(app.picker().lastExtensions(), QStringList{u"json"_s});

        const QList<Book> books = app.state().books().books();
        QCOMPARE(books.size(), 1);
        QCOMPARE(books.first().title, title);
        QCOMPARE(books.first().author, author);
        // The library lists books without their text; the stored book has it.
        const std::optional<Book> stored = app.storage().getBook(books.first().id);
        QVERIFY(stored);
        QCOMPARE(stored->content, content);

        app.click(app.item(u"backButton"_s, true));
        QTRY_COMPARE(app.currentScreenName(), u"libraryScreen"_s);
        QTRY_VERIFY(app.card(title));
    }

    void aCancelledImportChangesNothing()
    {
        AppUnderTest app;
        app.addBook(u"Emma"_s);
        QVERIFY(openSettings(app));
        app.picker().answer({});
        app.click(app.item(u"importRow"_s, true));
        QTRY_COMPARE(app.picker().calls(), 1);
        QTest::qWait(100);
        QCOMPARE(app.notice(), QString());
        QCOMPARE(app.state().books().books().size(), 1);
        QCOMPARE(app.storage().getAllBooks().size(), 1);
    }

    void importFailures_data()
    {
        QTest::addColumn<std::optional<QByteArray>>("bytes");
        QTest::addColumn<QString>("error");
        const QByteArray notJson("{\"books\": [ oops");
        QString decoderError;
        try {
            (void)json::parse(notJson.toStdString());
        } catch (const Failure &failure) {
            decoderError = failure.text();
        }
        QVERIFY(!decoderError.isEmpty());
        QTest::newRow("not JSON") << std::optional<QByteArray>(notJson) << decoderError;
        QTest::newRow("bytes missing") << std::optional<QByteArray>() << u"Could not read file"_s;
        // A Latin-1 "é" inside an otherwise valid backup: refused whole, so
        // no title reaches the library with a replacement character.
        QByteArray latin1 = "{\"version\":2,\"books\":[{\"id\":\"b1\",\"title\":\"Les Mis";
        latin1 += char(0xE9);
        latin1 += "rables\",\"author\":\"Hugo\",\"content\":\"x\",\"source\":\"file\"}]}";
        QTest::newRow("not UTF-8") << std::optional<QByteArray>(latin1)
                                   << u"The file is not valid UTF-8 text"_s;
    }
    void importFailures()
    {
        QFETCH(std::optional<QByteArray>, bytes);
        QFETCH(QString, error);
        AppUnderTest app;
        app.addBook(u"Emma"_s);
        QVERIFY(openSettings(app));
        app.picker().answer({PickedFile{u"backup.json"_s, bytes}});
        app.click(app.item(u"importRow"_s, true));
        QTRY_COMPARE(app.notice(), u"Import failed: "_s + error);
        const QList<Book> stored = app.storage().getAllBooks();
        QCOMPARE(stored.size(), 1);
        QCOMPARE(stored.first().title, u"Emma"_s);
        QCOMPARE(app.state().books().books().size(), 1);
    }

    void resetAsksFirst_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("cancel") << u"cancelButton"_s;
        QTest::newRow("escape") << QString();
        QTest::newRow("reset everything") << u"confirmButton"_s;
    }
    void resetAsksFirst()
    {
        QFETCH(QString, answer);
        const bool confirmed = answer == u"confirmButton"_s;
        AppUnderTest app;
        const Book book = app.addBook(u"Emma"_s);
        app.addReadingLog(book.id, 3, 40);
        storeApiKey(app, u"sk-ant-api03-kept"_s);
        QVERIFY(app.load(QSize(1000, 1400)));
        // A book is open, with its log and its pages.
        app.state().setCurrentBook(book);
        app.state().readingLog().loadForBook(book.id);
        app.state().setPageLayout({PageBounds{0, 10}, PageBounds{10, 20}});
        app.click(app.item(u"settingsButton"_s, true));
        QTRY_COMPARE(app.currentScreenName(), u"settingsScreen"_s);

        app.click(app.item(u"resetRow"_s, true));
        QTRY_VERIFY(app.popupOpen(u"resetDialog"_s));
        QCOMPARE(app.item(u"dialogTitle"_s, true)->property("text").toString(), u"Reset All Data?"_s);
        QCOMPARE(app.item(u"dialogMessage"_s, true)->property("text").toString(), resetMessage);
        QCOMPARE(app.item(u"confirmButton"_s, true)->property("text").toString(), u"Reset Everything"_s);
        if (answer.isEmpty())
            app.key(Qt::Key_Escape);
        else
            app.click(app.item(answer, true));
        // Gone, exit transition included, so it takes no more clicks.
        QTRY_VERIFY(!app.object(u"resetDialog"_s)->property("visible").toBool());

        if (confirmed) {
            QTRY_COMPARE(app.notice(), u"All data has been reset"_s);
            QVERIFY(app.state().books().books().isEmpty());
            QVERIFY(app.storage().getAllBooks().isEmpty());
            QVERIFY(app.storage().getAllReadingLogs().isEmpty());
            QVERIFY(!app.state().currentBook());
            QVERIFY(!app.state().readingLog().log());
            QVERIFY(app.state().pageLayout().isEmpty());
            // The key is gone from memory too.
            QCOMPARE(app.state().settings().settings().apiKey, std::optional<QString>());
            app.click(app.item(u"backButton"_s, true));
            QTRY_COMPARE(app.currentScreenName(), u"libraryScreen"_s);
            QTRY_VERIFY(app.cardTitles().isEmpty());
        } else {
            QTest::qWait(100);
            QCOMPARE(app.notice(), QString());
            QCOMPARE(app.state().books().books().size(), 1);
            QCOMPARE(app.storage().getAllBooks().size(), 1);
            QCOMPARE(app.storage().getAllReadingLogs().size(), 1);
            QVERIFY(app.state().currentBook());
            QVERIFY(app.state().readingLog().log());
            QCOMPARE(app.state().pageLayout().size(), 2);
        }
    }

    // After a reset the defaults are in force, with no key: the screen
    // shows them, and the next change of a setting does not bring back
    // what was held before.
    void aResetPutsTheDefaultsInForce()
    {
        AppUnderTest app;
        AppSettings before;
        before.apiKey = u"sk-ant-api03-old"_s;
        before.darkMode = false;
        before.fontSize = 22;
        syncWait(app.storage().saveSettings(before));
        QVERIFY(openSettings(app));
        QQuickItem *field = app.item(u"apiKeyField"_s, true);
        QQuickItem *toggle = app.item(u"darkModeSwitch"_s, true);
        QQuickItem *slider = app.item(u"fontSizeSlider"_s, true);
        QCOMPARE(field->property("text").toString(), u"sk-ant-api03-old"_s);
        QVERIFY(!toggle->property("checked").toBool());
        QCOMPARE(slider->property("value").toDouble(), 22.0);

        app.click(app.item(u"resetRow"_s, true));
        QTRY_VERIFY(app.popupOpen(u"resetDialog"_s));
        app.click(app.item(u"confirmButton"_s, true));
        QTRY_COMPARE(app.notice(), u"All data has been reset"_s);
        QTRY_VERIFY(!app.object(u"resetDialog"_s)->property("visible").toBool());
        const AppSettings defaults;
        QCOMPARE(field->property("text").toString(), QString());
        QCOMPARE(toggle->property("checked").toBool(), defaults.darkMode);
        QCOMPARE(slider->property("value").toDouble(), defaults.fontSize);
        QCOMPARE(theme(app)->isDark(), defaults.darkMode);

        app.click(toggle);
        QCOMPARE(toggle->property("checked").toBool(), !defaults.darkMode);
        QTRY_COMPARE(app.storage().getSettings().darkMode, !defaults.darkMode);
        QCOMPARE(app.storage().getSettings().fontSize, defaults.fontSize);
        QCOMPARE(app.storage().getSettings().apiKey, std::optional<QString>());
        QCOMPARE(syncWait(app.credentials()->read()), std::optional<QString>());
        QCOMPARE(app.state().settings().settings().apiKey, std::optional<QString>());
    }

    // Imported settings are in force at once: the switch and the slider
    // show them, and the next change keeps them.
    void anImportPutsItsSettingsInForce()
    {
        AppUnderTest app;
        storeApiKey(app, u"sk-ant-api03-mine"_s);
        QVERIFY(openSettings(app));
        QQuickItem *toggle = app.item(u"darkModeSwitch"_s, true);
        QQuickItem *slider = app.item(u"fontSizeSlider"_s, true);
        QVERIFY(toggle->property("checked").toBool());
        QCOMPARE(slider->property("value").toDouble(), 18.0);

        const QByteArray backup = R"({"version":2,"books":[],"readingLogs":[],)"
                                  R"("settings":{"darkMode":false,"fontSize":22.0,"chatDrawerSize":0.5}})";
        app.picker().answer({PickedFile{u"backup.json"_s, backup}});
        app.click(app.item(u"importRow"_s, true));
        QTRY_COMPARE(app.notice(), u"Data imported successfully"_s);
        QVERIFY(!toggle->property("checked").toBool());
        QCOMPARE(slider->property("value").toDouble(), 22.0);
        QVERIFY(!theme(app)->isDark());
        // The stored key was not in the backup and stays.
        QCOMPARE(app.item(u"apiKeyField"_s, true)->property("text").toString(), u"sk-ant-api03-mine"_s);

        slider->forceActiveFocus();
        app.key(Qt::Key_Left);
        QCOMPARE(slider->property("value").toDouble(), 20.0);
        QTRY_COMPARE(app.storage().getSettings().fontSize, 20.0);
        QVERIFY(!app.storage().getSettings().darkMode);
        QCOMPARE(app.storage().getSettings().apiKey, std::optional<QString>(u"sk-ant-api03-mine"_s));
    }

    // A keychain that will not take the key: "API key saved" does not stay
    // the last word; the reader is told the key will not be kept.
    void aKeyTheKeychainRefusesIsSaidSo()
    {
        AppUnderTest::Options options;
        options.credentials = std::make_shared<RefusingCredentialStore>();
        AppUnderTest app(options);
        QVERIFY(openSettings(app));
        QQuickItem *field = app.item(u"apiKeyField"_s, true);
        app.click(field);
        for (const QChar c : u"sk-ant-api03-new"_s)
            QTest::keyClick(app.window(), c.toLatin1());
        app.click(app.item(u"saveApiKeyButton"_s, true));
        QTRY_VERIFY(app.notice().contains(u"The keychain is locked"_s));
        QTest::qWait(200);
        QVERIFY(app.notice().contains(u"The keychain is locked"_s));
        QTRY_VERIFY(app.item(u"keyStoreWarning"_s, true));
        QCOMPARE(app.item(u"keyStoreWarning"_s, true)->property("text").toString(), app.notice());
        // Kept for this run all the same.
        QCOMPARE(app.state().settings().settings().apiKey, std::optional<QString>(u"sk-ant-api03-new"_s));
    }

    // A notice leaves the bottom rows in sight, the last one included, with
    // the list scrolled to its end in a short window.
    void aNoticeHidesNoRow()
    {
        AppUnderTest app;
        QVERIFY(app.load(QSize(800, 600)));
        app.click(app.item(u"settingsButton"_s, true));
        QTRY_COMPARE(app.currentScreenName(), u"settingsScreen"_s);
        app.settle();
        QObject *list = app.object(u"settingsList"_s);
        list->setProperty("contentY",
                          list->property("contentHeight").toReal() - list->property("height").toReal());
        app.settle();
        QQuickItem *last = app.item(u"poweredByRow"_s, true);
        QCOMPARE(app.shownRect(last), AppUnderTest::sceneRect(last));

        app.click(app.item(u"resetRow"_s, true));
        QTRY_VERIFY(app.popupOpen(u"resetDialog"_s));
        app.click(app.item(u"confirmButton"_s, true));
        QTRY_COMPARE(app.notice(), u"All data has been reset"_s);
        QTRY_VERIFY(!app.object(u"resetDialog"_s)->property("visible").toBool());
        QQuickItem *bar = app.item(u"notice"_s, true);
        QTRY_COMPARE(bar->opacity(), 1.0);
        const QRectF notice = AppUnderTest::sceneRect(bar);
        QVERIFY(!notice.isEmpty());
        for (const QString &row :
             {u"exportRow"_s, u"importRow"_s, u"resetRow"_s, u"versionRow"_s, u"poweredByRow"_s})
            QVERIFY2(!notice.intersects(AppUnderTest::sceneRect(app.item(row, true))), qPrintable(row));
    }

    void aNoticeIsDroppedOnceTheScreenHasClosed()
    {
        AppUnderTest app;
        app.addBook(u"Emma"_s);
        QVERIFY(openSettings(app));
        app.picker().hold();
        app.picker().answer({});
        app.click(app.item(u"importRow"_s, true));
        QTRY_COMPARE(app.picker().calls(), 1);
        app.picker().answer({PickedFile{u"backup.json"_s, QByteArray("not json")}});
        app.click(app.item(u"backButton"_s, true));
        QTRY_COMPARE(app.currentScreenName(), u"libraryScreen"_s);
        app.picker().release();
        QTest::qWait(100);
        QCOMPARE(app.notice(), QString());
    }
};

QTEST_MAIN(TestSettingsScreen)
#include "tst_settingsscreen.moc"
